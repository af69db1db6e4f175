/*
 * Plays a lesson line by line and moves the carousel between slides, driven by timers, sound
 * callbacks and node events. attach() must come before start(), which uses the nodes. From there
 * playCurrent() starts a line, lineEnded() books the next step, and a step past the slide asks the
 * carousel to move; its MOVE_END brings control back to playCurrent(). The position is
 * progressNum_ and playDialogueNum_: only start() and slideSettled() set the first, so it follows
 * what the carousel reports. The end of the lesson restarts it, loads another or raises the end
 * panel.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/LessonTimeline.h"

#include <optional>
#include <utility>

#include "app/Config.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ProgressGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/customMovePicture.h"
#include "app/views/ThreeStep/IphoneView/PopUpGroup.h"
#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "app/views/ThreeStep/StepAs/DownLoad.h"
#include "device/PrivateStorage.h"
#include "device/Services.h"
#include "toolkit/ListData.h"
#include "toolkit/Node.h"
#include "toolkit/PointerEvent.h"
#include "toolkit/Scheduler.h"

namespace {

// Hooks may be empty, and calling an empty std::function throws, so hooks without a result go
// through here.
template <class Hook, class... Args>
void call(const Hook& hook, Args&&... args) {
    if (hook) {
        hook(std::forward<Args>(args)...);
    }
}

}  // namespace

LessonTimeline::LessonTimeline(Settings settings, Hooks hooks)
    : settings_(settings), hooks_(std::move(hooks)) {}

void LessonTimeline::attach(const Nodes& nodes) {
    nodes_ = nodes;
    shadow_.setRingHost(nodes_.playControl);
    // Attaching again replaces the earlier listeners, so that one event is not handled twice.
    nodeListeners_.clear();
    nodeListeners_.push_back(nodes_.movePictureGroup->listen(
        "swipe", [this](tk::Event& e) { swiped(static_cast<tk::SwipeEvent&>(e).offsetX); }));
    nodeListeners_.push_back(nodes_.movePictureGroup->listen(
        CustomEvent::MOVE_END,
        [this](tk::Event& e) { slideSettled(static_cast<CustomEvent&>(e)); }));
    nodeListeners_.push_back(nodes_.endControlBtn->listen(
        CustomEvent::END_CONTROL_PLAY,
        [this](tk::Event& e) { endControl(static_cast<CustomEvent&>(e).endControlWhat); }));
    nodeListeners_.push_back(
        nodes_.endClose->listen("click", [this](tk::Event&) { closeEndPanel(); }));
    nodeListeners_.push_back(
        nodes_.popUpProgress->listen("closePopUp", [this](tk::Event&) { popUpClosed(); }));
    nodeListeners_.push_back(
        nodes_.netGroup->listen("mouseDown", [this](tk::Event&) { netPressed(); }));
}

DownLoad& LessonTimeline::assetLoad() const {
    return DownLoad::getInstance();
}

// --- The lesson's tables ---

tk::Value LessonTimeline::slideLines(unsigned slide) const {
    // Before the first start() there is no table, and the empty value then counts as no lines.
    return msArray_ ? msArray_->at(slide) : tk::Value();
}

std::size_t LessonTimeline::lineCount(unsigned slide) const {
    auto lines = slideLines(slide).asList();
    return lines ? lines->size() : 0;
}

// The bound is the number of slides in pvArray_, not of entries in msArray_. With line counts 2,
// 0, 3 this is true for slides 0 and 1 and false for slide 2.
bool LessonTimeline::linesAfter(unsigned slide) const {
    for (std::size_t s = slide + 1; s < allLength_; ++s) {
        if (lineCount(static_cast<unsigned>(s)) > 0) {
            return true;
        }
    }
    return false;
}

bool LessonTimeline::linesBefore(unsigned slide) const {
    for (unsigned s = 0; s < slide && s < allLength_; ++s) {
        if (lineCount(s) > 0) {
            return true;
        }
    }
    return false;
}

tk::Value LessonTimeline::currentLine() const {
    return slideLines(progressNum_).at(playDialogueNum_);
}

void LessonTimeline::setStopBoolean(bool paused) {
    stopBoolean_ = paused;
    call(hooks_.pausedChanged, paused);
}

// --- Start, stop, release ---

void LessonTimeline::start(std::shared_ptr<tk::ListData> pvArray,
                           std::shared_ptr<tk::ListData> msArray) {
    // A missing table becomes an empty list, so the code below can dereference both.
    pvArray_ = pvArray ? std::move(pvArray) : tk::Value::list().asList();
    msArray_ = msArray ? std::move(msArray) : tk::Value::list().asList();
    pictureArray_.clear();
    for (const tk::Value& slide : *pvArray_) {
        pictureArray_.push_back(slide.get("picture").text());
    }
    nodes_.movePictureGroup->cleanAll();
    nodes_.movePictureGroup->setImageAc(pictureArray_);
    allLength_ = pvArray_->size();

    // Waits and sound of the previous lesson are cancelled before the position is reset; otherwise
    // an old timer could act on the new tables.
    stop();
    progressNum_ = 0;
    playDialogueNum_ = 0;
    setStopBoolean(false);
    // The bar counts the slide being shown: four slides start at 0.25. A lesson without slides
    // avoids the division by zero.
    nodes_.progressGroup->setProgress(allLength_ > 0 ? 1.0 / static_cast<double>(allLength_) : 0);
    call(hooks_.started);
    delayPlay_ = tk::Scheduler::current().setTimeout(settings_.startDelay, [this] {
        // Cleared first, so startWaitPending() is already false when the line is tried.
        delayPlay_ = tk::Subscription();
        playCurrent();
    });
}

// Leaves the position and the pause flag alone, so playCurrent() can later start the same line
// from its beginning.
void LessonTimeline::stop() {
    clearTime_.reset();
    delayPlay_.reset();
    shadow_.cancel();
    shadow_.lineChanged();
    dropLine();
    call(hooks_.stopped);
}

// The hook runs even when no line was loading or playing, for instance on a stop followed by a new
// play, so its receiver must tolerate repeats.
void LessonTimeline::dropLine() {
    afterOnce_ = nullptr;
    lineSound_.stop();
    call(hooks_.lineDropped);
}

void LessonTimeline::release() {
    stop();
    call(hooks_.releasing);
    nodes_.movePictureGroup->cleanAll();
    pictureArray_.clear();
    setStopBoolean(false);
    nodes_.playOverGroup->setVisible(false);
    // The loader is shared, so it is cleaned only when this timeline has asked it for a lesson;
    // the listeners are the mark of that.
    if (!downLoadListeners_.empty()) {
        // A load of another lesson asked for here is abandoned.
        downLoadListeners_.clear();
        assetLoad().cleanAll();
    }
    assetLoad().isFristDown = true;
}

// --- Lines ---

void LessonTimeline::wait(double ms, void (LessonTimeline::*then)()) {
    clearTime_ = tk::Scheduler::current().setTimeout(ms, [this, then] {
        // Cleared before the step runs, because the step may book a new wait in clearTime_, which
        // clearing afterwards would cancel.
        clearTime_ = tk::Subscription();
        (this->*then)();
    });
}

void LessonTimeline::waitAfterLine(double ms, double heardMs, void (LessonTimeline::*then)()) {
    // A true result means the shadowing wait has taken over and will call `then` itself; booking
    // the plain wait too would run the step twice.
    if (!shadow_.wait(heardMs, [this, then] { (this->*then)(); })) {
        wait(ms, then);
    }
}

void LessonTimeline::playCurrent() {
    call(hooks_.aboutToPlay);
    // Returning before dropLine() leaves a sound already started untouched.
    if (stopBoolean_ || (hooks_.linesHeld && hooks_.linesHeld())) {
        return;
    }
    dropLine();
    if (lineCount(progressNum_) == 0) {
        passEmptySlide();
        return;
    }
    startLine();
}

void LessonTimeline::playCurrentOnce(std::function<void()> then) {
    call(hooks_.aboutToPlay);
    if ((hooks_.linesHeld && hooks_.linesHeld()) || lineCount(progressNum_) == 0) {
        return;
    }
    // This must precede the assignment below, since dropLine() clears afterOnce_.
    dropLine();
    afterOnce_ = std::move(then);
    startLine();
}

void LessonTimeline::startLine() {
    const tk::Value line = currentLine();
    device::PrivateStorage* storage = device::Services::current().storage;
    // Without storage, or without a local copy of the line's file, `file` stays empty and nothing
    // is started.
    std::optional<std::string> file =
        storage != nullptr ? storage->localFileOf(line.get("mp3").text()) : std::nullopt;
    if (device::Services::current().sound == nullptr || !file) {
        return;  // as a failed load: the line stays current, silent, until the user acts
    }
    call(hooks_.lineLoading, line);
    lineSound_.start(
        *file, [this] { call(hooks_.linePlaying); }, [this] { lineEnded(); });
}

void LessonTimeline::lineEnded() {
    call(hooks_.lineEnded);
    // The length is read before the sound is released; the shadowing wait needs it.
    const double heardMs = lineSound_.get() != nullptr ? lineSound_.get()->lengthMs() : 0;
    lineSound_.release();
    if (afterOnce_) {
        // Moved out and cleared before the call, because `then` may start another single play and
        // set afterOnce_ anew.
        const std::function<void()> then = std::move(afterOnce_);
        afterOnce_ = nullptr;
        then();
        return;
    }
    // With single-line repeat on, the shadow loop is not asked, so its playAgain() is not called
    // for these repeats. The position is unchanged, so playCurrent() plays the same line.
    if (isLoop_ || shadow_.playAgain()) {
        waitAfterLine(settings_.lineGap, heardMs, &LessonTimeline::playCurrent);
        return;
    }
    // Slides without lines after this one do not count: the lesson ends after its last line.
    const bool lastLine = playDialogueNum_ + 1 >= lineCount(progressNum_);
    // On the third of three lines, 2 + 1 >= 3 holds. If the later slides have 0 and 0 lines the
    // lesson ends; if they have 0 and 2, nextLine() moves on and the empty slide is passed.
    if (lastLine && !linesAfter(progressNum_)) {
        waitAfterLine(settings_.lessonEndDelay, heardMs, &LessonTimeline::endLesson);
        return;
    }
    waitAfterLine(settings_.lineGap, heardMs, &LessonTimeline::nextLine);
}

void LessonTimeline::nextLine() {
    goToLine(playDialogueNum_ + 1);
}

void LessonTimeline::goToLine(unsigned n) {
    shadow_.lineChanged();
    // No playback here: a swipe uses this after asking for a slide, and the line plays once that
    // slide settles.
    if (n == 0) {
        playDialogueNum_ = 0;
        return;
    }
    if (n < lineCount(progressNum_)) {
        playDialogueNum_ = n;
        call(hooks_.lineChosen, n);
        playCurrent();
        return;
    }
    // Past the slide's last line: the next slide's first line comes when the carousel settles.
    askForSlide(progressNum_ + 1);
    playDialogueNum_ = 0;
}

// --- Slides ---

void LessonTimeline::passEmptySlide() {
    // Nothing to play here: on in the way the learner was going, to the next slide with lines, or
    // to the end of the lesson as after its last line. A wait like any other, so a stop cancels it.
    call(hooks_.slideWithoutLines);
    // With line counts 2, 0, 0, slide 1 ends the lesson when reached forwards, but leads back to
    // slide 0 when reached backwards. A lesson with no lines at all ends here too.
    if (!linesAfter(progressNum_) && (forward_ || !linesBefore(progressNum_))) {
        wait(settings_.lessonEndDelay, &LessonTimeline::endLesson);
        return;
    }
    wait(0, &LessonTimeline::passOn);
}

void LessonTimeline::passOn() {
    // Going back with no lines left in that direction turns round: with counts 0, 0, 3, slide 1
    // leads to slide 2. askForSlide() then sets forward_ to true, so the next empty slide does not
    // turn back again.
    const bool back = !forward_ && linesBefore(progressNum_);
    askForSlide(back ? progressNum_ - 1 : progressNum_ + 1);
    playDialogueNum_ = 0;
}

// Only the direction reaches the carousel, not the slide number, so callers ask for a direct
// neighbour. Each must also set playDialogueNum_ to 0, because slideSettled() does not.
void LessonTimeline::askForSlide(unsigned slide) {
    forward_ = slide >= progressNum_;
    call(hooks_.slideAsked);
    if (slide > progressNum_) {
        nodes_.movePictureGroup->goToX("next");
    } else if (slide < progressNum_) {
        nodes_.movePictureGroup->goToX("previous");
    }
}

void LessonTimeline::slideSettled(const CustomEvent& event) {
    // The event's number is taken as it is, which keeps the position right even if an earlier
    // request was ignored.
    progressNum_ = event.localPlayNum;
    shadow_.lineChanged();
    nodes_.progressGroup->setProgress(event.localPlayRate);
    call(hooks_.slideSettled);
    playCurrent();
}

// -1 goes forward and 1 goes back; other values do nothing, and neither does a swipe back on the
// first slide, where the line plays on. The stop comes first so that no pending wait plays or
// moves during the slide change.
void LessonTimeline::swiped(int offset) {
    if (offset == -1) {
        if (progressNum_ + 1 < allLength_) {
            stop();
            askForSlide(progressNum_ + 1);
            goToLine(0);
        } else if (settings_.swipePastLastSlideEnds) {
            stop();
            endLesson();
        }
    } else if (offset == 1 && progressNum_ > 0) {
        stop();
        askForSlide(progressNum_ - 1);
        goToLine(0);
    }
}

// --- The end of the lesson ---

void LessonTimeline::endLesson() {
    // Repeating this lesson takes precedence when both switches are on.
    if (Config::isLoopLocal) {
        playDialogueNum_ = 0;
        setStopBoolean(false);
        nodes_.movePictureGroup->reStart();
        return;
    }
    if (Config::isLoopAll) {
        loadAnotherLesson("loop");
        return;
    }
    // Paused while the panel shows, so playCurrent() starts nothing behind it.
    setStopBoolean(true);
    nodes_.playOverGroup->setVisible(true);
    call(hooks_.lessonEnded);
}

void LessonTimeline::endControl(const std::string& what) {
    // An unknown id is ignored before the panel is hidden.
    if (what != "replay" && what != "next" && what != "previous") {
        return;
    }
    call(hooks_.endChosen, what);
    nodes_.playOverGroup->setVisible(false);
    if (what == "replay") {
        playDialogueNum_ = 0;
        // Lifts the pause set by endLesson(); otherwise playCurrent() would return at once when
        // the carousel settles.
        setStopBoolean(false);
        nodes_.movePictureGroup->reStart();
    } else {
        // The loader's word for "previous" is "pre". The pause stays until release() lifts it once
        // the lesson has loaded.
        loadAnotherLesson(what == "next" ? "next" : "pre");
    }
}

void LessonTimeline::closeEndPanel() {
    nodes_.playOverGroup->setVisible(false);
    call(hooks_.endPanelClosed);
}

// --- Another lesson ---

void LessonTimeline::loadAnotherLesson(const std::string& direction) {
    call(hooks_.covered, true);
    nodes_.popUpProgress->setProgressLength(0);
    nodes_.popUpProgress->setVisible(true);
    call(hooks_.lessonRequested);
    DownLoad& loader = assetLoad();
    loader.isFristDown = true;
    // A stored lesson reports "loadFinish" inside the call: the listeners come first.
    downLoadListeners_.clear();
    downLoadListeners_.push_back(loader.listen("loadProgress", [this](tk::Event&) {
        nodes_.popUpProgress->setProgressLength(assetLoad().downLoadRate);
    }));
    downLoadListeners_.push_back(
        loader.listen("loadFinish", [this](tk::Event&) { lessonLoaded(); }));
    downLoadListeners_.push_back(
        loader.listen("netDisconnect", [this](tk::Event&) { lessonFailed(); }));
    if (direction == "loop") {
        loader.loopPlayAll();
    } else {
        loader.startPlay(direction);
    }
}

void LessonTimeline::lessonLoaded() {
    // release() has to precede start(): it empties the carousel and cancels the waits, which would
    // undo the new lesson.
    release();
    call(hooks_.covered, false);
    nodes_.popUpProgress->setVisible(false);
    DownLoad& loader = assetLoad();
    start(loader.imageUrlArray, loader.mp3UrlArray);
}

void LessonTimeline::lessonFailed() {
    // The notice replaces the pop-up: its close button would show beside the notice.
    nodes_.popUpProgress->setVisible(false);
    // The screen stays covered until the panel is pressed. The load listeners are kept, so a later
    // release() still cleans the loader.
    nodes_.netGroup->setVisible(true);
}

void LessonTimeline::popUpClosed() {
    call(hooks_.covered, false);
    nodes_.popUpProgress->setVisible(false);
    call(hooks_.close);
}

void LessonTimeline::netPressed() {
    nodes_.netGroup->setVisible(false);
    // Without this hook, or when it answers false, the screen is asked to close and the cover is
    // not lifted here.
    if (hooks_.netErrorKeepsLesson && hooks_.netErrorKeepsLesson()) {
        call(hooks_.covered, false);
        return;
    }
    call(hooks_.close);
}
