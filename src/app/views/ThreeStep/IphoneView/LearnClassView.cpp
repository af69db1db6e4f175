/*
 * Builds the listening step, lays it out for phone or tablet and turns taps into calls on the
 * lesson timeline. The timeline holds the slide, the line, the pause flag and the sound; it
 * answers through hooks that refresh the subtitles, the heart, the cover and the end panel. A
 * lesson begins with start(), whose data comes back through started(), and ends with cleanAll(),
 * which releases the timeline and saves the favourites. Picture size, the video flag and the
 * favourites list live in Config and are shared beyond this step.
 */
#include "app/views/ThreeStep/IphoneView/LearnClassView.h"

#include <algorithm>
#include <utility>

#include "app/Config.h"
#include "app/Palette.h"
#include "app/layout/TabletLayout.h"
#include "app/practice/SpeedBadge.h"
#include "app/views/ControlAdvertise/CustomAdvertise.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ChangeSubGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ContolButtonView.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/EndControlButtonGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ExtendVideoCustomUi.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ProgressGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/SubGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/customMovePicture.h"
#include "app/views/ThreeStep/IphoneView/MoreMessage/MoreClassMessage.h"
#include "app/views/ThreeStep/IphoneView/PopUpGroup.h"
#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "app/views/ThreeStep/StepAs/DownLoad.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"
#include "toolkit/Store.h"

namespace {

// A favourite's position packs the line into the last two digits.
constexpr unsigned kLinesPerSlide = 100;

}  // namespace

// The hooks capture this before the nodes they use exist, so the timeline may not call one until
// the body below has created them. It gets its own nodes only at attach(), once all of them are
// there.
LearnClassView::LearnClassView(std::string name)
    : tk::Node(std::move(name)),
      timeline_({kStartDelay, kLineGap, kLessonEndDelay, true}, timelineHooks()) {
    pictureSize();

    background = add<tk::Rect>("background", 0xFFFFFF);
    background->setMouseEnabled(false);

    movePictureGroup = add<customMovePicture>("movePictureGroup");
    speedBadge = add<practice::SpeedBadge>();
    progressGroup = add<ProgressGroup>("progressGroup");
    controlBtn = add<ContolButtonView>("controlBtn");
    subGroup = add<SubGroup>("subGroup");
    controlSub = add<ChangeSubGroup>("controlSub");
    controlSub->setVisible(false);

    playOverGroup = add<LessonEndPanel>(std::make_unique<EndControlButtonGroup>(),
                                        LessonEndPanel::Parts{.hint = true, .adPicture = true});
    endControlBtn = playOverGroup->buttons();
    endClose = playOverGroup->closeButton();
    adPng = playOverGroup->adPicture();

    messageGroup = add<MoreClassMessage>("messageGroup");
    messageGroup->hasSubBtn = true;
    messageGroup->setVisible(false);

    covers_ = LessonCovers(*this);
    topMask = covers_.topMask();
    popUpProgress = covers_.popUpProgress();
    netGroup = covers_.netGroup();

    videoUi = add<ExtendVideoCustomUi>();
    videoUi->redUrl = Config::slideVideoUrl;

    controlBtn->addEventListener(CustomEvent::CONTROL_PLAY, [this](tk::Event& e) {
        control(static_cast<CustomEvent&>(e).controlWhat);
    });
    controlSub->addEventListener(CustomEvent::CHANGE_SUB, [this](tk::Event& e) {
        subtitleMode(static_cast<CustomEvent&>(e).showSubNum);
    });
    subGroup->addEventListener(CustomEvent::SUB_ITEM_CLICK, [this](tk::Event& e) {
        subtitleTapped(static_cast<CustomEvent&>(e).subItemNum);
    });
    // Stopping the sound alone would leave the lesson marked as running, so the pause flag goes up
    // too, as for the pause button.
    messageGroup->addEventListener("stopOutMp3", [this](tk::Event&) {
        timeline_.setStopBoolean(true);
        stopMp3();
    });
    timeline_.attach({movePictureGroup, progressGroup, playOverGroup, endControlBtn, endClose,
                      popUpProgress, netGroup, controlBtn->playBtn});

    // The size comes last because layout() dereferences nearly every node created above.
    setSize(750, 1000);
}

LearnClassView::~LearnClassView() {
    // The sound and the timers go with their owners; the downloader outlives the step.
    stopMp3();
}

// Without an advertise instance the answer is no, so the video button then raises the network
// panel instead of opening the video.
bool LearnClassView::isCanNet() {
    auto* ad = CustomAdvertise::instanceOrNull();
    return ad != nullptr && ad->isCanNet;
}

bool LearnClassView::adShow() {
    auto* ad = CustomAdvertise::instanceOrNull();
    return ad != nullptr && ad->adShow;
}

DownLoad& LearnClassView::assetLoad() const {
    return DownLoad::getInstance();
}

// A width already in Config ends the work, so the first caller's screen decides for the whole run.
// On 750 x 1334 the height is 520.26 and the width 693.68, which fits. On 400 x 1000 the width
// would be 520, so it becomes 384 and the height 288.
void LearnClassView::pictureSize() {
    if (Config::pictureWidth.get().value_or(0) > 0) {
        return;
    }
    double height = 0.39 * Config::screenHeight;
    double width = height * 4 / 3;
    // Too wide for the screen (a tall, narrow one): the width decides instead.
    if (width > Config::screenWidth) {
        width = 0.96 * Config::screenWidth;
        height = width * 3 / 4;
    }
    // The width is written last because it is the value that marks the size as done.
    Config::pictureHeight = height;
    Config::pictureWidth = width;
}

void LearnClassView::onResize() {
    layout();
}

void LearnClassView::layout() {
    // On a tablet the slide and its controls take the left pane, the subtitles the right one.
    const bool twoPanes = TabletLayout::active();
    const double whole = width(), h = height();
    const double w = twoPanes ? TabletLayout::leftPaneWidth(whole) : whole;
    // Against the device's height: a banner below does not shrink the controls.
    const double s = palette::uiScale(whole, Config::screenHeight);
    background->setSize(whole, h);
    placeVideoUi();

    const double pictureWidth = std::min(w, Config::pictureWidth.get().value_or(w));
    double pictureHeight =
        std::min(h * 0.6, Config::pictureHeight.get().value_or(pictureWidth * 3 / 4));
    double top = 20 * s;
    if (twoPanes) {
        // The picture narrowed to the pane keeps its shape; the column stands in the middle.
        const double fullWidth = Config::pictureWidth.get().value_or(pictureWidth);
        if (fullWidth > pictureWidth) {
            // A stored 600 x 450 picture in a pane 400 wide gets the width 400 and, if the pane's
            // height has not cut it already, the height 450 * 400 / 600 = 300.
            pictureHeight *= pictureWidth / fullWidth;
        }
        // The 8, 10 and 120 are the progress bar, the gap and the button row placed below; change
        // them together or the column leaves the middle. A column taller than the step makes the
        // half negative, and the 20 * s margin holds.
        const double column = pictureHeight + (8 + 10 + 120) * s;
        top = std::max(top, (h - column) / 2);
    }
    movePictureGroup->move((w - pictureWidth) / 2, top);
    movePictureGroup->setSize(pictureWidth, pictureHeight);
    // The carousel's moveWidth is set along with its size, so that the two stay equal after every
    // layout.
    movePictureGroup->moveWidth = pictureWidth;
    speedBadge->placeOn(*movePictureGroup, s);

    progressGroup->move(movePictureGroup->x(), top + pictureHeight);
    progressGroup->setSize(pictureWidth, 8 * s);

    // The button row is at least as wide as the picture and may grow to 750 * s, but the pane's
    // width limits both.
    const double rowWidth = std::min(w, std::max(pictureWidth, 750 * s));
    const double rowX = (w - rowWidth) / 2;
    const double controlTop = progressGroup->y() + progressGroup->height() + 10 * s;
    const double controlHeight = 120 * s;
    controlBtn->move(rowX, controlTop);
    controlBtn->setSize(rowWidth, controlHeight);

    if (twoPanes) {
        subGroup->move(w, 0);
        subGroup->setSize(whole - w, h);
    } else {
        const double listTop = controlTop + controlHeight + 6 * s;
        subGroup->move(rowX, listTop);
        // On a very short screen the rest below the controls can be negative; the list then gets
        // no height at all.
        subGroup->setSize(rowWidth, std::max(0.0, h - listTop));
    }

    // The chooser opens above the subtitle button (the fourth of five places), over the foot of
    // the picture: over the subtitles it would cut their lines in half. It stays inside the
    // picture, which is narrower than the button row on most screens.
    const double inset = 10 * s;
    const double pictureLeft = movePictureGroup->x();
    const double chooserWidth =
        std::min({rowWidth * 0.9, 420 * s, std::max(0.0, pictureWidth - 2 * inset)});
    const double chooserHeight = 116 * s;
    // With s = 1, a 750 row at 0 and a 693.68 picture at 28.16, a place is 150 wide and the fourth
    // one's middle lies at 525. A 420 chooser would start at 315, but its right limit is 28.16 +
    // 693.68 - 420 - 10 = 291.84, so it starts there. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp requires.
    const double place = rowWidth / 5;
    const double chooserX = std::clamp(
        rowX + place * 3.5 - chooserWidth / 2, pictureLeft + inset,
        std::max(pictureLeft + inset, pictureLeft + pictureWidth - chooserWidth - inset));
    controlSub->move(chooserX, std::max(0.0, progressGroup->y() - chooserHeight - 6 * s));
    controlSub->setSize(chooserWidth, chooserHeight);

    playOverGroup->place(whole, h, s);
    messageGroup->setSize(whole, h);
    covers_.place(whole, h, s);
}

// --- The lesson's timeline ---

LessonTimeline::Hooks LearnClassView::timelineHooks() {
    // The lambdas look up the slide, the line and the tables when they run, not now, so they
    // follow the timeline from lesson to lesson.
    LessonTimeline::Hooks hooks;
    hooks.pausedChanged = [this](bool paused) { controlBtn->isStop = paused; };
    hooks.started = [this] { started(); };
    hooks.aboutToPlay = [this] { showHeart(); };
    hooks.lineChosen = [this](unsigned n) { subGroup->setPlay(static_cast<int>(n)); };
    hooks.slideSettled = [this] {
        showSlideSubtitles();
        Config::hasVideo =
            !timeline_.pvArray()->at(timeline_.progressNum()).get("video").text().empty();
    };
    hooks.lessonEnded = [this] { lessonEnded(); };
    // Only a replay brings the controls back here; lessonEnded() had disabled them. Any other
    // choice passes without a change to this step's nodes.
    hooks.endChosen = [this](const std::string& what) {
        if (what == "replay") {
            adPng->setVisible(false);
            controlBtn->setEnabled(true);
        }
    };
    hooks.endPanelClosed = [this] {
        // Paused on the last line, with the controls back.
        showSlideSubtitles();
        adPng->setVisible(false);
        controlBtn->setEnabled(true);
    };
    hooks.lessonRequested = [this] { subGroup->clean(); };
    hooks.covered = [this](bool covered) { setCover(covered); };
    // The panel the video button raised only covers the step; a failed load closes it.
    hooks.netErrorKeepsLesson = [this] { return std::exchange(isClickVideo_, false); };
    hooks.releasing = [this] { releasing(); };
    // The release goes first, so whoever hears the close event finds a step that has already let
    // go of its lesson.
    hooks.close = [this] {
        cleanAll();
        closeLesson();
    };
    return hooks;
}

tk::Value LearnClassView::currentLine() const {
    return timeline_.currentLine();
}

void LearnClassView::showHeart() {
    controlBtn->isCollect = currentLine().get("hasAdd").boolean();
}

void LearnClassView::setCover(bool covered) {
    topMask->setVisible(covered);
    isCovered = covered;
}

// The list is filled before the line is selected, since the selection refers to the lines just
// handed over.
void LearnClassView::showSlideSubtitles() {
    subGroup->setAc(timeline_.slideLines(timeline_.progressNum()), subNum_);
    subGroup->setPlay(static_cast<int>(timeline_.playDialogueNum()));
}

// --- Start and release ---

void LearnClassView::start(std::shared_ptr<tk::ListData> pvArray,
                           std::shared_ptr<tk::ListData> msArray) {
    timeline_.start(std::move(pvArray), std::move(msArray));
}

// Also undoes what the end of an earlier lesson left behind: the ad picture is hidden and the
// controls are enabled again.
void LearnClassView::started() {
    adPng->setVisible(false);
    DownLoad& loader = assetLoad();
    messageGroup->setSubMessageArray({loader.key, loader.allSub});
    Config::hasVideo = !timeline_.pvArray()->at(0).get("video").text().empty();
    controlBtn->setEnabled(true);
    showHeart();
    showSlideSubtitles();
}

void LearnClassView::openVideo() {
    placeVideoUi();
    videoUi->setVisible(true);
    // The listener is in place before playback starts, so an early close is not missed. The
    // subscription is kept as a member because both videoClosed() and releasing() must be able to
    // drop it.
    videoCloseListener_ = videoUi->listen("videoClose", [this](tk::Event&) { videoClosed(); });
    videoUi->startPlayVideo(timeline_.pvArray()->at(timeline_.progressNum()).get("video").text());
}

// Takes back the pause that the video button set, then plays the line that was current when the
// video opened.
void LearnClassView::videoClosed() {
    videoCloseListener_.reset();
    timeline_.setStopBoolean(false);
    timeline_.playCurrent();
}

// layout() calls this too, and videoUi starts out null. While isHasTurn() holds, position and size
// stay as they are.
void LearnClassView::placeVideoUi() {
    if (videoUi == nullptr || videoUi->isHasTurn()) {
        return;
    }
    // The negative stage position cancels the step's own offset: a step standing at (0, 90) puts
    // the video at (0, -90), the stage's corner. The shorter screen side serves as the width, so
    // 1334 x 750 still gives 750 x 1334.
    videoUi->move(onStage() ? -stageX() : 0, onStage() ? -stageY() : 0);
    videoUi->setSize(std::min(Config::screenWidth, Config::screenHeight),
                     std::max(Config::screenWidth, Config::screenHeight));
}

void LearnClassView::cleanAll() {
    timeline_.release();
}

void LearnClassView::releasing() {
    // Leaving with the video up closes it; the step does not play on.
    videoCloseListener_.reset();
    // With the listener gone, a close event sent during this cleanup cannot reach videoClosed()
    // and start the line again.
    if (videoUi != nullptr && videoUi->visible()) {
        videoUi->cleanVideo();
    }
    messageGroup->setIsStop(true);
    subGroup->clean();
    saveFavourites();
}

// Writes the whole list each time. Without a store or before the first favourite there is nothing
// to write.
void LearnClassView::saveFavourites() {
    if (Config::per && Config::likeAc) {
        Config::per->set("likeAc", tk::Value(Config::likeAc));
        Config::per->save();
    }
}

void LearnClassView::stopMp3() {
    timeline_.stop();
}

// The controls stay disabled until a replay, a closed end panel or a newly started lesson enables
// them.
void LearnClassView::lessonEnded() {
    subGroup->clean();
    if (adShow()) {
        adPng->setVisible(true);
    }
    controlBtn->setEnabled(false);
}

// --- The user's actions ---

void LearnClassView::control(const std::string& what) {
    if (what == "play") {
        // The current sound goes first, so the line does not play over itself.
        stopMp3();
        timeline_.setStopBoolean(false);
        timeline_.playCurrent();
    } else if (what == "pause") {
        // Both waits go, and a line still loading never starts.
        stopMp3();
        timeline_.setStopBoolean(true);
    } else if (what == "loop") {
        timeline_.setLoop(!timeline_.isLoop());
        // Switching the repeat on starts the current line afresh; switching it off leaves the
        // sound alone.
        if (timeline_.isLoop()) {
            stopMp3();
            timeline_.playCurrent();
        }
    } else if (what == "subBtn") {
        controlSub->setVisible(!controlSub->visible());
    } else if (what == "video") {
        // The lesson is paused in both cases, so no line speaks under the video or under the
        // network panel.
        timeline_.setStopBoolean(true);
        stopMp3();
        if (isCanNet()) {
            openVideo();
            return;
        }
        // Marks the panel as raised by this button. The netErrorKeepsLesson hook reads and clears
        // the mark in one step, so it answers true only once per tap.
        isClickVideo_ = true;
        setCover(true);
        netGroup->setVisible(true);
    } else if (what == "collect") {
        if (!movePictureGroup->isMoving()) {
            collect();
        }
    }
}

// Toggles the current line. The hasAdd flag is changed in the line's own record, from which
// showHeart() then reads it, and the favourites list is kept in step with it.
void LearnClassView::collect() {
    tk::Value line = currentLine();
    auto entry = line.asObject();
    const unsigned slide = timeline_.progressNum(), index = timeline_.playDialogueNum();
    // A favourite's position cannot name a line past 99.
    if (!entry || index >= kLinesPerSlide) {
        return;
    }
    if (!Config::likeAc) {
        Config::likeAc = tk::Value::observableList().asList();
    }
    const std::string lesson = assetLoad().studyName;
    const std::int64_t point = static_cast<std::int64_t>(slide) * kLinesPerSlide + index;
    if (entry->get("hasAdd").boolean()) {
        entry->set("hasAdd", false);
        const auto& items = Config::likeAc->items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Both the lesson's name and the position must match, since every lesson has the same
            // range of positions.
            if (items[i].get("studyName").text() == lesson &&
                items[i].get("point").asInt() == point) {
                Config::likeAc->removeAt(i);
                // The loop must end here: the removal changes the list that items refers to.
                break;
            }
        }
    } else {
        entry->set("hasAdd", true);
        // The saved record holds the line's eSub under the key jSub, so readers of the favourites
        // must ask for that key.
        Config::likeAc->push(tk::Value::object({{"mp3", entry->get("mp3")},
                                                {"jSub", entry->get("eSub")},
                                                {"cSub", entry->get("cSub")},
                                                {"studyName", lesson},
                                                {"point", point}}));
    }
    showHeart();
    saveFavourites();
}

// A tap during a slide change or past the last line is dropped. The current line starts again
// unless the lesson is paused; another line becomes the current one through goToLine().
void LearnClassView::subtitleTapped(unsigned index) {
    if (movePictureGroup->isMoving() || index >= timeline_.lineCount(timeline_.progressNum())) {
        return;
    }
    if (index == timeline_.playDialogueNum()) {
        if (!timeline_.stopBoolean()) {
            stopMp3();
            timeline_.playCurrent();
        }
        return;
    }
    stopMp3();
    timeline_.goToLine(index);
    // For the first line the selection and the playback are started here; for the others
    // goToLine() is the last call.
    if (index == 0) {
        subGroup->setPlay(0);
        timeline_.playCurrent();
    }
}

// The mode is remembered, so showSlideSubtitles() applies it to later slides as well.
void LearnClassView::subtitleMode(unsigned mode) {
    subNum_ = mode;
    subGroup->setAc(timeline_.slideLines(timeline_.progressNum()), subNum_);
}

void LearnClassView::showMessageEvent() {
    popUpProgress->setVisible(false);
    messageGroup->setVisible(!messageGroup->visible());
}

void LearnClassView::closeLesson() {
    dispatchEvent(kCloseLesson);
}
