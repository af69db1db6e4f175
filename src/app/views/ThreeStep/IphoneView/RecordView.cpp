/*
 * Runs the recording step of a lesson: a line's picture, subtitles and speaker sound are
 * presented, and the learner's take of it is stored and played back. start() takes the two tables;
 * from then on progressNum_ and playDialogueNum_ name the current line, and the subtitles, sound
 * file and store keys are derived from them. Events from controlGroup and progressGroup arrive as
 * names and go to lineChange(), recordClick() or playControl(), which ignore them before start()
 * and after cleanAll(). A line change ends the old take and sound, moves the indices, plays the
 * new line and then looks up its stored recording. The speaker's sound belongs to lineSound_ and a
 * frame callback, the learner's to session_; stopAllAudio() halts both.
 */
#include "app/views/ThreeStep/IphoneView/RecordView.h"

#include <algorithm>
#include <optional>

#include "app/Config.h"
#include "app/Palette.h"
#include "app/layout/TabletLayout.h"
#include "app/practice/SpeedBadge.h"
#include "app/speech/SpeechPanel.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordControlGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordProgressGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordingLayout.h"
#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "device/PrivateStorage.h"
#include "device/Services.h"
#include "device/SoundService.h"
#include "toolkit/BytesData.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"
#include "toolkit/Scheduler.h"
#include "toolkit/Store.h"

namespace {

constexpr RecordingLayout kLowerPart{260, 0.24, 220};

constexpr const char* kMessageText =
    "怎样练习说一说\n\n"
    "1. 先听一遍这句话的原声。\n"
    "2. 按住中间的录音键，跟着说；松开就停下，马上听到自己的声音。\n"
    "3. 点上面的两个播放键，把原声和自己的录音对比着听。\n"
    "4. 左右两边的箭头换到上一句或下一句。\n\n"
    "每句只保留最新的一次录音，下次打开还在。";

}  // namespace

RecordView::RecordView(std::string name) : tk::Node(std::move(name)) {
    background = add<tk::Rect>("background", 0xFFFFFF);
    background->setMouseEnabled(false);
    pictureGroup = add<tk::Picture>("pictureGroup");
    pictureGroup->setScaleMode(tk::ScaleMode::Letterbox);
    pictureGroup->setMouseEnabled(false);
    speedBadge = add<practice::SpeedBadge>();
    subLabel = add<tk::Label>("subLabel");
    subLabel->setColor(0x333333);
    subLabel->setWrap(true);
    subLabel->setAlign(tk::TextAlign::Center);
    subLabel->setVerticalAlign(tk::VerticalAlign::Middle);
    subLabel->setLineHeight(1.4);
    subLabel->setMouseEnabled(false);
    progressGroup = add<RecordProgressGroup>("progressGroup");
    controlGroup = add<RecordControlGroup>("controlGroup");
    speechPanel = add<SpeechPanel>();
    speechPanel->onReplay = [this] {
        // stopAllAudio() clears replayBoth_, so the flag must be set after it. speakerEnded()
        // reads the flag and goes on to the learner's recording.
        stopAllAudio();
        replayBoth_ = true;
        playLine();
    };
    messageBtn = add<tk::Picture>("messageBtn", "Asset/RecordAsset/message.png");
    messageBtn->setScaleMode(tk::ScaleMode::Letterbox);
    messageBtn->addEventListener(
        "click", [this](tk::Event&) { playOverGroup->setVisible(!playOverGroup->visible()); });

    // The panel covers the step; a tap anywhere on it closes it.
    playOverGroup = add<tk::Node>("playOverGroup");
    // The group itself takes the mouse while its backdrop, card and text do not, so a tap on any
    // of them counts as a tap on the group.
    playOverGroup->setMouseEnabled(true);
    auto* backdrop = playOverGroup->add<tk::Rect>("messageBackdrop", 0x000000);
    backdrop->setFillAlpha(0.45);
    backdrop->setMouseEnabled(false);
    auto* card = playOverGroup->add<tk::Rect>("messageCard", 0xFFFFFF);
    card->setCornerRadius(24);
    card->setMouseEnabled(false);
    auto* text = playOverGroup->add<tk::Label>("messageText", kMessageText);
    text->setColor(0x1F5F8B);
    text->setWrap(true);
    text->setLineHeight(1.5);
    text->setMouseEnabled(false);
    playOverGroup->addEventListener("click",
                                    [this](tk::Event&) { playOverGroup->setVisible(false); });
    playOverGroup->setVisible(false);

    // The two arrows change the line; any other name is translated by clickOf() into the words
    // recordClick() knows.
    controlGroup->addEventListener(CustomEvent::RECORD_CONTROL, [this](tk::Event& e) {
        const std::string& what = static_cast<CustomEvent&>(e).recordControlWhat;
        if (what == "preRecord" || what == "nextRecord") {
            lineChange(what);
        } else {
            recordClick(RecordControlGroup::clickOf(what));
        }
    });
    progressGroup->addEventListener(CustomEvent::RECORD_PLAY_CONTROL, [this](tk::Event& e) {
        playControl(static_cast<CustomEvent&>(e).recordPlayControl);
    });
    // The first size is set last, because layout() uses the children made above without checking
    // for null.
    setSize(750, 1110);
}

RecordView::~RecordView() {
    // The frame callback captures this and must be removed before the view goes; stopAllAudio()
    // does that through stopSpeaker().
    stopAllAudio();
}

// --- Layout ---

void RecordView::onResize() {
    layout();
}

void RecordView::layout() {
    // On a tablet the slide and its subtitles take the left pane, the recording rows and the
    // record button the right one.
    const bool twoPanes = TabletLayout::active();
    const double whole = width(), h = height();
    const double w = twoPanes ? TabletLayout::leftPaneWidth(whole) : whole;
    // Against the device's height: a banner below does not shrink the controls.
    const double s = palette::uiScale(whole, Config::screenHeight);
    background->setSize(whole, h);
    const double margin = 30 * s;
    // The picture takes the smaller of 42% of the height and 62% of its own width. At 750 x 1110
    // with a margin of 30 that is min(466.2, 427.8) = 427.8, so there the width decides.
    const double pictureH = std::min(h * 0.42, (w - 2 * margin) * 0.62);
    // A tablet's left column stands in the middle of its pane.
    const double top = twoPanes ? std::max(margin, (h - pictureH - 16 * s - 150 * s) / 2) : margin;
    pictureGroup->move(margin, top);
    pictureGroup->setSize(w - 2 * margin, pictureH);
    // The badge is placed from the picture's frame, so the picture needs its position and size
    // first.
    speedBadge->placeOn(*pictureGroup, s, 4.0 / 3);  // slides are 4:3
    // The message button sits beside the subtitles, clear of the picture.
    kLowerPart.place(*subLabel, *messageBtn, *progressGroup, *controlGroup, top + pictureH + 16 * s,
                     w, h, s, margin);
    if (twoPanes) {
        // This comes after kLowerPart.place(), which has already laid out the same two groups for
        // a single column, so that the right pane's placing is the one that stands.
        TabletLayout::placeRecordingPane(*progressGroup, *controlGroup, *speechPanel, w, whole - w,
                                         0, h, margin, margin, s);
    } else {
        // Over the lower part of the picture, just above the subtitles.
        const double speechH = std::min(pictureH * 0.7, 300 * s);
        speechPanel->move(margin, top + pictureH - speechH);
        speechPanel->setSize(w - 2 * margin, speechH);
    }

    playOverGroup->setSize(whole, h);
    auto* backdrop = playOverGroup->childByName("messageBackdrop");
    backdrop->setSize(whole, h);
    auto* card = playOverGroup->childByName("messageCard");
    const double cardW = std::min(whole - 2 * margin, 640 * s), cardH = std::min(h * 0.7, 560 * s);
    card->move((whole - cardW) / 2, (h - cardH) / 2);
    card->setSize(cardW, cardH);
    auto* text = static_cast<tk::Label*>(playOverGroup->childByName("messageText"));
    text->move(card->x() + 40 * s, card->y() + 40 * s);
    // The text is inset by 40 * s on each side, hence 80 * s off both measures: at a scale of 1 a
    // card 640 wide leaves 560 for the text.
    text->setSize(cardW - 80 * s, cardH - 80 * s);
    text->setFontSize(27 * s);
}

// --- Lesson data ---

std::string RecordView::recordKey(unsigned slide, unsigned line) {
    const std::string s = std::to_string(slide), l = std::to_string(line);
    return Config::localClassStr + "recordObj" + s + (slide >= 10 || line >= 10 ? "_" : "") + l;
}

std::size_t RecordView::lineCount(unsigned slide) const {
    // A missing table, or a slide entry that is not a list, counts as no lines, and the searches
    // below then pass over that slide.
    auto lines = mp3Array_ ? mp3Array_->at(slide).asList() : nullptr;
    return lines ? lines->size() : 0;
}

std::optional<unsigned> RecordView::slideWithLinesAfter(unsigned slide) const {
    for (std::size_t s = slide + 1; s < allLength_; ++s) {
        if (lineCount(static_cast<unsigned>(s)) > 0) {
            return static_cast<unsigned>(s);
        }
    }
    return std::nullopt;
}

std::optional<unsigned> RecordView::slideWithLinesBefore(unsigned slide) const {
    // The test lowers s before the body runs, so slide 3 tries 2, 1, 0 and slide 0 tries nothing.
    // The unsigned s wraps once the loop ends and must not be used after it.
    for (unsigned s = std::min<std::size_t>(slide, allLength_); s-- > 0;) {
        if (lineCount(s) > 0) {
            return s;
        }
    }
    return std::nullopt;
}

bool RecordView::onFirstLine() const {
    return playDialogueNum_ <= 0 && !slideWithLinesBefore(progressNum_);
}

bool RecordView::onLastLine() const {
    return playDialogueNum_ + 1 >= static_cast<int>(lineCount(progressNum_)) &&
           !slideWithLinesAfter(progressNum_);
}

tk::Value RecordView::currentLine() const {
    if (!mp3Array_ || playDialogueNum_ < 0) {
        // An empty value stands for "no line"; playLine() and the speech panel are handed it like
        // any other line.
        return {};
    }
    return mp3Array_->at(progressNum_).at(static_cast<std::size_t>(playDialogueNum_));
}

void RecordView::setProgressNum(unsigned slide) {
    progressNum_ = slide;
    // A slide beyond the picture table keeps the picture already shown. The line index is left
    // alone; setPlayDialogueNum() sets it.
    if (pictureArray_ && slide < pictureArray_->size()) {
        pictureGroup->setSource(pictureArray_->at(slide).get("picture").text());
    }
}

// --- Start and release ---

void RecordView::start(std::shared_ptr<tk::ListData> pictureArray,
                       std::shared_ptr<tk::ListData> mp3Array) {
    hasStart_ = true;
    // Null tables become empty lists, so that allLength_ can be read below without a check.
    pictureArray_ = pictureArray ? std::move(pictureArray) : tk::Value::list().asList();
    mp3Array_ = mp3Array ? std::move(mp3Array) : tk::Value::list().asList();
    // A server that came back since brings the microphone back.
    session_.open(*controlGroup, *progressGroup);
    clickWhat_ = "Next";
    allLength_ = mp3Array_->size();
    progressNum_ = 0;
    playDialogueNum_ = 0;
    setProgressNum(0);
    setPlayDialogueNum(0);
    // The line it starts on: the first slide may have none.
    takeStoredRecording();
    showControls();
}

void RecordView::fristCome() {
    stopAllAudio();
    progressGroup->changeBtnState("recordStart");
}

void RecordView::cleanAll() {
    if (!hasStart_) {
        return;
    }
    // Cleared before anything is released, so that a control event arriving meanwhile is ignored,
    // and a second cleanAll() does nothing. The tables and indices stay as they are until the next
    // start().
    hasStart_ = false;
    stopAllAudio();
    controlGroup->clean();
    progressGroup->cleanAll();
    pictureGroup->setSource("");
    subLabel->setText("");
    playOverGroup->setVisible(false);
    speechPanel->clear();
    session_.releaseRecorder();
    session_.setRecording(nullptr, 0);
    controlGroup->setControlVisible("frist");
}

// --- Lines ---

void RecordView::setPlayDialogueNum(int n) {
    playOverGroup->setVisible(false);
    // Slides without lines are passed with their pictures: there is nothing there to record.
    if (clickWhat_ == "Next") {
        if (n >= static_cast<int>(lineCount(progressNum_))) {
            if (std::optional<unsigned> slide = slideWithLinesAfter(progressNum_)) {
                setProgressNum(*slide);
                n = 0;
            }
        }
        playDialogueNum_ = n;
    } else if (clickWhat_ == "Pre" && n < 0) {
        if (std::optional<unsigned> slide = slideWithLinesBefore(progressNum_)) {
            setProgressNum(*slide);
            playDialogueNum_ = static_cast<int>(lineCount(progressNum_)) - 1;
        } else {
            playDialogueNum_ = 0;
        }
    } else {
        playDialogueNum_ = n;
    }
    playLine();
}

void RecordView::showControls() {
    const bool first = onFirstLine();
    const bool last = onLastLine();
    // Being first and last at once is tested before either alone; otherwise a lesson of one line
    // would be shown as "frist" and never as "only".
    controlGroup->setControlVisible(first && last ? "only"
                                    : first       ? "frist"
                                    : last        ? "last"
                                                  : "normal");
}

void RecordView::takeStoredRecording() {
    tk::Value stored;
    if (Config::per && playDialogueNum_ >= 0) {
        stored = Config::per->get(recordKey(progressNum_, static_cast<unsigned>(playDialogueNum_)));
    }
    auto bytes = stored.get("recordByte").asBytes();
    if (bytes) {
        // The session gets its own copy, so a change to its samples does not reach the stored
        // ones. A missing or negative "times" becomes 0, as a negative number would turn into a
        // huge one in the cast to unsigned.
        session_.setRecording(tk::BytesData::copyOf(*bytes),
                              static_cast<unsigned>(std::max<std::int64_t>(
                                  0, stored.get("times").asInt().value_or(0))));
        progressGroup->setRecordVisiable(true);
        progressGroup->setRecordNum(1);
    } else {
        // The recording's row is not reset here; lineChange() has cleared progressGroup before it
        // calls this method.
        session_.setRecording(nullptr, 0);
    }
    speechPanel->showStored(speechKey(), bytes ? session_.recordByte().get() : nullptr,
                            currentLine());
}

std::string RecordView::speechKey() const {
    // The result's key is the recording's key behind a prefix, so both follow the same line.
    // Without a line it is empty.
    return playDialogueNum_ < 0
               ? std::string()
               : SpeechPanel::kKeyPrefix +
                     recordKey(progressNum_, static_cast<unsigned>(playDialogueNum_));
}

void RecordView::lineChange(const std::string& what) {
    if (!hasStart_) {
        return;
    }
    // Both ends are judged before the indices move, since the answers depend on the current line.
    const bool first = onFirstLine();
    const bool last = onLastLine();
    // A hidden control sends nothing; one sent in code past either end is ignored.
    if ((what == "preRecord" && first) || (what == "nextRecord" && last) ||
        (what != "preRecord" && what != "nextRecord")) {
        return;
    }
    // Set before setPlayDialogueNum(), which reads it to decide in which direction to cross into
    // another slide.
    clickWhat_ = what == "preRecord" ? "Pre" : "Next";
    // A take under way was for the line it began on: it ends unstored, that line keeping the
    // recording it had, and the lift that follows is for nothing.
    session_.abandon();
    stopAllAudio();
    progressGroup->cleanAll();
    controlGroup->clean();
    setPlayDialogueNum(playDialogueNum_ + (what == "preRecord" ? -1 : 1));
    // Must follow setPlayDialogueNum(): the store key is built from the indices, which until then
    // still name the old line.
    takeStoredRecording();
    showControls();
}

// --- The speaker's line ---

void RecordView::playLine() {
    lineSound_.stop();
    const tk::Value line = currentLine();
    // The subtitles are set before the file is looked up, so a line that stays silent still shows
    // its text.
    subLabel->setText(line.get("eSub").text() + "\n" + line.get("cSub").text());
    // A line without a file, or one that fails to load, is silent.
    device::PrivateStorage* storage = device::Services::current().storage;
    if (std::optional<std::string> file =
            storage != nullptr ? storage->localFileOf(line.get("mp3").text()) : std::nullopt) {
        lineSound_.start(
            *file, [this] { speakerPlaying(); }, [this] { speakerEnded(); });
    }
}

void RecordView::speakerPlaying() {
    tk::Scheduler& scheduler = tk::Scheduler::current();
    // frameCallback_ holds a single id, so an earlier callback is removed first; once overwritten,
    // its id would be lost and it could no longer be removed.
    if (frameCallback_ != 0) {
        scheduler.removeFrameCallback(frameCallback_);
    }
    frameCallback_ = scheduler.addFrameCallback([this] { speakerFrame(); });
}

void RecordView::speakerFrame() {
    // No sound, or a length not yet known, leaves the bar as it is and keeps the division below
    // from dividing by zero.
    if (!lineSound_.get() || lineSound_.get()->lengthMs() <= 0) {
        return;
    }
    const double position = lineSound_.get()->positionMs(), length = lineSound_.get()->lengthMs();
    // The bar takes a fraction: 1500 ms of 6000 ms gives 0.25.
    progressGroup->setPlayNum(position / length);
    if (position >= length && frameCallback_ != 0) {
        tk::Scheduler::current().removeFrameCallback(frameCallback_);
        frameCallback_ = 0;
    }
}

void RecordView::speakerEnded() {
    // The last frame may have come before the end of the sound, so the bar is filled here.
    progressGroup->setPlayNum(1);
    if (frameCallback_ != 0) {
        tk::Scheduler::current().removeFrameCallback(frameCallback_);
        frameCallback_ = 0;
    }
    lineSound_.release();
    progressGroup->changeBtnState("musicPlayOver");
    if (replayBoth_) {
        // Cleared before the recording starts, so that one request from the speech panel plays it
        // once.
        replayBoth_ = false;
        recordSoundPlay();
    }
}

void RecordView::stopSpeaker() {
    // An id of 0 means that no callback is registered, which makes repeated calls harmless.
    if (frameCallback_ != 0) {
        tk::Scheduler::current().removeFrameCallback(frameCallback_);
        frameCallback_ = 0;
    }
    lineSound_.stop();
}

void RecordView::stopAllAudio() {
    // Dropped first, so that a line stopped halfway does not lead on to the learner's recording.
    replayBoth_ = false;
    stopSpeaker();
    session_.stop();
}

void RecordView::playControl(const std::string& what) {
    if (!hasStart_) {
        return;
    }
    // Any name other than the two below just stops the audio.
    stopAllAudio();
    if (what == "musicPlay") {
        playLine();
    } else if (what == "recordPlay") {
        recordSoundPlay();
    }
}

// --- Recording ---

void RecordView::recordClick(const std::string& what) {
    // Only a started step records: a late release never stores under another lesson.
    if (!hasStart_) {
        return;
    }
    if (what == "recordStart") {
        recordDown();
    } else if (what == "recordStop") {
        recordUp();
    }
}

void RecordView::recordDown() {
    // Without an input to record from the button is dimmed and the line plays on.
    if (session_.press()) {
        // Not stopAllAudio(), which would also call session_.stop() on the press just accepted.
        stopSpeaker();
    }
}

void RecordView::recordUp() {
    // lift() stands first in the condition so that it runs on every release, even when there is no
    // store or no line to keep the take under.
    if (session_.lift() != RecordingSession::Lift::Recorded || !Config::per ||
        playDialogueNum_ < 0) {
        return;
    }
    // A copy that shares the samples until either side changes them, written away from this
    // thread: a minute of samples is 10 MB, whose copying, encoding and writing would hold up the
    // release by several frames.
    Config::per->set(
        recordKey(progressNum_, static_cast<unsigned>(playDialogueNum_)),
        tk::Value::object({{"recordByte", tk::BytesData::copyOf(*session_.recordByte())},
                           {"times", static_cast<std::int64_t>(session_.times())}}));
    Config::per->saveLater();
    // The panel gets the same speech key that takeStoredRecording() later passes to showStored()
    // for this line.
    speechPanel->recorded(*session_.recordByte(), currentLine(), speechKey());
}

// --- The learner's recording ---

void RecordView::recordSoundPlay() {
    session_.play();
}
