/*
 * Streams one named video through `nc_`, which hands each frame to the video surface and triggers
 * a new layout once the metadata is in. Until then the picture has no size and the measures read
 * 0. While a stream plays, a repeating timer compares the playback position with the previous
 * check to decide whether the busy indicator shows. Closing and failing share one path, which
 * resets this state before the host hears of it.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/VideoCustomUi.h"

#include <algorithm>

#include "toolkit/BusyIndicator.h"
#include "toolkit/Rect.h"
#include "toolkit/Stage.h"
#include "toolkit/VideoSurface.h"

VideoCustomUi::VideoCustomUi(std::string name)
    : tk::Node(std::move(name)),
      nc_({.frame =
               [this](std::shared_ptr<const device::VideoFrame> f) {
                   video_->setFrame(std::move(f));
               },
           .metaData =
               [this] {
                   metaDataArrived();
                   layout();
               },
           .failed = [this] { failed(); }}) {
    setMouseEnabled(true);
    back_ = add<tk::Rect>("videoBack", 0x000000);
    back_->setMouseEnabled(false);
    video_ = add<tk::VideoSurface>("video");
    video_->setMouseEnabled(false);
    busy_ = add<tk::BusyIndicator>("busy");
    busy_->color = 0xFFFFFF;
}

void VideoCustomUi::startPlayVideo(const std::string& name) {
    videoUrl_ = name;
    nc_.play(redUrl, name);
}

void VideoCustomUi::setVisible(bool v) {
    tk::Node::setVisible(v);
    // The timer comes from the stage, so showing the component while it is off the stage starts
    // none. Hiding leaves it running; closeStream ends it.
    if (v && !time.active() && stage() != nullptr) {
        time = stage()->scheduler().setTimer(kStallCheckMs, 0, [this](int) { stallCheck(); });
    }
}

// A stream that is not there or cannot play ends the overlay like a failed connection.
void VideoCustomUi::failed() {
    // A "videoClose" listener may destroy this component, so the token is taken first and checked
    // before members are used again.
    auto life = lifeToken();
    cleanVideo();
    if (!life.expired()) {
        dispatchEvent("ncWrong");
    }
}

// Unless turned, the frame is upright whatever the area's shape: 1024 by 768 gives a width of 768
// and a height of 1024.
double VideoCustomUi::frameWidth() const {
    return turned() ? width() : std::min(width(), height());
}

double VideoCustomUi::frameHeight() const {
    return turned() ? height() : std::max(width(), height());
}

void VideoCustomUi::layout() {
    const double W = frameWidth(), H = frameHeight();
    const double busySize = std::min(W, H) * 0.12;
    busy_->move((W - busySize) / 2, (H - busySize) / 2);
    busy_->setSize(busySize, busySize);
    back_->setSize(W, H);
    back_->setFillAlpha(backgroundAlpha());
    vx_ = vy_ = vw_ = vh_ = 0;
    if (!nc_.videoMessage().isNull()) {
        const auto place = nc_.fit(W, H, false);
        vx_ = place.x;
        vy_ = place.y;
        vw_ = place.w;
        vh_ = place.h;
    }
    video_->move(vx_, vy_);
    video_->setSize(vw_, vh_);
}

// Width, height and position are those of the fitted picture from the last layout, not the
// stream's own.
double VideoCustomUi::getVideoMessage(const std::string& key) const {
    if (nc_.videoMessage().isNull()) {
        return 0;
    }
    const double d = nc_.duration();
    const double t = nc_.time();
    if (key == VIDEO_WIDTH) {
        return vw_;
    }
    if (key == VIDEO_HEIGHT) {
        return vh_;
    }
    if (key == VIDEO_ALL_TIME) {
        return d;
    }
    if (key == VIDEO_TIME) {
        return t;
    }
    if (key == VIDEO_PLAY_RATE) {
        // Unknown length: no progress; past the end: full.
        return d > 0 ? std::clamp(t / d, 0.0, 1.0) : 0;
    }
    if (key == VIDEO_X) {
        return vx_;
    }
    if (key == VIDEO_Y) {
        return vy_;
    }
    return 0;
}

void VideoCustomUi::stallCheck() {
    if (!nc_.playing() || nc_.videoMessage().isNull()) {
        return;
    }
    const double t = nc_.time();
    const double d = nc_.duration();
    if (nc_.ended() && t == lastSecondUint) {
        // What the server sent has played: the end, whatever the length said.
        busy_->setVisible(false);
    } else if (d <= 0 || t < d) {
        // An unknown length has no end to stop the check at.
        busy_->setVisible(t == lastSecondUint);
    }
    lastSecondUint = t;
}

void VideoCustomUi::closeStream() {
    video_->clear();
    nc_.close();
    time.reset();
    lastSecondUint = 0;
    busy_->setVisible(true);
    nc_.setVideoMessage(tk::Value());
    vx_ = vy_ = vw_ = vh_ = 0;
}

void VideoCustomUi::cleanVideo() {
    // Closing drops the metadata, so the layout after it shrinks the picture to nothing.
    closeStream();
    layout();
    setVisible(false);
    dispatchEvent("videoClose");
}
