#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/BackKeyTarget.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/Video/VideoPlayback.h"
#include "toolkit/Observable.h"
#include "toolkit/Screen.h"
#include "toolkit/Subscription.h"
#include "toolkit/Value.h"

namespace tk {
class BusyIndicator;
class Label;
class Node;
class Picture;
class Rect;
class Slider;
class VideoSurface;
}  // namespace tk

namespace Skin {
class CustomButton;
}

class CustomAdvertise;

// The grammar video player: streams one video by name from the media server, full screen in
// landscape, with two control bars that hide themselves, play/pause, a seek slider and the
// time. Each video's metadata is kept in the store so that a later visit knows its length and
// shape before the stream starts. Every visit pushes a new one; leaving is final.
class ownVedio : public tk::Screen, public BackKeyTarget {
public:
    static constexpr const char* kClassName = "ownVedio";
    static tk::ScreenClass screenClass();

    static constexpr double kTickMs = 1000;
    static constexpr double kHideMs = 4000;
    static constexpr double kPopDelayMs = 800;
    // How long leaving waits for the display to turn back before it pops anyway.
    static constexpr double kTurnBackWaitMs = 1000;
    // How long a seek waits for the server's word before the slider follows the stream again.
    static constexpr double kSeekWaitMs = 5000;

    ownVedio();
    ~ownVedio() override;

    void build() override;
    void activate() override;
    // Always ends with the player popping itself, after the display has turned back.
    void goBackEvent(tk::Event* event = nullptr) override;
    void onMetaData(const std::map<std::string, double>& metaData);

    tk::Observable<bool> loadingFlag{false};
    tk::Observable<bool> canSee{false};
    tk::Observable<double> messageHeight{0};
    tk::Observable<std::uint32_t> rectBackColor{0x9CA2A8};
    tk::Observable<double> rectBackAlpha{1};
    tk::Observable<std::string> videoMining{"00"};
    tk::Observable<std::string> videoSeconding{"00"};
    tk::Observable<std::string> videoMin{"00"};
    tk::Observable<std::string> videoSecond{"00"};
    tk::Observable<unsigned> videoValueing{0};
    tk::Observable<double> slideMaxNum{0};

    const tk::Value& videoMessage() const { return nc.videoMessage(); }
    bool isStop() const { return isStop_; }
    bool isHasTurn() const { return isHasTurn_; }
    bool isSizeChange() const { return isSizeChange_; }
    bool isSlideEnd() const { return isSlideEnd_; }
    bool leaving() const { return leaving_; }
    int videoX() const { return vx; }
    int videoY() const { return vy; }
    int videoW() const { return w; }
    int videoH() const { return h; }
    tk::VideoSurface* video() const { return video_; }
    tk::Slider* videoSlider() const { return videoSlider_; }
    Skin::CustomButton* videoContolBtn() const { return videoContolBtn_; }
    tk::Label* videoTimeMessage() const { return videoTimeMessage_; }
    tk::Node* clickRect() const { return clickRect_; }
    tk::Node* topRect() const { return topRect_; }
    tk::Node* bottomRect() const { return bottomRect_; }
    tk::Node* adBackGroup() const { return adBackGroup_; }
    tk::BusyIndicator* busyLoading() const { return busyLoading_; }

    // Two digits up to 99, more above; "05" for 5.
    static std::string twoDigits(long value);

private:
    std::string streamName() const { return data().text(); }
    void buildTopBar();
    void buildBottomBar();
    void buildPausePanel();
    void bindLooks();
    void connected();
    void showFrame(std::shared_ptr<const device::VideoFrame> frame);
    void metaDataArrived();
    void prepareSlider();
    void showTime(double seconds);
    void loadVideo();
    void layoutVideo();
    void turnToLandscape();
    void fitLandscape();
    void tick();
    void setIsStop(bool stop);
    void applyStatusToStream();
    void controlTapped();
    void startMessageTime();
    void stopMessageTime();
    void startTime();
    void sliderDragStart();
    void sliderDragEnd();
    void seekSettled();
    void leave();
    void turnedBack(bool timedOut);
    void popSelf();
    void layout();
    void onResize() override;

    tk::VideoSurface* video_ = nullptr;
    // The stream, its metadata and its sound; silent while paused.
    VideoPlayback nc;
    bool isStop_ = false;
    bool isFristActive = true;
    bool isHasTurn_ = false;
    bool isSizeChange_ = false;
    bool isSlideEnd_ = false;
    bool leaving_ = false;
    bool hideArmed_ = false;
    bool waitFirstFrame_ = false;
    // The stream played out before its length: play starts over.
    bool playedOut_ = false;
    // The orientation service reports to this screen.
    bool listensToTurns_ = false;
    double lastSecondUint = 0;
    int w = 0, h = 0, vx = 0, vy = 0;

    tk::Subscription time;
    tk::Subscription messageTime;
    tk::Subscription seekWait_;
    tk::Subscription turnBackWait_;
    tk::Subscription popDelay_;
    tk::Subscription adReceive_;

    tk::Node* topRect_ = nullptr;
    tk::Node* bottomRect_ = nullptr;
    tk::Rect* topBack_ = nullptr;
    tk::Rect* bottomBack_ = nullptr;
    tk::Node* clickRect_ = nullptr;
    Skin::CustomButton* videoContolBtn_ = nullptr;
    tk::Slider* videoSlider_ = nullptr;
    tk::Label* videoTimeMessage_ = nullptr;
    tk::Label* title_ = nullptr;
    tk::Picture* backBtn_ = nullptr;
    tk::BusyIndicator* busyLoading_ = nullptr;
    tk::Node* adBackGroup_ = nullptr;
    std::vector<tk::Subscription> bindings_;
};
