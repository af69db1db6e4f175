#include "app/views/ThreeStep/IphoneView/FifthJpView.h"

#include <algorithm>
#include <optional>

#include "app/Config.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/EndControlButtonGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/ProgressGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/RecordControlGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/RecordProgressGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/customMovePicture.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordingLayout.h"
#include "app/views/ThreeStep/IphoneView/LearnClassView.h"
#include "app/views/ThreeStep/IphoneView/MoreMessage/CustomRender/CustomLikeItemRender.h"
#include "app/views/ThreeStep/IphoneView/PopUpGroup.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/SlideBar.h"
#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "app/views/ThreeStep/StepAs/DownLoad.h"
#include "device/Services.h"
#include "device/SoundService.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/Picture.h"
#include "toolkit/PointerEvent.h"
#include "toolkit/Rect.h"
#include "toolkit/Scheduler.h"
#include "toolkit/ScreenStack.h"
#include "toolkit/Scroller.h"

namespace {

constexpr double kHeaderHeight = 128;
constexpr double kButtonSize = 88;
constexpr double kEndCardWidth = 600;
constexpr double kEndCardHeight = 460;
constexpr double kNetWidth = 480;
constexpr double kNetHeight = 320;
constexpr double kKeyLineHeight = 1.5;
constexpr RecordingLayout kLowerPart{240, 0.2, 200};

// Measures are those of a 750 x 1334 phone, grown for larger screens.
double uiScale(double width, double height) {
    return std::clamp(std::min(width / 750.0, height / 1334.0), 1.0, 1.6);
}

}  // namespace

tk::ScreenClass FifthJpView::screenClass() {
    return tk::ScreenClass::of<FifthJpView>(kClassName);
}

FifthJpView::FifthJpView() : tk::Screen(kClassName) {
    LearnClassView::pictureSize();
}

FifthJpView::~FifthJpView() {
    stopMp3();
}

DownLoad& FifthJpView::assetLoad() const {
    return DownLoad::getInstance();
}

void FifthJpView::build() {
    namespace fj = CustomItem::FifthJpView;
    background = add<tk::Rect>("background", kBackgroundColor);
    background->setMouseEnabled(false);

    backBtn = add<tk::Picture>("backBtn", "Asset/back.png");
    backBtn->addEventListener("click", [this](tk::Event& e) { goBackEvent(&e); });
    menuBtn = add<tk::Picture>("menuBtn", "Asset/menu.png");
    menuBtn->setScaleMode(tk::ScaleMode::Letterbox);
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
    keySubGroup->setVisible(false);
    // Above its panel, which it also closes.
    messageBtn = add<tk::Picture>("messageBtn", "Asset/RecordAsset/message.png");
    messageBtn->setScaleMode(tk::ScaleMode::Letterbox);

    // The end panel covers the screen, so nothing under it takes a touch while it shows.
    playOverGroup = add<tk::Node>("playOverGroup");
    playOverGroup->setMouseEnabled(true);
    endBackdrop_ = playOverGroup->add<tk::Rect>("endBackdrop", 0x000000);
    endBackdrop_->setFillAlpha(0.45);
    endCard_ = playOverGroup->add<tk::Node>("endCard");
    endPicture_ = endCard_->add<tk::Picture>("endPicture", "Asset/learnClassAsset/endBack.png");
    endPicture_->setScaleMode(tk::ScaleMode::Letterbox);
    endPicture_->setMouseEnabled(false);
    endTitle_ = endCard_->add<tk::Label>("endTitle", "本课学完啦！");
    endTitle_->setColor(0x3A4A57);
    endTitle_->setBold(true);
    endTitle_->setAlign(tk::TextAlign::Center);
    endTitle_->setVerticalAlign(tk::VerticalAlign::Middle);
    endTitle_->setMouseEnabled(false);
    endControlBtn = endCard_->add<fj::EndControlButtonGroup>("endControlBtn");
    endClose = endCard_->add<tk::Picture>("closeBtn", "Asset/close.png");
    endClose->setScaleMode(tk::ScaleMode::Letterbox);
    playOverGroup->setVisible(false);

    topMask = add<tk::Rect>("topMask", 0x000000);
    topMask->setFillAlpha(0.4);
    topMask->setVisible(false);
    popUpProgress = add<PopUpGroup>();
    popUpProgress->setVisible(false);
    netGroup = add<tk::Node>("netGroup");
    netGroup->setMouseEnabled(true);
    netBack_ = netGroup->add<tk::Rect>("netBack", 0x000000);
    netBack_->setFillAlpha(0.4);
    netBack_->setMouseEnabled(false);
    netPicture_ = netGroup->add<tk::Picture>("netPicture", "Asset/netError.png");
    netPicture_->setScaleMode(tk::ScaleMode::Letterbox);
    netPicture_->setMouseEnabled(false);
    netGroup->setVisible(false);

    slideBar = add<SlideBar>(width(), height());
    slideBar->setName("slideBar");

    movePictureGroup->addEventListener(
        "swipe", [this](tk::Event& e) { swiped(static_cast<tk::SwipeEvent&>(e).offsetX); });
    movePictureGroup->addEventListener(CustomEvent::MOVE_END, [this](tk::Event& e) {
        slideSettled(static_cast<CustomEvent&>(e));
    });
    endControlBtn->addEventListener(CustomEvent::END_CONTROL_PLAY, [this](tk::Event& e) {
        endControl(static_cast<CustomEvent&>(e).endControlWhat);
    });
    endClose->addEventListener("click", [this](tk::Event&) { closeEndPanel(); });
    messageBtn->addEventListener("click", [this](tk::Event&) { messageTapped(); });
    ReprogressGroup->addEventListener(CustomEvent::RECORD_PLAY_CONTROL, [this](tk::Event& e) {
        playControl(static_cast<CustomEvent&>(e).recordPlayControl);
    });
    // Its previous-line and next-line taps are not acted on here.
    controlGroup->addEventListener(CustomEvent::RECORD_CONTROL, [this](tk::Event& e) {
        recordClick(::RecordControlGroup::clickOf(static_cast<CustomEvent&>(e).recordControlWhat));
    });
    popUpProgress->addEventListener("closePopUp", [this](tk::Event&) { popUpClosed(); });
    netGroup->addEventListener("mouseDown", [this](tk::Event&) { netPressed(); });
    // The title follows whatever lesson the downloader brings here.
    titleFollows_ = assetLoad().listen(
        "loadFinish", [this](tk::Event&) { titleLabel->setText(assetLoad().title); });

    layout();
    if (isFristCome_) {
        start(assetLoad().imageUrlArray, assetLoad().mp3UrlArray);
        isFristCome_ = false;
    }
}

void FifthJpView::onResize() {
    if (background != nullptr) {
        layout();
    }
}

void FifthJpView::layout() {
    const double w = width(), h = height();
    const double s = uiScale(w, h);
    background->setSize(w, h);
    slideBar->setSize(w, h);

    const double header = kHeaderHeight * s;
    const double button = kButtonSize * s;
    const double margin = 20 * s;
    backBtn->move(margin, (header - button) / 2);
    backBtn->setSize(button, button);
    menuBtn->move(w - margin - button, (header - button) / 2);
    menuBtn->setSize(button, button);
    const double side = margin + button + margin;
    titleLabel->move(side, 0);
    titleLabel->setSize(std::max(0.0, w - 2 * side), header);
    titleLabel->setFontSize(36 * s);

    const double pictureWidth = std::min(w, Config::pictureWidth.get().value_or(w));
    const double pictureHeight =
        std::min(h * 0.4, Config::pictureHeight.get().value_or(pictureWidth * 3 / 4));
    double y = header + 10 * s;
    movePictureGroup->move((w - pictureWidth) / 2, y);
    movePictureGroup->setSize(pictureWidth, pictureHeight);
    movePictureGroup->moveWidth = pictureWidth;
    y += pictureHeight;
    progressGroup->move(movePictureGroup->x(), y);
    progressGroup->setSize(pictureWidth, 8 * s);
    y += 8 * s + 12 * s;

    kLowerPart.place(*subLabel, *messageBtn, *ReprogressGroup, *controlGroup, y, w, h, s, margin);

    keySubGroup->move(0, header);
    keySubGroup->setSize(w, std::max(0.0, h - header));
    keyBack_->setSize(w, std::max(0.0, h - header));
    const double cardW = std::min(w - 60 * s, 680 * s);
    const double cardH = std::max(0.0, std::min(h - header - 60 * s, 900 * s));
    keyCard_->move((w - cardW) / 2, 30 * s);
    keyCard_->setSize(cardW, cardH);
    keyScroller->move(keyCard_->x() + 36 * s, keyCard_->y() + 36 * s);
    keyScroller->setSize(std::max(0.0, cardW - 72 * s), std::max(0.0, cardH - 72 * s));
    keyText->setFontSize(28 * s);
    layoutKeyText();

    playOverGroup->setSize(w, h);
    endBackdrop_->setSize(w, h);
    const double endW = std::min(w * 0.86, kEndCardWidth * s);
    const double endH = endW * kEndCardHeight / kEndCardWidth;
    endCard_->move((w - endW) / 2, (h - endH) / 2);
    endCard_->setSize(endW, endH);
    endPicture_->setSize(endW, endH);
    endTitle_->move(0, endH * 0.45);
    endTitle_->setSize(endW, endH * 0.15);
    endTitle_->setFontSize(endW * 44 / kEndCardWidth);
    endControlBtn->move(endW * 0.04, endH * 0.68);
    endControlBtn->setSize(endW * 0.92, endH * 0.28);
    const double closeSize = 64 * s;
    endClose->move(endW - closeSize - 12 * s, 12 * s);
    endClose->setSize(closeSize, closeSize);

    topMask->setSize(w, h);
    const double popUpW = std::min(w * 0.8, 640.0 * s);
    popUpProgress->move((w - popUpW) / 2, (h - popUpW * 0.5) / 2);
    popUpProgress->setSize(popUpW, popUpW * 0.5);
    netGroup->setSize(w, h);
    netBack_->setSize(w, h);
    const double netW = std::min(w * 0.8, kNetWidth * s);
    netPicture_->move((w - netW) / 2, (h - netW * kNetHeight / kNetWidth) / 2);
    netPicture_->setSize(netW, netW * kNetHeight / kNetWidth);
}

// The text's height decides how far the panel scrolls.
void FifthJpView::layoutKeyText() {
    const double width = keyScroller->width();
    const int lines =
        CustomLikeItemRender::wrappedLineCount(keyText->text(), width, keyText->fontSize());
    // One spare line: the painter's breaks may differ a little from the estimate.
    const double height =
        keyText->text().empty() ? 0 : (lines + 1) * keyText->fontSize() * kKeyLineHeight;
    keyText->setSize(width, height);
    keyScroller->setContentSize(height);
}

// --- The lesson's tables ---

std::size_t FifthJpView::lineCount(unsigned slide) const {
    auto lines = msArray_ ? msArray_->at(slide).asList() : nullptr;
    return lines ? lines->size() : 0;
}

bool FifthJpView::linesAfter(unsigned slide) const {
    for (std::size_t s = slide + 1; s < allLength_; ++s) {
        if (lineCount(static_cast<unsigned>(s)) > 0) {
            return true;
        }
    }
    return false;
}

bool FifthJpView::linesBefore(unsigned slide) const {
    for (unsigned s = 0; s < slide && s < allLength_; ++s) {
        if (lineCount(s) > 0) {
            return true;
        }
    }
    return false;
}

tk::Value FifthJpView::currentLine() const {
    return msArray_ ? msArray_->at(progressNum_).at(playDialogueNum_) : tk::Value();
}

void FifthJpView::setStopBoolean(bool paused) {
    stopBoolean_ = paused;
    ReprogressGroup->changeBtnState(paused ? "musicPlayOver" : "musicPlay");
}

void FifthJpView::setControlsEnabled(bool enabled) {
    ReprogressGroup->setEnabled(enabled);
    controlGroup->setEnabled(enabled);
}

void FifthJpView::showKeyPoints() {
    DownLoad& loader = assetLoad();
    keyText->setText(loader.key + "\n\n" + loader.allSub);
    keyScroller->setScrollPosition(0);
    layoutKeyText();
}

// --- Start, stop, release ---

void FifthJpView::start(std::shared_ptr<tk::ListData> pvArray,
                        std::shared_ptr<tk::ListData> msArray) {
    pvArray_ = pvArray ? std::move(pvArray) : tk::Value::list().asList();
    msArray_ = msArray ? std::move(msArray) : tk::Value::list().asList();
    pictureArray_.clear();
    for (const tk::Value& slide : *pvArray_) {
        pictureArray_.push_back(slide.get("picture").text());
    }
    movePictureGroup->cleanAll();
    movePictureGroup->setImageAc(pictureArray_);
    allLength_ = pvArray_->size();
    showKeyPoints();

    stopMp3();
    progressNum_ = 0;
    playDialogueNum_ = 0;
    subLabel->setText("");
    session_.open(*controlGroup, *ReprogressGroup);
    setStopBoolean(false);
    setControlsEnabled(true);
    progressGroup->setProgress(allLength_ > 0 ? 1.0 / static_cast<double>(allLength_) : 0);
    delayPlayTime_ = tk::Scheduler::current().setTimeout(kStartDelay, [this] {
        delayPlayTime_ = tk::Subscription();
        playCurrent();
    });
}

void FifthJpView::stopSpeakerFrames() {
    if (frameCallback_ != 0) {
        tk::Scheduler::current().removeFrameCallback(frameCallback_);
        frameCallback_ = 0;
    }
}

void FifthJpView::stopMp3() {
    clearTime_.reset();
    delayPlayTime_.reset();
    lineSound_.stop();
    stopSpeakerFrames();
    // A stop while the button is held ends the recording there, microphone and all.
    session_.stop();
}

void FifthJpView::cleanAll() {
    stopMp3();
    session_.close();
    controlGroup->clean();
    movePictureGroup->cleanAll();
    pictureArray_.clear();
    setStopBoolean(false);
    playOverGroup->setVisible(false);
    if (!downLoadListeners_.empty()) {
        downLoadListeners_.clear();
        assetLoad().cleanAll();
    }
    assetLoad().isFristDown = true;
}

void FifthJpView::leave() {
    if (released_) {
        return;
    }
    released_ = true;
    cleanAll();
    titleFollows_.reset();
    slideBar->cleanEvent();
}

void FifthJpView::goBackEvent(tk::Event* event) {
    leave();
    if (event != nullptr && navigator() != nullptr && navigator()->top() == this) {
        navigator()->pop();
    }
}

// --- The speaker's lines ---

void FifthJpView::playCurrent() {
    // Nor while the learner records: the line would be recorded with the voice.
    if (stopBoolean_ || session_.taking()) {
        return;
    }
    lineSound_.stop();
    stopSpeakerFrames();
    if (lineCount(progressNum_) == 0) {
        passEmptySlide();
        return;
    }
    const tk::Value line = currentLine();
    std::optional<std::string> file = LineSound::localFileOf(line.get("mp3").text());
    if (device::Services::current().sound == nullptr || !file) {
        return;  // as a failed load: the line stays current, silent, until the user acts
    }
    subLabel->setText(line.get("eSub").text() + "\n" + line.get("cSub").text());
    lineSound_.start(
        *file,
        [this] {
            frameCallback_ = tk::Scheduler::current().addFrameCallback([this] { speakerFrame(); });
        },
        [this] { lineEnded(); });
}

void FifthJpView::speakerFrame() {
    if (!lineSound_.get() || lineSound_.get()->lengthMs() <= 0) {
        return;
    }
    const double position = lineSound_.get()->positionMs(), length = lineSound_.get()->lengthMs();
    ReprogressGroup->setPlayNum(position / length);
    if (position >= length) {
        stopSpeakerFrames();
    }
}

void FifthJpView::lineEnded() {
    ReprogressGroup->setPlayNum(1);
    stopSpeakerFrames();
    lineSound_.release();
    tk::Scheduler& scheduler = tk::Scheduler::current();
    // Slides without lines after this one do not count: the lesson ends after its last line.
    const bool lastLine = playDialogueNum_ + 1 >= lineCount(progressNum_);
    if (lastLine && !linesAfter(progressNum_)) {
        clearTime_ = scheduler.setTimeout(kLessonEndDelay, [this] {
            clearTime_ = tk::Subscription();
            endLesson();
        });
        return;
    }
    clearTime_ = scheduler.setTimeout(kLineGap, [this] {
        clearTime_ = tk::Subscription();
        goToLine(playDialogueNum_ + 1);
    });
}

void FifthJpView::goToLine(unsigned n) {
    if (n == 0) {
        playDialogueNum_ = 0;
        return;
    }
    if (n < lineCount(progressNum_)) {
        playDialogueNum_ = n;
        playCurrent();
        return;
    }
    askForSlide(progressNum_ + 1);
    playDialogueNum_ = 0;
}

void FifthJpView::passEmptySlide() {
    // Nothing to play here: on in the way the learner was going, to the next slide with lines, or
    // to the end of the lesson as after its last line. A wait like any other, so a stop cancels it.
    subLabel->setText("");
    tk::Scheduler& scheduler = tk::Scheduler::current();
    if (!linesAfter(progressNum_) && (forward_ || !linesBefore(progressNum_))) {
        clearTime_ = scheduler.setTimeout(kLessonEndDelay, [this] {
            clearTime_ = tk::Subscription();
            endLesson();
        });
        return;
    }
    clearTime_ = scheduler.setTimeout(0, [this] {
        clearTime_ = tk::Subscription();
        const bool back = !forward_ && linesBefore(progressNum_);
        askForSlide(back ? progressNum_ - 1 : progressNum_ + 1);
        playDialogueNum_ = 0;
    });
}

void FifthJpView::askForSlide(unsigned slide) {
    forward_ = slide >= progressNum_;
    // A new slide starts without the last recording's row.
    ReprogressGroup->cleanAll();
    if (slide > progressNum_) {
        movePictureGroup->goToX("next");
    } else if (slide < progressNum_) {
        movePictureGroup->goToX("previous");
    }
}

void FifthJpView::slideSettled(const CustomEvent& event) {
    progressNum_ = event.localPlayNum;
    progressGroup->setProgress(event.localPlayRate);
    if (!stopBoolean_) {
        playCurrent();
    }
}

void FifthJpView::endLesson() {
    if (Config::isLoopLocal) {
        playDialogueNum_ = 0;
        setStopBoolean(false);
        movePictureGroup->reStart();
        return;
    }
    if (Config::isLoopAll) {
        loadAnotherLesson("loop");
        return;
    }
    setStopBoolean(true);
    playOverGroup->setVisible(true);
    setControlsEnabled(false);
}

void FifthJpView::swiped(int offset) {
    if (offset == -1 && progressNum_ + 1 < allLength_) {
        stopMp3();
        askForSlide(progressNum_ + 1);
        goToLine(0);
    } else if (offset == 1 && progressNum_ > 0) {
        stopMp3();
        askForSlide(progressNum_ - 1);
        goToLine(0);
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
        session_.lift();
    }
}

void FifthJpView::recordDown() {
    stopMp3();
    session_.press();
}

void FifthJpView::recordSoundPlay() {
    session_.play();
}

void FifthJpView::playControl(const std::string& what) {
    stopMp3();
    if (what == "musicPlay") {
        setStopBoolean(false);
        playCurrent();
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
        keySubGroup->setVisible(false);
        stopMp3();
        setStopBoolean(false);
        playCurrent();
    } else {
        setStopBoolean(true);
        stopMp3();
        keySubGroup->setVisible(true);
    }
}

void FifthJpView::endControl(const std::string& what) {
    ReprogressGroup->cleanAll();
    playOverGroup->setVisible(false);
    if (what == "replay") {
        setControlsEnabled(true);
        playDialogueNum_ = 0;
        setStopBoolean(false);
        movePictureGroup->reStart();
    } else if (what == "next" || what == "previous") {
        loadAnotherLesson(what == "next" ? "next" : "pre");
    }
}

void FifthJpView::closeEndPanel() {
    playOverGroup->setVisible(false);
    setControlsEnabled(true);
}

void FifthJpView::loadAnotherLesson(const std::string& direction) {
    topMask->setVisible(true);
    popUpProgress->setProgressLength(0);
    popUpProgress->setVisible(true);
    DownLoad& loader = assetLoad();
    loader.isFristDown = true;
    downLoadListeners_.clear();
    downLoadListeners_.push_back(loader.listen("loadProgress", [this](tk::Event&) {
        popUpProgress->setProgressLength(assetLoad().downLoadRate);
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

void FifthJpView::lessonLoaded() {
    cleanAll();
    topMask->setVisible(false);
    popUpProgress->setVisible(false);
    DownLoad& loader = assetLoad();
    start(loader.imageUrlArray, loader.mp3UrlArray);
}

void FifthJpView::lessonFailed() {
    // The notice replaces the pop-up: its close button would show beside the notice.
    popUpProgress->setVisible(false);
    netGroup->setVisible(true);
}

void FifthJpView::popUpClosed() {
    topMask->setVisible(false);
    popUpProgress->setVisible(false);
    goBackEvent(nullptr);
    if (navigator() != nullptr && navigator()->top() == this) {
        navigator()->pop();
    }
}

void FifthJpView::netPressed() {
    netGroup->setVisible(false);
    goBackEvent(nullptr);
    if (navigator() != nullptr && navigator()->top() == this) {
        navigator()->pop();
    }
}
