#pragma once

#include <string>

#include "app/views/ThreeStep/IphoneView/CustomItem/Video/VideoPlayback.h"
#include "toolkit/Node.h"
#include "toolkit/Subscription.h"
#include "toolkit/Value.h"

namespace tk {
class BusyIndicator;
class Rect;
class VideoSurface;
}  // namespace tk

// A display component that streams one video from the media server, fits it into its area,
// plays its sound through the sound output and reports the video's measures. "ncWrong" when the
// connection or the stream fails (closed by then).
class VideoCustomUi : public tk::Node {
public:
    static constexpr const char* VIDEO_WIDTH = "videoWidth";
    static constexpr const char* VIDEO_HEIGHT = "videoHeight";
    static constexpr const char* VIDEO_ALL_TIME = "videoAllTime";
    static constexpr const char* VIDEO_TIME = "videoTime";
    static constexpr const char* VIDEO_PLAY_RATE = "videoPlayRate";
    static constexpr const char* VIDEO_X = "videoX";
    static constexpr const char* VIDEO_Y = "videoY";
    static constexpr double kStallCheckMs = 1000;

    explicit VideoCustomUi(std::string name = "videoUi");

    std::string redUrl;
    const std::string& videoUrl() const { return videoUrl_; }

    // Plays the stream of that name; while a connection is open only the name changes.
    virtual void startPlayVideo(const std::string& name);
    // Stops and closes everything.
    virtual void cleanVideo();
    // A measure of the shown video by key; 0 without metadata and for an unknown key.
    double getVideoMessage(const std::string& key) const;
    // Showing the component starts the stall check.
    void setVisible(bool v) override;

    const tk::Value& videoMessage() const { return nc_.videoMessage(); }
    tk::BusyIndicator* busy() const { return busy_; }
    tk::VideoSurface* video() const { return video_; }
    bool connected() const { return nc_.open(); }

protected:
    void onResize() override { layout(); }
    // Lays the component out in its area; subclasses add their parts.
    virtual void layout();
    virtual void metaDataArrived() {}
    // The frame the video is fitted into.
    virtual bool turned() const { return false; }
    virtual double backgroundAlpha() const { return 0.8; }
    void closeStream();
    double frameWidth() const;
    double frameHeight() const;

    double vx_ = 0, vy_ = 0, vw_ = 0, vh_ = 0;

private:
    void failed();
    void stallCheck();

    std::string videoUrl_;
    tk::Rect* back_ = nullptr;
    tk::VideoSurface* video_ = nullptr;
    tk::BusyIndicator* busy_ = nullptr;
    // The stream, its metadata and its sound.
    VideoPlayback nc_;
    double lastSecondUint = 0;
    tk::Subscription time;
};
