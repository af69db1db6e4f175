/*
 * Shows a lesson as slides with a speaker's lines and subtitles, and lets the learner record each
 * line and hear it back. build() creates the nodes, hands them to timeline_ and starts the lesson;
 * from then on the timeline reports each step through the hooks made in timelineHooks(), which
 * update the subtitles, progress row and controls. session_ holds the learner's recording, and
 * speechPanel receives it together with the line last shown. The speaker and the recording exclude
 * each other, so most actions begin with stopMp3(). leave() releases everything once, whichever
 * way the screen is left.
 */
#include "app/views/ThreeStep/IphoneView/FifthJpView.h"

#include <algorithm>

#include "app/Config.h"
#include "app/Palette.h"
#include "app/layout/TabletLayout.h"
#include "app/speech/SpeechPanel.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/EndControlButtonGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/ProgressGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/RecordControlGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/RecordProgressGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/customMovePicture.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordingLayout.h"
#include "app/views/ThreeStep/IphoneView/LearnClassView.h"
#include "app/views/ThreeStep/IphoneView/MoreMessage/CustomRender/CustomLikeItemRender.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/SlideBar.h"
#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "app/views/ThreeStep/StepAs/DownLoad.h"
#include "device/SampleOutput.h"
#include "device/SoundService.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"
#include "toolkit/Scheduler.h"
#include "toolkit/ScreenStack.h"
#include "toolkit/Scroller.h"

namespace {

// The header height and button size are multiplied by the screen's scale in layout(); the key line
// height is a multiple of the font size.
constexpr double kHeaderHeight = 128;
constexpr double kButtonSize = 88;
constexpr double kKeyLineHeight = 1.5;
constexpr RecordingLayout kLowerPart{240, 0.2, 200};

}  // namespace

tk::ScreenClass FifthJpView::screenClass() {
    return tk::ScreenClass::of<FifthJpView>(kClassName);
}

// The hooks capture just `this` and look up the nodes when called, so they can be made here,
// before build() has added any node.
FifthJpView::FifthJpView()
    : tk::Screen(kClassName),
      timeline_({kStartDelay, kLineGap, kLessonEndDelay, false}, timelineHooks()) {
    LearnClassView::pictureSize();
}

FifthJpView::~FifthJpView() {
    stopMp3();
}

DownLoad& FifthJpView::assetLoad() const {
    return DownLoad::getInstance();
}

// Nodes are added from back to front: the lesson first, then the key points, the speech panel, the
// end panel, the covers and the slide bar.
void FifthJpView::build() {
    namespace fj = CustomItem::FifthJpView;
    background = add<tk::Rect>("background", kBackgroundColor);
    background->setMouseEnabled(false);

    backBtn = add<tk::Picture>("backBtn", "Asset/back.png");
    backBtn->addEventListener("click", [this](tk::Event& e) { goBackEvent(&e); });
    menuBtn = add<tk::Picture>("menuBtn", "Asset/menu.png");
    menuBtn->setScaleMode(tk::ScaleMode::Letterbox);
    // slideBar is created further down; the handler reads the member at the time of the tap, so it
    // has to be set by then and not here.
    menuBtn->addEventListener("mouseDown", [this](tk::Event&) { slideBar->clickMove(); });
    titleLabel = add<tk::Label>("titleLabel", data().get("title").text());
    titleLabel->setColor(0xFFFFFF);
    titleLabel->setBold(true);
    titleLabel->setAlign(tk::TextAlign::Center);
    titleLabel->setVerticalAlign(tk::VerticalAlign::Middle);
    titleLabel->setMouseEnabled(false);

    movePictureGroup = add<fj::customMovePicture>("movePictureGroup");
    progressGroup = add<fj::ProgressGroup>("progressGroup");
    subLabel = add<tk::Label>("subLabel");
    subLabel->setColor(0xFFFFFF);
    subLabel->setWrap(true);
    subLabel->setAlign(tk::TextAlign::Center);
    subLabel->setVerticalAlign(tk::VerticalAlign::Middle);
    subLabel->setLineHeight(1.4);
    subLabel->setMouseEnabled(false);
    ReprogressGroup = add<fj::RecordProgressGroup>("ReprogressGroup");
    controlGroup = add<fj::RecordControlGroup>("controlGroup");

    buildKeyPointsPanel();
    // Above its panel, which it also closes.
    speechPanel = add<SpeechPanel>();
    speechPanel->onReplay = [this] {
        // The speaker's line plays once and the recording follows from its callback, so the two
        // are never started together.
        stopMp3();
        timeline_.playCurrentOnce([this] { recordSoundPlay(); });
    };
    messageBtn = add<tk::Picture>("messageBtn", "Asset/RecordAsset/message.png");
    messageBtn->setScaleMode(tk::ScaleMode::Letterbox);

    auto buttons = std::make_unique<fj::EndControlButtonGroup>("endControlBtn");
    // The plain pointer is taken before the group moves into the end panel, which owns it from
    // then on.
    endControlBtn = buttons.get();
    playOverGroup = add<LessonEndPanel>(std::move(buttons), LessonEndPanel::Parts{});
    endClose = playOverGroup->closeButton();

    covers_ = LessonCovers(*this);
    topMask = covers_.topMask();
    popUpProgress = covers_.popUpProgress();
    netGroup = covers_.netGroup();

    slideBar = add<SlideBar>(width(), height());
    slideBar->setName("slideBar");

    // The timeline works on these nodes directly, so all of them have to exist by now.
    timeline_.attach({movePictureGroup, progressGroup, playOverGroup, endControlBtn, endClose,
                      popUpProgress, netGroup, ReprogressGroup->musicPlay});
    messageBtn->addEventListener("click", [this](tk::Event&) { messageTapped(); });
    ReprogressGroup->addEventListener(CustomEvent::RECORD_PLAY_CONTROL, [this](tk::Event& e) {
        playControl(static_cast<CustomEvent&>(e).recordPlayControl);
    });
    // Its previous-line and next-line taps are not acted on here.
    controlGroup->addEventListener(CustomEvent::RECORD_CONTROL, [this](tk::Event& e) {
        recordClick(::RecordControlGroup::clickOf(static_cast<CustomEvent&>(e).recordControlWhat));
    });
    // The title follows whatever lesson the downloader brings here.
    titleFollows_ = assetLoad().listen(
        "loadFinish", [this](tk::Event&) { titleLabel->setText(assetLoad().title); });

    layout();
    // Only the first build starts the lesson. It comes after attach() and layout() because the
    // started hook already writes to the labels and opens the recording session on the controls.
    if (isFristCome_) {
        start(assetLoad().imageUrlArray, assetLoad().mp3UrlArray);
        isFristCome_ = false;
    }
}

void FifthJpView::buildKeyPointsPanel() {
    keySubGroup = add<tk::Node>("keySubGroup");
    keySubGroup->setMouseEnabled(true);
    // The panel takes every touch below the header, so it hides all of the lesson there too:
    // on wide screens the picture and the play buttons would show beside the card.
    keyBack_ = keySubGroup->add<tk::Rect>("keyBack", kBackgroundColor);
    keyBack_->setMouseEnabled(false);
    keyCard_ = keySubGroup->add<tk::Rect>("keyCard", 0xFFFFFF);
    keyCard_->setCornerRadius(24);
    keyCard_->setMouseEnabled(false);
    keyScroller = keySubGroup->add<tk::Scroller>("keyScroller");
    keyText = keyScroller->content()->add<tk::Label>("keyText");
    keyText->setColor(0x1F5F8B);
    keyText->setWrap(true);
    keyText->setLineHeight(kKeyLineHeight);
    keyText->setMouseEnabled(false);
    // Stays hidden until messageTapped() opens it.
    keySubGroup->setVisible(false);
}

void FifthJpView::onResize() {
    // A resize may come before build() has made the nodes; nothing is lost, as build() calls
    // layout() itself.
    if (background != nullptr) {
        layout();
    }
}

void FifthJpView::layout() {
    const double w = width(), h = height();
    const double s = palette::uiScale(w, h);
    background->setSize(w, h);
    slideBar->setSize(w, h);
    // On a tablet the slide, its subtitles and the message button take the left pane, the
    // recording rows and the record button the right one.
    const bool twoPanes = TabletLayout::active();
    const double left = twoPanes ? TabletLayout::leftPaneWidth(w) : w;

    const double header = twoPanes ? TabletLayout::headerHeight() : kHeaderHeight * s;
    const double button = kButtonSize * s;
    const double margin = 20 * s;
    backBtn->move(margin, (header - button) / 2);
    backBtn->setSize(button, button);
    menuBtn->move(w - margin - button, (header - button) / 2);
    menuBtn->setSize(button, button);
    // The same space is kept free on both sides, so the title is centred on the screen and clear
    // of both buttons. At scale 1 that is 20 + 88 + 20 = 128, which leaves 494 of a width of 750.
    const double side = margin + button + margin;
    titleLabel->move(side, 0);
    titleLabel->setSize(std::max(0.0, w - 2 * side), header);
    titleLabel->setFontSize(36 * s);

    // The configured picture size is used where there is one. Without it the picture takes the
    // full width at 4:3, so 400 wide gives 300 high. In both cases the width stays within the pane
    // and the height within 40 percent of the screen.
    const double pictureWidth = std::min(left, Config::pictureWidth.get().value_or(left));
    double pictureHeight =
        std::min(h * 0.4, Config::pictureHeight.get().value_or(pictureWidth * 3 / 4));
    double y = header + 10 * s;
    if (twoPanes) {
        // The picture narrowed to the pane keeps its shape; the column stands in the middle.
        const double fullWidth = Config::pictureWidth.get().value_or(pictureWidth);
        // A picture configured as 800 x 450 in a pane 400 wide is halved to 225 high, provided the
        // 40 percent limit has not cut the height before.
        if (fullWidth > pictureWidth) {
            pictureHeight *= pictureWidth / fullWidth;
        }
        // Centres the picture with 170 * s kept for what stands below it. With a height of 1000, a
        // header of 100, a picture of 300 and scale 1, y is 100 + 430 / 2 = 315. The lower bound
        // keeps a tall picture from sliding under the header.
        y = std::max(y, header + (h - header - pictureHeight - 170 * s) / 2);
    }
    movePictureGroup->move((left - pictureWidth) / 2, y);
    movePictureGroup->setSize(pictureWidth, pictureHeight);
    movePictureGroup->moveWidth = pictureWidth;
    y += pictureHeight;
    progressGroup->move(movePictureGroup->x(), y);
    progressGroup->setSize(pictureWidth, 8 * s);
    y += 8 * s + 12 * s;

    // Places all four for a single column. On a tablet the next step moves the recording rows and
    // the record button to the right pane, while the subtitles and message button keep their
    // place.
    kLowerPart.place(*subLabel, *messageBtn, *ReprogressGroup, *controlGroup, y, left, h, s,
                     margin);
    if (twoPanes) {
        TabletLayout::placeRecordingPane(*ReprogressGroup, *controlGroup, *speechPanel, left,
                                         w - left, header, h - header, header, margin, s);
    } else {
        // Over the lower part of the pictures, just above the subtitles.
        const double speechH = std::min(pictureHeight * 0.7, 300 * s);
        speechPanel->move(margin, y - 20 * s - speechH);
        speechPanel->setSize(left - 2 * margin, speechH);
    }

    // The key points cover the lesson below the header; on a tablet as a sheet over the right
    // pane, the left one showing through (and still kept from touches).
    keySubGroup->move(0, header);
    keySubGroup->setSize(w, std::max(0.0, h - header));
    keyBack_->move(twoPanes ? left : 0, 0);
    keyBack_->setSize(w - (twoPanes ? left : 0), std::max(0.0, h - header));
    const double sheetX = twoPanes ? left : 0, sheetW = w - sheetX;
    // The card leaves 30 * s free at each side, up to a width of 680 * s. In a sheet 1000 wide at
    // scale 1 it is 680 wide and starts 160 from the sheet's left edge.
    const double cardW = std::min(sheetW - 60 * s, 680 * s);
    const double cardH = std::max(0.0, std::min(h - header - 60 * s, 900 * s));
    keyCard_->move(sheetX + (sheetW - cardW) / 2, 30 * s);
    keyCard_->setSize(cardW, cardH);
    keyScroller->move(keyCard_->x() + 36 * s, keyCard_->y() + 36 * s);
    keyScroller->setSize(std::max(0.0, cardW - 72 * s), std::max(0.0, cardH - 72 * s));
    // The font size and the scroller's width must be set before layoutKeyText(), which counts the
    // wrapped lines from both.
    keyText->setFontSize(28 * s);
    layoutKeyText();

    playOverGroup->place(w, h, s);
    covers_.place(w, h, s);
}

// The text's height decides how far the panel scrolls.
void FifthJpView::layoutKeyText() {
    const double width = keyScroller->width();
    const int lines =
        CustomLikeItemRender::wrappedLineCount(keyText->text(), width, keyText->fontSize());
    // One spare line: the painter's breaks may differ a little from the estimate.
    const double height =
        keyText->text().empty() ? 0 : (lines + 1) * keyText->fontSize() * kKeyLineHeight;
    // Ten wrapped lines at font size 28 give 11 * 28 * 1.5 = 462. An empty text gets height 0, so
    // there is nothing to scroll.
    keyText->setSize(width, height);
    keyScroller->setContentSize(height);
}

// --- The lesson's timeline ---

LessonTimeline::Hooks FifthJpView::timelineHooks() {
    LessonTimeline::Hooks hooks;
    hooks.pausedChanged = [this](bool paused) {
        ReprogressGroup->changeBtnState(paused ? "musicPlayOver" : "musicPlay");
    };
    hooks.started = [this] { started(); };
    hooks.stopped = [this] { silenceRecording(); };
    hooks.lineLoading = [this](const tk::Value& line) { showLine(line); };
    hooks.slideWithoutLines = [this] { subLabel->setText(""); };
    // The handle is kept for stopSpeakerFrames(). There is room for one, so a line has to end or
    // be dropped before the next one plays.
    hooks.linePlaying = [this] {
        frameCallback_ = tk::Scheduler::current().addFrameCallback([this] { speakerFrame(); });
    };
    hooks.lineEnded = [this] {
        // The last frame may have come shortly before the end, so the row is filled here. A
        // dropped line leaves it where it stood.
        ReprogressGroup->setPlayNum(1);
        stopSpeakerFrames();
    };
    hooks.lineDropped = [this] { stopSpeakerFrames(); };
    // A new slide starts without the last recording's row.
    hooks.slideAsked = [this] {
        ReprogressGroup->cleanAll();
        speechPanel->clear();
    };
    // The controls stay off behind the end panel until a replay is chosen, the panel is closed or
    // the lesson starts anew.
    hooks.lessonEnded = [this] { setControlsEnabled(false); };
    hooks.endChosen = [this](const std::string& what) {
        ReprogressGroup->cleanAll();
        if (what == "replay") {
            setControlsEnabled(true);
        }
    };
    hooks.endPanelClosed = [this] { setControlsEnabled(true); };
    hooks.covered = [this](bool covered) { topMask->setVisible(covered); };
    hooks.releasing = [this] {
        speechPanel->clear();
        // The session was opened on controlGroup, so it is closed before that group is cleaned.
        session_.close();
        controlGroup->clean();
    };
    // Nor while the learner records: the line would be recorded with the voice.
    hooks.linesHeld = [this] { return session_.taking(); };
    hooks.close = [this] {
        // Without an event goBackEvent() only releases, and the screen is popped here. The check
        // for the top screen keeps a screen opened above this one from being popped instead.
        goBackEvent(nullptr);
        if (navigator() != nullptr && navigator()->top() == this) {
            navigator()->pop();
        }
    };
    return hooks;
}

void FifthJpView::setControlsEnabled(bool enabled) {
    ReprogressGroup->setEnabled(enabled);
    controlGroup->setEnabled(enabled);
}

void FifthJpView::showKeyPoints() {
    DownLoad& loader = assetLoad();
    // Called at each start of the lesson, when the loader holds its texts. The position goes back
    // to the top, as an earlier text may have been scrolled.
    keyText->setText(loader.key + "\n\n" + loader.allSub);
    keyScroller->setScrollPosition(0);
    layoutKeyText();
}

// --- Start, stop, release ---

void FifthJpView::start(std::shared_ptr<tk::ListData> pvArray,
                        std::shared_ptr<tk::ListData> msArray) {
    timeline_.start(std::move(pvArray), std::move(msArray));
}

void FifthJpView::started() {
    showKeyPoints();
    subLabel->setText("");
    // Opened before the controls are enabled, so that a press finds a session on these groups.
    session_.open(*controlGroup, *ReprogressGroup);
    setControlsEnabled(true);
}

void FifthJpView::stopSpeakerFrames() {
    // 0 means that no callback is registered, which makes a second call harmless, as when a line
    // ends after speakerFrame() has already stopped itself.
    if (frameCallback_ != 0) {
        tk::Scheduler::current().removeFrameCallback(frameCallback_);
        frameCallback_ = 0;
    }
}

void FifthJpView::stopMp3() {
    // The timeline's stopped hook leads to silenceRecording(), so a stop is meant for the
    // recording as well as for the speaker.
    timeline_.stop();
}

void FifthJpView::silenceRecording() {
    // A stop while the button is held ends the recording there, microphone and all.
    session_.stop();
}

void FifthJpView::cleanAll() {
    // The timeline's releasing hook then clears the speech panel and closes the session.
    timeline_.release();
}

void FifthJpView::leave() {
    if (released_) {
        return;
    }
    // Set before the release, so that a second way out, such as the back button after the
    // timeline's close hook, returns at the top. recordClick() reads it too and ignores taps from
    // then on.
    released_ = true;
    cleanAll();
    // From here the downloader no longer changes the title of a screen that was left.
    titleFollows_.reset();
    slideBar->cleanEvent();
}

void FifthJpView::goBackEvent(tk::Event* event) {
    leave();
    // A null event means that the caller takes care of the pop.
    if (event != nullptr && navigator() != nullptr && navigator()->top() == this) {
        navigator()->pop();
    }
}

// --- The speaker's lines ---

void FifthJpView::showLine(const tk::Value& line) {
    subLabel->setText(line.get("eSub").text() + "\n" + line.get("cSub").text());
    // The same line again (played once more) keeps its result.
    if (line.get("mp3").text() != shownLine_.get("mp3").text() ||
        line.get("eSub").text() != shownLine_.get("eSub").text()) {
        speechPanel->clear();
    }
    // Also the line that recordClick() passes along with the next recording.
    shownLine_ = line;
}

void FifthJpView::speakerFrame() {
    device::Sound* sound = timeline_.sound();
    // Without a sound or a known length there is nothing to divide by. The callback stays
    // registered, so the next frame tries again.
    if (sound == nullptr || sound->lengthMs() <= 0) {
        return;
    }
    const double position = sound->positionMs(), length = sound->lengthMs();
    // A fraction from 0 to 1: 1500 ms of 6000 ms gives 0.25.
    ReprogressGroup->setPlayNum(position / length);
    if (position >= length) {
        stopSpeakerFrames();
    }
}

// --- The learner's recording ---

void FifthJpView::recordClick(const std::string& what) {
    if (released_) {
        return;
    }
    if (what == "recordStart") {
        recordDown();
    } else if (what == "recordStop") {
        // The recording is read only when lift() says that one was made; any other result leaves
        // the speech panel as it is.
        if (session_.lift() == RecordingSession::Lift::Recorded) {
            speechPanel->recorded(*session_.recordByte(), shownLine_);
        }
    }
}

void FifthJpView::recordDown() {
    // This order matters: a stop also ends the recording session, so stopping after the press
    // would end the recording just begun.
    stopMp3();
    session_.press();
}

void FifthJpView::recordSoundPlay() {
    session_.play();
}

void FifthJpView::playControl(const std::string& what) {
    // Whatever was playing stops first, also for a value that is neither of the two below; such a
    // value only stops.
    stopMp3();
    if (what == "musicPlay") {
        timeline_.setStopBoolean(false);
        timeline_.playCurrent();
    } else if (what == "recordPlay") {
        recordSoundPlay();
    }
}

// --- Panels ---

void FifthJpView::messageTapped() {
    // Behind the end panel the lesson must not start again.
    if (playOverGroup->visible()) {
        return;
    }
    if (keySubGroup->visible()) {
        // Closing the key points plays the current line again. The stop flag is lifted before
        // playCurrent(), as in playControl().
        keySubGroup->setVisible(false);
        stopMp3();
        timeline_.setStopBoolean(false);
        timeline_.playCurrent();
    } else {
        // The flag is set before the stop and stays set while the key points are open; closing
        // them or tapping play clears it.
        timeline_.setStopBoolean(true);
        stopMp3();
        keySubGroup->setVisible(true);
    }
}
