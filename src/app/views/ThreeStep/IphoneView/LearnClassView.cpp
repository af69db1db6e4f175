#include "app/views/ThreeStep/IphoneView/LearnClassView.h"

#include <algorithm>
#include <optional>

#include "app/Config.h"
#include "app/Palette.h"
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
#include "device/PrivateStorage.h"
#include "device/Services.h"
#include "device/SoundService.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Picture.h"
#include "toolkit/PointerEvent.h"
#include "toolkit/Rect.h"
#include "toolkit/Scheduler.h"
#include "toolkit/Store.h"

namespace {

// A favourite's position packs the line into the last two digits.
constexpr unsigned kLinesPerSlide = 100;

// Pictures of the end panel and the network panel, at their own sizes.
constexpr double kEndCardWidth = 600;
constexpr double kEndCardHeight = 460;
constexpr double kNetWidth = 480;
constexpr double kNetHeight = 320;
constexpr double kAdWidth = 600;
constexpr double kAdHeight = 84;

// The local file behind an "app-storage:/" address, or nothing.
std::optional<std::string> localFileOf(const std::string& address) {
    auto relative = device::PrivateStorage::relativePathOf(address);
    device::PrivateStorage* storage = device::Services::current().storage;
    if (!relative || storage == nullptr) {
        return std::nullopt;
    }
    return storage->localPath(*relative);
}

// Measures are those of a 750 x 1334 phone, grown for larger screens.
double uiScale(double width) {
    return std::clamp(std::min(width / 750.0, Config::screenHeight / 1334.0), 1.0, 1.6);
}

}  // namespace

LearnClassView::LearnClassView(std::string name) : tk::Node(std::move(name)) {
    pictureSize();

    background = add<tk::Rect>("background", 0xFFFFFF);
    background->setMouseEnabled(false);

    movePictureGroup = add<customMovePicture>("movePictureGroup");
    progressGroup = add<ProgressGroup>("progressGroup");
    controlBtn = add<ContolButtonView>("controlBtn");
    subGroup = add<SubGroup>("subGroup");
    controlSub = add<ChangeSubGroup>("controlSub");
    controlSub->setVisible(false);

    // The end panel covers the whole step, so nothing under it takes a touch while it shows.
    playOverGroup = add<tk::Node>("playOverGroup");
    endBackdrop_ = playOverGroup->add<tk::Rect>("endBackdrop", 0x000000);
    endBackdrop_->setFillAlpha(0.45);
    endCard_ = playOverGroup->add<tk::Node>("endCard");
    endPicture_ = endCard_->add<tk::Picture>("endPicture", "Asset/learnClassAsset/endBack.png");
    endPicture_->setScaleMode(tk::ScaleMode::Letterbox);
    endTitle_ = endCard_->add<tk::Label>("endTitle", "本课学完啦！");
    endTitle_->setColor(0x3A4A57);
    endTitle_->setBold(true);
    endHint_ = endCard_->add<tk::Label>("endHint");
    endHint_->setColor(palette::kSubtleText);
    for (tk::Label* label : {endTitle_, endHint_}) {
        label->setAlign(tk::TextAlign::Center);
        label->setVerticalAlign(tk::VerticalAlign::Middle);
        label->setMouseEnabled(false);
    }
    auto hint = [this](const bool&) {
        endHint_->setText(Config::hasNext.get()  ? "再听一遍，或者继续下一课"
                          : Config::hasPre.get() ? "再听一遍，或者回到上一课"
                                                 : "再听一遍，巩固一下");
    };
    endHintNext_ = Config::hasNext.bind(hint);
    endHintPre_ = Config::hasPre.bind(hint);
    endControlBtn = endCard_->add<EndControlButtonGroup>("endControlBtn");
    endClose = endCard_->add<tk::Picture>("closeBtn", "Asset/close.png");
    endClose->setScaleMode(tk::ScaleMode::Letterbox);
    adPng = playOverGroup->add<tk::Picture>("adPng", "Asset/learnClassAsset/adPng.png");
    adPng->setScaleMode(tk::ScaleMode::Letterbox);
    adPng->setVisible(false);
    playOverGroup->setVisible(false);

    messageGroup = add<MoreClassMessage>("messageGroup");
    messageGroup->hasSubBtn = true;
    messageGroup->setVisible(false);

    // Takes every touch on the step while it shows.
    topMask = add<tk::Rect>("topMask", 0x000000);
    topMask->setFillAlpha(0.4);
    topMask->setVisible(false);

    popUpProgress = add<PopUpGroup>();
    popUpProgress->setVisible(false);

    netGroup = add<tk::Node>("netGroup");
    netGroup->setMouseEnabled(true);
    // It comes up over the download pop-up, which must not show around its edges.
    netBack_ = netGroup->add<tk::Rect>("netBack", 0x000000);
    netBack_->setFillAlpha(0.4);
    netBack_->setMouseEnabled(false);
    netPicture_ = netGroup->add<tk::Picture>("netPicture", "Asset/netError.png");
    netPicture_->setScaleMode(tk::ScaleMode::Letterbox);
    netPicture_->setMouseEnabled(false);
    netGroup->setVisible(false);

    videoUi = add<ExtendVideoCustomUi>();
    videoUi->redUrl = Config::slideVideoUrl;

    movePictureGroup->addEventListener(
        "swipe", [this](tk::Event& e) { swiped(static_cast<tk::SwipeEvent&>(e).offsetX); });
    movePictureGroup->addEventListener(CustomEvent::MOVE_END, [this](tk::Event& e) {
        slideSettled(static_cast<CustomEvent&>(e));
    });
    controlBtn->addEventListener(CustomEvent::CONTROL_PLAY, [this](tk::Event& e) {
        control(static_cast<CustomEvent&>(e).controlWhat);
    });
    controlSub->addEventListener(CustomEvent::CHANGE_SUB, [this](tk::Event& e) {
        subtitleMode(static_cast<CustomEvent&>(e).showSubNum);
    });
    subGroup->addEventListener(CustomEvent::SUB_ITEM_CLICK, [this](tk::Event& e) {
        subtitleTapped(static_cast<CustomEvent&>(e).subItemNum);
    });
    endControlBtn->addEventListener(CustomEvent::END_CONTROL_PLAY, [this](tk::Event& e) {
        endControl(static_cast<CustomEvent&>(e).endControlWhat);
    });
    endClose->addEventListener("click", [this](tk::Event&) { closeEndPanel(); });
    messageGroup->addEventListener("stopOutMp3", [this](tk::Event&) {
        setStopBoolean(true);
        stopMp3();
    });
    popUpProgress->addEventListener("closePopUp", [this](tk::Event&) { popUpClosed(); });
    netGroup->addEventListener("mouseDown", [this](tk::Event&) { netPressed(); });

    setSize(750, 1000);
}

LearnClassView::~LearnClassView() {
    // The sound and the timers go with their owners; the downloader outlives the step.
    stopMp3();
}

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
    Config::pictureHeight = height;
    Config::pictureWidth = width;
}

void LearnClassView::onResize() {
    layout();
}

void LearnClassView::layout() {
    const double w = width(), h = height();
    const double s = uiScale(w);
    background->setSize(w, h);
    placeVideoUi();

    const double pictureWidth = std::min(w, Config::pictureWidth.get().value_or(w));
    const double pictureHeight =
        std::min(h * 0.6, Config::pictureHeight.get().value_or(pictureWidth * 3 / 4));
    const double top = 20 * s;
    movePictureGroup->move((w - pictureWidth) / 2, top);
    movePictureGroup->setSize(pictureWidth, pictureHeight);
    movePictureGroup->moveWidth = pictureWidth;

    progressGroup->move(movePictureGroup->x(), top + pictureHeight);
    progressGroup->setSize(pictureWidth, 8 * s);

    const double rowWidth = std::min(w, std::max(pictureWidth, 750 * s));
    const double rowX = (w - rowWidth) / 2;
    const double controlTop = progressGroup->y() + progressGroup->height() + 10 * s;
    const double controlHeight = 120 * s;
    controlBtn->move(rowX, controlTop);
    controlBtn->setSize(rowWidth, controlHeight);

    const double listTop = controlTop + controlHeight + 6 * s;
    subGroup->move(rowX, listTop);
    subGroup->setSize(rowWidth, std::max(0.0, h - listTop));

    // The chooser opens above the subtitle button (the fourth of five places), over the foot of
    // the picture: over the subtitles it would cut their lines in half. It stays inside the
    // picture, which is narrower than the button row on most screens.
    const double inset = 10 * s;
    const double pictureLeft = movePictureGroup->x();
    const double chooserWidth =
        std::min({rowWidth * 0.9, 420 * s, std::max(0.0, pictureWidth - 2 * inset)});
    const double chooserHeight = 116 * s;
    const double place = rowWidth / 5;
    const double chooserX = std::clamp(
        rowX + place * 3.5 - chooserWidth / 2, pictureLeft + inset,
        std::max(pictureLeft + inset, pictureLeft + pictureWidth - chooserWidth - inset));
    controlSub->move(chooserX, std::max(0.0, progressGroup->y() - chooserHeight - 6 * s));
    controlSub->setSize(chooserWidth, chooserHeight);

    playOverGroup->setSize(w, h);
    endBackdrop_->setSize(w, h);
    const double cardWidth = std::min(w * 0.86, kEndCardWidth * s);
    const double cardHeight = cardWidth * kEndCardHeight / kEndCardWidth;
    endCard_->move((w - cardWidth) / 2, std::max(0.0, (h - cardHeight) / 2 - 40 * s));
    endCard_->setSize(cardWidth, cardHeight);
    endPicture_->setSize(cardWidth, cardHeight);
    // In the card picture's white band, above the buttons.
    endTitle_->move(0, cardHeight * 0.45);
    endTitle_->setSize(cardWidth, cardHeight * 0.13);
    endTitle_->setFontSize(cardWidth * 44 / kEndCardWidth);
    endHint_->move(0, cardHeight * 0.58);
    endHint_->setSize(cardWidth, cardHeight * 0.09);
    endHint_->setFontSize(cardWidth * 26 / kEndCardWidth);
    // The buttons take the empty lower part of the card's picture.
    endControlBtn->move(cardWidth * 0.04, cardHeight * 0.68);
    endControlBtn->setSize(cardWidth * 0.92, cardHeight * 0.28);
    const double closeSize = 64 * s;
    endClose->move(cardWidth - closeSize - 12 * s, 12 * s);
    endClose->setSize(closeSize, closeSize);
    const double adWidth = std::min(w * 0.86, kAdWidth * s);
    adPng->move((w - adWidth) / 2, endCard_->y() + cardHeight + 30 * s);
    adPng->setSize(adWidth, adWidth * kAdHeight / kAdWidth);

    messageGroup->setSize(w, h);
    topMask->setSize(w, h);

    const double popUpWidth = std::min(w * 0.8, 640.0 * s);
    const double popUpHeight = popUpWidth * 0.5;
    popUpProgress->move((w - popUpWidth) / 2, (h - popUpHeight) / 2);
    popUpProgress->setSize(popUpWidth, popUpHeight);

    netGroup->setSize(w, h);
    netBack_->setSize(w, h);
    const double netWidth = std::min(w * 0.8, kNetWidth * s);
    const double netHeight = netWidth * kNetHeight / kNetWidth;
    netPicture_->move((w - netWidth) / 2, (h - netHeight) / 2);
    netPicture_->setSize(netWidth, netHeight);
}

// --- Lesson data ---

tk::Value LearnClassView::slideLines(unsigned slide) const {
    return msArray_ ? msArray_->at(slide) : tk::Value();
}

std::size_t LearnClassView::lineCount(unsigned slide) const {
    auto lines = slideLines(slide).asList();
    return lines ? lines->size() : 0;
}

bool LearnClassView::linesAfter(unsigned slide) const {
    for (std::size_t s = slide + 1; s < allLength_; ++s) {
        if (lineCount(static_cast<unsigned>(s)) > 0) {
            return true;
        }
    }
    return false;
}

bool LearnClassView::linesBefore(unsigned slide) const {
    for (unsigned s = 0; s < slide && s < allLength_; ++s) {
        if (lineCount(s) > 0) {
            return true;
        }
    }
    return false;
}

tk::Value LearnClassView::currentLine() const {
    return slideLines(progressNum_).at(playDialogueNum_);
}

void LearnClassView::showHeart() {
    controlBtn->isCollect = currentLine().get("hasAdd").boolean();
}

void LearnClassView::setStopBoolean(bool paused) {
    stopBoolean_ = paused;
    controlBtn->isStop = paused;
}

void LearnClassView::setCover(bool covered) {
    topMask->setVisible(covered);
    isCovered = covered;
}

void LearnClassView::showSlideSubtitles() {
    subGroup->setAc(slideLines(progressNum_), subNum_);
    subGroup->setPlay(static_cast<int>(playDialogueNum_));
}

// --- Start and release ---

void LearnClassView::start(std::shared_ptr<tk::ListData> pvArray,
                           std::shared_ptr<tk::ListData> msArray) {
    adPng->setVisible(false);
    pvArray_ = pvArray ? std::move(pvArray) : tk::Value::list().asList();
    msArray_ = msArray ? std::move(msArray) : tk::Value::list().asList();

    DownLoad& loader = assetLoad();
    messageGroup->setSubMessageArray({loader.key, loader.allSub});

    pictureArray_.clear();
    for (const tk::Value& slide : *pvArray_) {
        pictureArray_.push_back(slide.get("picture").text());
    }
    movePictureGroup->cleanAll();
    movePictureGroup->setImageAc(pictureArray_);
    allLength_ = pvArray_->size();

    stopMp3();
    progressNum_ = 0;
    Config::hasVideo = !pvArray_->at(0).get("video").text().empty();
    playDialogueNum_ = 0;
    setStopBoolean(false);
    controlBtn->setEnabled(true);
    showHeart();
    progressGroup->setProgress(allLength_ > 0 ? 1.0 / static_cast<double>(allLength_) : 0);
    subGroup->setAc(slideLines(0), subNum_);
    subGroup->setPlay(0);

    delayPlayNum_ = tk::Scheduler::current().setTimeout(kStartDelay, [this] {
        delayPlayNum_ = tk::Subscription();
        playCurrent();
    });
}

void LearnClassView::openVideo() {
    placeVideoUi();
    videoUi->setVisible(true);
    videoCloseListener_ = videoUi->listen("videoClose", [this](tk::Event&) { videoClosed(); });
    videoUi->startPlayVideo(pvArray_->at(progressNum_).get("video").text());
}

void LearnClassView::videoClosed() {
    videoCloseListener_.reset();
    setStopBoolean(false);
    playCurrent();
}

void LearnClassView::placeVideoUi() {
    if (videoUi == nullptr || videoUi->isHasTurn()) {
        return;
    }
    videoUi->move(onStage() ? -stageX() : 0, onStage() ? -stageY() : 0);
    videoUi->setSize(std::min(Config::screenWidth, Config::screenHeight),
                     std::max(Config::screenWidth, Config::screenHeight));
}

void LearnClassView::cleanAll() {
    // Leaving with the video up closes it; the step does not play on.
    videoCloseListener_.reset();
    if (videoUi != nullptr && videoUi->visible()) {
        videoUi->cleanVideo();
    }
    stopMp3();
    messageGroup->setIsStop(true);
    movePictureGroup->cleanAll();
    pictureArray_.clear();
    subGroup->clean();
    setStopBoolean(false);
    playOverGroup->setVisible(false);
    if (!downLoadListeners_.empty()) {
        // A load of another lesson that this step asked for is abandoned.
        stopListeningToDownLoad();
        assetLoad().cleanAll();
    }
    saveFavourites();
    assetLoad().isFristDown = true;
}

void LearnClassView::saveFavourites() {
    if (Config::per && Config::likeAc) {
        Config::per->set("likeAc", tk::Value(Config::likeAc));
        Config::per->save();
    }
}

// --- Sound ---

void LearnClassView::stopMp3() {
    clearTime_.reset();
    delayPlayNum_.reset();
    lineSound_.stop();
}

void LearnClassView::playCurrent() {
    showHeart();
    if (stopBoolean_) {
        return;
    }
    lineSound_.stop();
    if (lineCount(progressNum_) == 0) {
        passEmptySlide();
        return;
    }
    // A line without a file, or one that fails to load, stays current and silent until the user
    // acts.
    if (std::optional<std::string> file = localFileOf(currentLine().get("mp3").text())) {
        lineSound_.start(
            *file, [] {}, [this] { lineEnded(); });
    }
}

void LearnClassView::lineEnded() {
    tk::Scheduler& scheduler = tk::Scheduler::current();
    if (isLoop_) {
        clearTime_ = scheduler.setTimeout(kLineGap, [this] {
            clearTime_ = tk::Subscription();
            playCurrent();
        });
        return;
    }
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

// --- Lines and slides ---

void LearnClassView::goToLine(unsigned n) {
    if (n == 0) {
        playDialogueNum_ = 0;
        return;
    }
    if (n < lineCount(progressNum_)) {
        playDialogueNum_ = n;
        subGroup->setPlay(static_cast<int>(n));
        playCurrent();
        return;
    }
    // Past the slide's last line: the next slide's first line comes when the carousel settles.
    askForSlide(progressNum_ + 1);
    playDialogueNum_ = 0;
}

void LearnClassView::passEmptySlide() {
    // Nothing to play here: on in the way the learner was going, to the next slide with lines, or
    // to the end of the lesson as after its last line. A wait like any other, so a stop cancels it.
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

void LearnClassView::askForSlide(unsigned slide) {
    forward_ = slide >= progressNum_;
    if (slide > progressNum_) {
        movePictureGroup->goToX("next");
    } else if (slide < progressNum_) {
        movePictureGroup->goToX("previous");
    }
}

void LearnClassView::slideSettled(const CustomEvent& event) {
    progressNum_ = event.localPlayNum;
    progressGroup->setProgress(event.localPlayRate);
    showSlideSubtitles();
    Config::hasVideo = !pvArray_->at(progressNum_).get("video").text().empty();
    if (!stopBoolean_) {
        playCurrent();
    } else {
        showHeart();
    }
}

void LearnClassView::endLesson() {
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
    subGroup->clean();
    if (adShow()) {
        adPng->setVisible(true);
    }
    playOverGroup->setVisible(true);
    controlBtn->setEnabled(false);
}

// --- The user's actions ---

void LearnClassView::swiped(int offset) {
    if (offset == -1) {
        if (progressNum_ + 1 < allLength_) {
            stopMp3();
            askForSlide(progressNum_ + 1);
            goToLine(0);
        } else {
            stopMp3();
            endLesson();
        }
    } else if (offset == 1 && progressNum_ > 0) {
        stopMp3();
        askForSlide(progressNum_ - 1);
        goToLine(0);
    }
}

void LearnClassView::control(const std::string& what) {
    if (what == "play") {
        stopMp3();
        setStopBoolean(false);
        playCurrent();
    } else if (what == "pause") {
        // Both waits go, and a line still loading never starts.
        stopMp3();
        setStopBoolean(true);
    } else if (what == "loop") {
        isLoop_ = !isLoop_;
        if (isLoop_) {
            stopMp3();
            playCurrent();
        }
    } else if (what == "subBtn") {
        controlSub->setVisible(!controlSub->visible());
    } else if (what == "video") {
        setStopBoolean(true);
        stopMp3();
        if (isCanNet()) {
            openVideo();
            return;
        }
        isClickVideo_ = true;
        setCover(true);
        netGroup->setVisible(true);
    } else if (what == "collect") {
        if (!movePictureGroup->isMoving()) {
            collect();
        }
    }
}

void LearnClassView::collect() {
    tk::Value line = currentLine();
    auto entry = line.asObject();
    // A favourite's position cannot name a line past 99.
    if (!entry || playDialogueNum_ >= kLinesPerSlide) {
        return;
    }
    if (!Config::likeAc) {
        Config::likeAc = tk::Value::observableList().asList();
    }
    const std::string lesson = assetLoad().studyName;
    const std::int64_t point =
        static_cast<std::int64_t>(progressNum_) * kLinesPerSlide + playDialogueNum_;
    if (entry->get("hasAdd").boolean()) {
        entry->set("hasAdd", false);
        const auto& items = Config::likeAc->items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].get("studyName").text() == lesson &&
                items[i].get("point").asInt() == point) {
                Config::likeAc->removeAt(i);
                break;
            }
        }
    } else {
        entry->set("hasAdd", true);
        Config::likeAc->push(tk::Value::object({{"mp3", entry->get("mp3")},
                                                {"jSub", entry->get("eSub")},
                                                {"cSub", entry->get("cSub")},
                                                {"studyName", lesson},
                                                {"point", point}}));
    }
    showHeart();
    saveFavourites();
}

void LearnClassView::subtitleTapped(unsigned index) {
    if (movePictureGroup->isMoving() || index >= lineCount(progressNum_)) {
        return;
    }
    if (index == playDialogueNum_) {
        if (!stopBoolean_) {
            stopMp3();
            playCurrent();
        }
        return;
    }
    stopMp3();
    goToLine(index);
    if (index == 0) {
        subGroup->setPlay(0);
        playCurrent();
    }
}

void LearnClassView::subtitleMode(unsigned mode) {
    subNum_ = mode;
    subGroup->setAc(slideLines(progressNum_), subNum_);
}

void LearnClassView::showMessageEvent() {
    popUpProgress->setVisible(false);
    messageGroup->setVisible(!messageGroup->visible());
}

// --- End panel ---

void LearnClassView::endControl(const std::string& what) {
    if (what == "replay") {
        adPng->setVisible(false);
        playOverGroup->setVisible(false);
        controlBtn->setEnabled(true);
        playDialogueNum_ = 0;
        setStopBoolean(false);
        movePictureGroup->reStart();
    } else if (what == "next" || what == "previous") {
        playOverGroup->setVisible(false);
        loadAnotherLesson(what == "next" ? "next" : "pre");
    }
}

void LearnClassView::closeEndPanel() {
    showSlideSubtitles();
    adPng->setVisible(false);
    playOverGroup->setVisible(false);
    controlBtn->setEnabled(true);
}

// --- Another lesson ---

void LearnClassView::loadAnotherLesson(const std::string& direction) {
    setCover(true);
    popUpProgress->setProgressLength(0);
    popUpProgress->setVisible(true);
    subGroup->clean();
    DownLoad& loader = assetLoad();
    loader.isFristDown = true;
    // A stored lesson reports "loadFinish" inside the call: the listeners come first.
    listenToDownLoad();
    if (direction == "loop") {
        loader.loopPlayAll();
    } else {
        loader.startPlay(direction);
    }
}

void LearnClassView::listenToDownLoad() {
    DownLoad& loader = assetLoad();
    downLoadListeners_.clear();
    downLoadListeners_.push_back(loader.listen("loadProgress", [this](tk::Event&) {
        popUpProgress->setProgressLength(assetLoad().downLoadRate);
    }));
    downLoadListeners_.push_back(
        loader.listen("loadFinish", [this](tk::Event&) { lessonLoaded(); }));
    downLoadListeners_.push_back(
        loader.listen("netDisconnect", [this](tk::Event&) { lessonFailed(); }));
}

void LearnClassView::stopListeningToDownLoad() {
    downLoadListeners_.clear();
}

void LearnClassView::lessonLoaded() {
    cleanAll();
    setCover(false);
    popUpProgress->setVisible(false);
    stopListeningToDownLoad();
    DownLoad& loader = assetLoad();
    start(loader.imageUrlArray, loader.mp3UrlArray);
}

void LearnClassView::lessonFailed() {
    // The notice replaces the pop-up: its close button would show beside the notice.
    popUpProgress->setVisible(false);
    netGroup->setVisible(true);
}

void LearnClassView::popUpClosed() {
    setCover(false);
    popUpProgress->setVisible(false);
    cleanAll();
    closeLesson();
}

void LearnClassView::netPressed() {
    if (isClickVideo_) {
        setCover(false);
        netGroup->setVisible(false);
    } else {
        netGroup->setVisible(false);
        cleanAll();
        closeLesson();
    }
    isClickVideo_ = false;
}

void LearnClassView::closeLesson() {
    dispatchEvent(kCloseLesson);
}
