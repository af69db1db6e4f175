/*
 * Plays one streamed video full screen, with controls laid over the picture. The stream reports
 * through the callbacks given to nc, while a timer polls the playback time and from it drives the
 * time text, the slider, the busy indicator and the detection of the end. Play and pause go
 * through setIsStop(), which updates the controls first and the stream last; seeking goes through
 * the slider's drag handlers. layoutVideo() may place the picture several times, but its layout
 * becomes final once the display has turned to landscape. Leaving closes the stream, turns the
 * display back and then pops the screen.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/GrammarView/ownVedio.h"

#include <algorithm>
#include <cmath>

#include "app/Config.h"
#include "app/views/ControlAdvertise/CustomAdEvent.h"
#include "app/views/ControlAdvertise/CustomAdvertise.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/GrammarView/Skin/CustomButton.h"
#include "device/Orientation.h"
#include "device/Services.h"
#include "toolkit/BusyIndicator.h"
#include "toolkit/Label.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"
#include "toolkit/ScreenStack.h"
#include "toolkit/Slider.h"
#include "toolkit/Stage.h"
#include "toolkit/Store.h"
#include "toolkit/VideoSurface.h"

namespace {

// A control bar's share of the screen height: a height of 750 gives bars of 99. It is also their
// least height once the picture is fitted.
constexpr double kBarShare = 0.132;

// Can be null, so code that is not itself run by the service checks the result first.
device::Orientation* orientation() {
    return device::Services::current().orientation;
}

// When false, turnToLandscape() does nothing, isHasTurn_ stays false and leave() pops without
// waiting for a turn.
bool canTurn() {
    auto* o = orientation();
    return o != nullptr && o->supportsChanges();
}

// The banner's height while one shows.
double bannerHeight() {
    // An advertisement that exists but is not showing takes no room.
    auto* ad = CustomAdvertise::instanceOrNull();
    return ad != nullptr && ad->adShow ? ad->adHeight : 0;
}

}  // namespace

tk::ScreenClass ownVedio::screenClass() {
    return tk::ScreenClass::of<ownVedio>(kClassName);
}

// The callbacks use nodes made in build(). No stream is opened before loadVideo(), which runs at
// the end of build() or from activate().
ownVedio::ownVedio()
    : tk::Screen(kClassName),
      nc({.connected = [this] { connected(); },
          .frame = [this](std::shared_ptr<const device::VideoFrame> f) { showFrame(std::move(f)); },
          .metaData = [this] { metaDataArrived(); },
          // Nothing to show, nothing retried.
          .failed = [this] { leave(); },
          .seekAnswered =
              [this] {
                  // Counts only while a slider seek is pending; applyStatusToStream() also seeks
                  // when it resumes, and that needs no settling.
                  if (isSlideEnd_) {
                      seekSettled();
                  }
              }}) {}

ownVedio::~ownVedio() {
    // Gone while waiting for a turn (the application closing): nothing reports to it any more.
    if (auto* o = orientation(); o != nullptr && listensToTurns_) {
        // The handler captures this screen and must not outlive it. The flag keeps the destructor
        // from clearing a handler this screen did not set.
        o->setOnChange(nullptr);
    }
}

std::string ownVedio::twoDigits(long value) {
    return (value <= 9 ? "0" : "") + std::to_string(value);
}

void ownVedio::build() {
    // Fully transparent: the video lies beneath the controls.
    clickRect_ = add<tk::Node>("clickRect");
    clickRect_->setMouseEnabled(true);
    // The press toggles and the release starts the countdown. With the controls shown, a press
    // hides them and the release starts nothing; with them hidden, a press shows them and the
    // release gives them kHideMs.
    clickRect_->addEventListener("mouseDown", [this](tk::Event&) {
        canSee = !canSee.get();
        stopMessageTime();
    });
    clickRect_->addEventListener("mouseUp", [this](tk::Event&) {
        // Never cleared again: until the first release here, a hide timer started elsewhere runs
        // out without hiding the controls.
        hideArmed_ = true;
        if (canSee.get()) {
            startMessageTime();
        }
    });
    buildTopBar();
    buildBottomBar();
    buildPausePanel();
    busyLoading_ = add<tk::BusyIndicator>("busyLoading");
    // Must follow the builders, since the bound handlers use the widgets they made.
    bindLooks();
    messageHeight = kBarShare * height();
    layout();

    // Known from an earlier visit: the slider and the length are ready before the stream.
    tk::Value stored = Config::per->get(streamName() + "Message");
    if (stored.asObject()) {
        // Has to come before loadVideo(), which checks for metadata to decide whether the first
        // picture triggers the layout.
        nc.setVideoMessage(stored);
        prepareSlider();
        loadVideo();
    }
}

void ownVedio::buildTopBar() {
    topRect_ = add<tk::Node>("topRect");
    topRect_->setMouseEnabled(true);
    topBack_ = topRect_->add<tk::Rect>("topBack");
    topBack_->setMouseEnabled(false);
    backBtn_ = topRect_->add<tk::Picture>("backBtn", "Asset/back.png");
    backBtn_->setScaleMode(tk::ScaleMode::Letterbox);
    backBtn_->addEventListener("mouseDown", [this](tk::Event& e) { goBackEvent(&e); });
    title_ = topRect_->add<tk::Label>("videoTitle", Config::className);
    title_->setColor(0xFFFFFF);
    title_->setVerticalAlign(tk::VerticalAlign::Middle);
    title_->setMouseEnabled(false);
}

void ownVedio::buildBottomBar() {
    bottomRect_ = add<tk::Node>("bottomRect");
    bottomRect_->setMouseEnabled(true);
    bottomBack_ = bottomRect_->add<tk::Rect>("bottomBack");
    bottomBack_->setMouseEnabled(false);
    videoContolBtn_ = bottomRect_->add<Skin::CustomButton>("videoContolBtn");
    videoContolBtn_->addEventListener("click", [this](tk::Event&) { controlTapped(); });
    videoSlider_ = bottomRect_->add<tk::Slider>("videoSlider");
    videoSlider_->addEventListener("mouseDown", [this](tk::Event&) { sliderDragStart(); });
    // During a drag only the time text follows; the stream is moved when the drag ends.
    videoSlider_->addEventListener("change",
                                   [this](tk::Event&) { showTime(videoSlider_->value()); });
    videoSlider_->addEventListener("changeEnd", [this](tk::Event&) { sliderDragEnd(); });
    videoTimeMessage_ = bottomRect_->add<tk::Label>("videoTimeMessage");
    videoTimeMessage_->setColor(0xFFFFFF);
    videoTimeMessage_->setVerticalAlign(tk::VerticalAlign::Middle);
    videoTimeMessage_->setMouseEnabled(false);
}

void ownVedio::buildPausePanel() {
    adBackGroup_ = add<tk::Node>("adBackGroup");
    auto* adBack = adBackGroup_->add<tk::Picture>("adBack", "Asset/GrammarAsset/adBack.png");
    adBack->setScaleMode(tk::ScaleMode::Letterbox);
    adBack->setMouseEnabled(false);
    adBackGroup_->setVisible(false);
    // It says a tap plays on.
    adBackGroup_->setMouseEnabled(true);
    adBackGroup_->addEventListener("click", [this](tk::Event&) {
        // controlTapped() toggles, so without this check a click arriving while the video plays
        // would pause it.
        if (videoContolBtn_->status() == 0) {
            controlTapped();
        }
    });
}

// The observable fields drive what shows.
void ownVedio::bindLooks() {
    bindings_.push_back(canSee.bind([this](const bool& shown) {
        topRect_->setVisible(shown);
        bottomRect_->setVisible(shown);
    }));
    bindings_.push_back(loadingFlag.bind([this](const bool& on) { busyLoading_->setVisible(on); }));
    bindings_.push_back(rectBackColor.bind([this](const std::uint32_t& c) {
        topBack_->setFillColor(c);
        bottomBack_->setFillColor(c);
    }));
    bindings_.push_back(rectBackAlpha.bind([this](const double& a) {
        topBack_->setFillAlpha(a);
        bottomBack_->setFillAlpha(a);
    }));
    auto timeText = [this](const std::string&) {
        // A change of any part rebuilds the whole text, such as "01:05 / 03:20".
        videoTimeMessage_->setText(videoMining.get() + ":" + videoSeconding.get() + " / " +
                                   videoMin.get() + ":" + videoSecond.get());
    };
    for (auto* part : {&videoMining, &videoSeconding, &videoMin, &videoSecond}) {
        bindings_.push_back(part->bind(timeText));
    }
    bindings_.push_back(
        videoValueing.bind([this](const unsigned& v) { videoSlider_->setValue(v); }));
    // This is how layoutVideo() resizes the bars: it sets messageHeight and does not call layout()
    // itself.
    bindings_.push_back(messageHeight.bind([this](const double&) { layout(); }));
}

void ownVedio::onResize() {
    // A resize can come before build() has made the nodes.
    if (topRect_ != nullptr) {
        layout();
    }
}

void ownVedio::layout() {
    const double W = width(), H = height();
    const double bar = messageHeight.get();
    // Once the layout is final, the tap area matches the picture and must not be stretched back
    // over the screen.
    if (!isSizeChange_) {
        clickRect_->setSize(W, H);
    }
    topRect_->setSize(W, bar);
    topBack_->setSize(W, bar);
    bottomRect_->move(0, H - bar);
    bottomRect_->setSize(W, bar);
    bottomBack_->setSize(W, bar);
    const double button = bar * 0.7;
    backBtn_->move(bar * 0.2, (bar - button) / 2);
    backBtn_->setSize(button, button);
    title_->move(bar * 0.3 + button, 0);
    title_->setSize(std::max(0.0, W - 2 * button), bar);
    title_->setFontSize(std::max(1.0, bar * 0.3));
    videoContolBtn_->move(bar * 0.2, (bar - button) / 2);
    videoContolBtn_->setSize(button, button);
    const double timeWidth = W * 0.22;
    // With W = 1000 and bar = 100 the button is 70 wide, the slider runs from 110 to 740 and the
    // time text starts at 780.
    videoSlider_->move(bar * 0.4 + button, bar * 0.35);
    videoSlider_->setSize(std::max(0.0, W - timeWidth - button - bar * 0.8), bar * 0.3);
    videoTimeMessage_->move(W - timeWidth, 0);
    videoTimeMessage_->setSize(timeWidth, bar);
    videoTimeMessage_->setFontSize(std::max(1.0, bar * 0.28));
    const double busy = std::min(W, H) * 0.12;
    busyLoading_->move((W - busy) / 2, (H - busy) / 2);
    busyLoading_->setSize(busy, busy);
    adBackGroup_->setSize(W * 0.5, H * 0.5);
    adBackGroup_->move(W * 0.25, H * 0.25);
    adBackGroup_->childByName("adBack")->setSize(W * 0.5, H * 0.5);
    // The picture fills the screen until layoutVideo() has given it a size of its own, which makes
    // w nonzero.
    if (video_ != nullptr && !isSizeChange_ && w == 0) {
        video_->setSize(W, H);
    }
}

// The first activation starts everything. A later one only revives the tick timer if it has
// stopped, and not while leaving.
void ownVedio::activate() {
    if (!isFristActive) {
        if (!time.active() && !leaving_) {
            startTime();
        }
        return;
    }
    startTime();
    // With stored metadata, build() has already started the stream.
    if (nc.videoMessage().isNull()) {
        loadVideo();
    }
    turnToLandscape();
    isFristActive = false;
}

void ownVedio::startTime() {
    time = stage()->scheduler().setTimer(kTickMs, 0, [this](int) { tick(); });
}

void ownVedio::prepareSlider() {
    const double d = nc.duration();
    if (d <= 0) {
        return;  // unknown length: no range, no total
    }
    // Stays 0 while the length is unknown, which switches off the slider's end test in
    // applyStatusToStream().
    slideMaxNum = d;
    videoSlider_->setRange(0, d);
    // Fractions are cut off: 125.4 seconds gives "02" and "05".
    videoMin = twoDigits(static_cast<long>(d / 60));
    videoSecond = twoDigits(static_cast<long>(std::fmod(d, 60)));
}

void ownVedio::showTime(double seconds) {
    const long whole = static_cast<long>(seconds);
    videoMining = twoDigits(static_cast<long>(seconds / 60));
    videoSeconding = twoDigits(whole % 60);
}

void ownVedio::loadVideo() {
    if (nc.open() || leaving_) {
        return;
    }
    // tick() clears this once the playback time moves on or the video is paused.
    loadingFlag = true;
    // Desktops have no hardware surface: a plain video object, laid out on its first picture
    // when the metadata is known already.
    waitFirstFrame_ = !nc.videoMessage().isNull();
    nc.play(Config::red5Server, streamName());
}

void ownVedio::connected() {
    // The surface is made once, however often this is called. The node tree owns it, and child
    // index 0 puts it beneath the controls.
    if (video_ == nullptr) {
        video_ = static_cast<tk::VideoSurface*>(
            addChildAt(std::make_unique<tk::VideoSurface>("video"), 0));
        video_->setMouseEnabled(false);
        video_->setSize(width(), height());
    }
}

void ownVedio::showFrame(std::shared_ptr<const device::VideoFrame> frame) {
    if (video_ == nullptr) {
        return;
    }
    video_->setFrame(std::move(frame));
    // With metadata known beforehand, the first picture starts the layout without waiting for the
    // stream's own metadata.
    if (waitFirstFrame_) {
        waitFirstFrame_ = false;
        layoutVideo();
    }
}

void ownVedio::onMetaData(const std::map<std::string, double>& metaData) {
    nc.takeMetaData(metaData);
}

void ownVedio::metaDataArrived() {
    // Without a length a later visit asks the stream again rather than keep an unknown one.
    if (nc.duration() > 0) {
        // build() reads the same key on a later visit, so the two must stay alike.
        Config::per->set(streamName() + "Message", nc.videoMessage());
        Config::per->save();
    }
    prepareSlider();
    layoutVideo();
}

void ownVedio::layoutVideo() {
    if (video_ == nullptr || nc.videoMessage().isNull() || isSizeChange_) {
        return;
    }
    waitFirstFrame_ = false;
    const double H = height();
    const auto place = nc.fit(width(), H, true);
    w = static_cast<int>(place.w);
    h = static_cast<int>(place.h);
    vx = static_cast<int>(place.x);
    vy = static_cast<int>(place.y);
    video_->move(vx, vy);
    video_->setSize(w, h);
    // Before the turn the placing is provisional: isSizeChange_ stays false, so a later call can
    // place the picture again.
    if (!isHasTurn_) {
        return;
    }
    // Set first: the bars' new height lays the controls out again, the tap area aside.
    isSizeChange_ = true;
    clickRect_->move(vx, vy);
    clickRect_->setSize(w, h);
    // The bars fill the margin above and below the picture if it is large enough. With H = 400, a
    // margin of 60 gives bars of 60, while one of 20 gives 52.8.
    messageHeight = vy / H >= kBarShare ? vy : kBarShare * H;
    // Without a margin the bars lie over the picture, so they become half transparent.
    if (vy == 0) {
        rectBackAlpha = 0.5;
        rectBackColor = 0x49525B;
    }
}

void ownVedio::turnToLandscape() {
    if (!canTurn()) {
        return;
    }
    auto* o = orientation();
    o->keepAwake(true);
    listensToTurns_ = true;
    // Registered before the request below, so that a turn reported at once is not missed.
    o->setOnChange([this](device::ScreenOrientation) {
        listensToTurns_ = false;
        orientation()->setOnChange(nullptr);
        // The navigator needs its landscape size before isHasTurn_ lets layoutVideo() make the
        // layout final.
        fitLandscape();
        isHasTurn_ = true;
        layoutVideo();
        auto* ad = CustomAdvertise::instanceOrNull();
        if (ad != nullptr) {
            ad->setAdPosition("bottom");
            // A banner already showing was counted by fitLandscape(); one that arrives later takes
            // its height from the navigator then.
            if (!ad->adShow) {
                adReceive_ = ad->listen(CustomAdEvent::AD_RECEIVE, [this](tk::Event&) {
                    fitLandscape();
                    layoutVideo();
                });
            }
        }
    });
    o->request(device::ScreenOrientation::Landscape);
}

void ownVedio::fitLandscape() {
    // Works whichever way round the configured size is: 375 by 667 with a banner of 50 gives 667
    // by 325.
    const double longSide = std::max(Config::screenWidth, Config::screenHeight);
    const double shortSide = std::min(Config::screenWidth, Config::screenHeight);
    navigator()->setSize(longSide, shortSide - bannerHeight());
}

void ownVedio::tick() {
    if (!nc.playing() || video_ == nullptr || nc.videoMessage().isNull()) {
        return;
    }
    const double t = nc.time();
    const double d = nc.duration();
    // Later ticks at the end come here again; setIsStop() ignores the repeat, and the controls
    // stay up because the hide timer is stopped.
    if (d > 0 && t >= d) {
        setIsStop(true);
        stopMessageTime();
        showTime(t);
        return;
    }
    // Must come before the comparisons below, because a paused time stands still and would pass
    // for a stall.
    if (videoContolBtn_->status() == 0) {
        loadingFlag = false;
        return;
    }
    // Takes two ticks at the same time: if a 60 second video runs out at 58.7, the first tick
    // there shows 58.7 and the next one ends it.
    if (nc.ended() && t == lastSecondUint) {
        // All the server sent has played, short of the length (or without one): the end.
        playedOut_ = true;
        loadingFlag = false;
        setIsStop(true);
        stopMessageTime();
        showTime(t);
        return;
    }
    if (t == lastSecondUint) {
        loadingFlag = true;  // the stream stalls
    } else {
        loadingFlag = false;
        showTime(t);
    }
    lastSecondUint = t;
    // While a seek is pending the slider stays where it was dropped, whatever time the stream
    // still reports.
    if (!isSlideEnd_) {
        videoValueing = static_cast<unsigned>(std::max(0.0, t));
    }
}

// Repeated calls change nothing. The button's status is set before applyStatusToStream(), which
// reads it. When pausing, the callers stop the hide timer themselves.
void ownVedio::setIsStop(bool stop) {
    if (stop == isStop_) {
        return;
    }
    isStop_ = stop;
    nc.setMuted(stop);
    if (stop) {
        canSee = true;
        videoContolBtn_->setStatus(0);
        adBackGroup_->setVisible(true);
    } else {
        startMessageTime();
        adBackGroup_->setVisible(false);
        videoContolBtn_->setStatus(1);
    }
    if (!isSlideEnd_) {
        applyStatusToStream();
    }
}

void ownVedio::applyStatusToStream() {
    if (!nc.playing()) {
        return;
    }
    if (videoContolBtn_->status() == 0) {
        nc.pause();
        return;
    }
    const double t = nc.time();
    const double d = nc.duration();
    // Any one sign is enough: the stream ran out early, its time reached the length, or the slider
    // stands at its maximum.
    const bool atEnd = playedOut_ || (d > 0 && t >= d) ||
                       (slideMaxNum.get() > 0 && videoSlider_->value() >= slideMaxNum.get());
    if (atEnd) {
        // Start over.
        playedOut_ = false;
        nc.playFrom(0);
        videoValueing = 0;
        videoSlider_->setValue(0);
        lastSecondUint = 0;
    } else {
        // The server restarts an unpaused stream from its last start: put it back where it was.
        nc.resume();
        nc.seek(t);
    }
}

void ownVedio::controlTapped() {
    if (videoContolBtn_->status() == 0) {
        setIsStop(false);
        startMessageTime();
    } else {
        setIsStop(true);
        stopMessageTime();
    }
}

void ownVedio::startMessageTime() {
    messageTime = stage()->scheduler().setTimer(kHideMs, 0, [this](int) {
        if (hideArmed_) {
            canSee = false;
        }
    });
}

void ownVedio::stopMessageTime() {
    messageTime.reset();
}

void ownVedio::sliderDragStart() {
    // A running tick would pull the slider away from the finger, and the hide timer would take the
    // bar away during the drag.
    time.reset();
    stopMessageTime();
}

void ownVedio::sliderDragEnd() {
    // Set first: until seekSettled(), tick() leaves the slider alone and setIsStop() leaves the
    // stream alone.
    isSlideEnd_ = true;
    startMessageTime();
    if (!nc.playing()) {
        return;
    }
    if (isStop_) {
        setIsStop(false);  // the stream is not touched while isSlideEnd is set
    }
    // The server plays again from there, to the end.
    playedOut_ = false;
    nc.playFrom(videoSlider_->value());
    // If the time has not moved past this point by the next tick, tick() shows the stream as
    // loading.
    lastSecondUint = videoSlider_->value();
    startTime();
    // Should the server never answer, the slider follows the stream again all the same.
    seekWait_ = stage()->scheduler().setTimeout(kSeekWaitMs, [this] { seekSettled(); });
}

// Runs on the server's answer or on the timeout, whichever is first; the reset cancels the wait.
void ownVedio::seekSettled() {
    isSlideEnd_ = false;
    seekWait_.reset();
}

void ownVedio::goBackEvent(tk::Event*) {
    leave();
}

void ownVedio::leave() {
    if (leaving_) {
        return;  // once
    }
    leaving_ = true;
    adReceive_.reset();
    waitFirstFrame_ = false;
    auto* o = orientation();
    if (o != nullptr) {
        o->keepAwake(false);
    }
    nc.close();
    if (video_ != nullptr) {
        video_->clear();
        // Taken out of the tree now but handed to the stage for later deletion, as leave() can run
        // inside an event or stream callback.
        if (auto* s = stage()) {
            s->deferDelete(removeChild(video_));
        } else {
            removeChild(video_);
        }
        // From here on showFrame() and tick() return early.
        video_ = nullptr;
    }
    time.reset();
    messageTime.reset();
    seekWait_.reset();
    setVisible(false);
    // No completed turn to undo, so the screen pops at once. Portrait is still requested, since a
    // landscape request may be waiting unanswered.
    if (!isHasTurn_ || o == nullptr) {
        if (o != nullptr) {
            listensToTurns_ = false;
            o->setOnChange(nullptr);
            o->request(device::ScreenOrientation::Portrait);
        }
        popSelf();
        return;
    }
    isHasTurn_ = false;
    listensToTurns_ = true;
    o->setOnChange([this](device::ScreenOrientation) { turnedBack(false); });
    o->request(device::ScreenOrientation::Portrait);
    // A display that never reports the turn does not keep the player up.
    turnBackWait_ = stage()->scheduler().setTimeout(kTurnBackWaitMs, [this] { turnedBack(true); });
}

void ownVedio::turnedBack(bool timedOut) {
    // Another report during the delay before the pop must not start it over.
    if (popDelay_.active()) {
        return;
    }
    turnBackWait_.reset();
    if (auto* o = orientation()) {
        listensToTurns_ = false;
        o->setOnChange(nullptr);
    }
    const double longSide = std::max(Config::screenWidth, Config::screenHeight);
    const double shortSide = std::min(Config::screenWidth, Config::screenHeight);
    navigator()->setSize(shortSide, longSide - bannerHeight());
    if (auto* ad = CustomAdvertise::instanceOrNull()) {
        ad->setAdPosition("bottom");
    }
    // After a timeout the wait has already been long enough; after a real turn the pop follows
    // kPopDelayMs later.
    if (timedOut) {
        popSelf();
        return;
    }
    popDelay_ = stage()->scheduler().setTimeout(kPopDelayMs, [this] { popSelf(); });
}

void ownVedio::popSelf() {
    // pop() takes the top screen, so without this check a different screen could be removed.
    if (navigator() != nullptr && navigator()->top() == this) {
        navigator()->pop();
    }
}
