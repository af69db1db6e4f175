#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/VideoCustomUi.h"

#include <algorithm>
#include <cmath>

#include "app/views/ThreeStep/IphoneView/CustomItem/GrammarView/ownVedio.h"
#include "device/SampleOutput.h"
#include "device/Services.h"
#include "toolkit/BusyIndicator.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Rect.h"
#include "toolkit/Stage.h"
#include "toolkit/VideoSurface.h"

VideoCustomUi::VideoCustomUi(std::string name) : tk::Node(std::move(name)) {
    setMouseEnabled(true);
    back_ = add<tk::Rect>("videoBack", 0x000000);
    back_->setMouseEnabled(false);
    video_ = add<tk::VideoSurface>("video");
    video_->setMouseEnabled(false);
    busy_ = add<tk::BusyIndicator>("busy");
    busy_->color = 0xFFFFFF;
}

VideoCustomUi::~VideoCustomUi() {
    stopSound();
    if (nc_) {
        nc_->setOnStatus(nullptr);
        nc_->setOnMetaData(nullptr);
        nc_->setOnFrame(nullptr);
        nc_->close();
    }
}

double VideoCustomUi::duration() const {
    const double d = videoMessage_.get("duration").number(0);
    return ownVedio::usableDuration(d) ? d : 0;
}

void VideoCustomUi::startSound() {
    auto* output = device::Services::current().sampleOutput;
    if (output == nullptr || output->running()) {
        return;
    }
    // Never dry: silence while nothing is decoded yet, and after the end.
    soundStarted_ = output->start(
        [this](float* interleaved, std::size_t frames) {
            const std::size_t got = nc_ ? nc_->readSound(interleaved, frames) : 0;
            std::fill(interleaved + got * 2, interleaved + frames * 2, 0.0f);
            return frames;
        },
        nullptr);
}

void VideoCustomUi::stopSound() {
    if (soundStarted_) {
        soundStarted_ = false;
        if (auto* output = device::Services::current().sampleOutput) {
            output->stop();
        }
    }
}

void VideoCustomUi::startPlayVideo(const std::string& name) {
    videoUrl_ = name;
    if (nc_) {
        return;
    }
    auto* rtmp = device::Services::current().rtmp;
    if (rtmp == nullptr) {
        return;
    }
    nc_ = rtmp->createStream();
    nc_->setOnStatus([this](const std::string& code) { connectionStatus(code); });
    nc_->connect(redUrl);
}

void VideoCustomUi::setVisible(bool v) {
    tk::Node::setVisible(v);
    if (v && !time.active() && stage() != nullptr) {
        time = stage()->scheduler().setTimer(kStallCheckMs, 0, [this](int) { stallCheck(); });
    }
}

void VideoCustomUi::connectionStatus(const std::string& code) {
    if (code == "NetConnection.Connect.Success") {
        if (!hasStream_) {
            hasStream_ = true;
            nc_->setOnMetaData([this](const std::map<std::string, double>& m) { onMetaData(m); });
            nc_->setOnFrame([this](std::shared_ptr<const device::VideoFrame> frame) {
                video_->setFrame(std::move(frame));
            });
            nc_->play(videoUrl_);
        }
        return;
    }
    if (code == "NetStream.Play.Start") {
        startSound();
        return;
    }
    if (code == "NetStream.Play.Stop") {
        streamEnded_ = true;
        return;
    }
    // A stream that is not there or cannot play ends the overlay like a failed connection.
    if (code.rfind("NetConnection.", 0) == 0 || code == "NetStream.Play.StreamNotFound" ||
        code == "NetStream.Play.Failed") {
        auto life = lifeToken();
        cleanVideo();
        if (!life.expired()) {
            dispatchEvent("ncWrong");
        }
    }
}

void VideoCustomUi::onMetaData(const std::map<std::string, double>& meta) {
    auto message = tk::Value::object();
    for (const char* field : {"duration", "width", "height"}) {
        if (auto it = meta.find(field); it != meta.end() && std::isfinite(it->second)) {
            if (std::string(field) != "duration" || ownVedio::usableDuration(it->second)) {
                message.asObject()->set(field, tk::Value(it->second));
            }
        }
    }
    videoMessage_ = message;
    metaDataArrived();
    layout();
}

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
    if (!videoMessage_.isNull()) {
        const double mw = videoMessage_.get("width").number(0);
        const double mh = videoMessage_.get("height").number(0);
        if (mw <= 0 || mh <= 0 || H <= 0) {
            // No shape to keep: the whole frame.
            vw_ = W;
            vh_ = H;
        } else if (W / H > mw / mh) {
            vh_ = H;
            vw_ = H / mh * mw;
        } else {
            vw_ = W;
            vh_ = W / mw * mh;
        }
        vx_ = (W - vw_) / 2;
        vy_ = (H - vh_) / 2;
    }
    video_->move(vx_, vy_);
    video_->setSize(vw_, vh_);
}

double VideoCustomUi::getVideoMessage(const std::string& key) const {
    if (videoMessage_.isNull()) {
        return 0;
    }
    const double d = duration();
    const double t = nc_ ? nc_->time() : 0;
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
    if (!hasStream_ || videoMessage_.isNull()) {
        return;
    }
    const double t = nc_->time();
    const double d = duration();
    if (streamEnded_ && t == lastSecondUint) {
        // What the server sent has played: the end, whatever the length said.
        busy_->setVisible(false);
    } else if (d <= 0 || t < d) {
        // An unknown length has no end to stop the check at.
        busy_->setVisible(t == lastSecondUint);
    }
    lastSecondUint = t;
}

void VideoCustomUi::closeStream() {
    stopSound();
    video_->clear();
    if (nc_) {
        nc_->setOnStatus(nullptr);
        nc_->setOnMetaData(nullptr);
        nc_->setOnFrame(nullptr);
        nc_->close();
        nc_.reset();
    }
    hasStream_ = false;
    streamEnded_ = false;
    time.reset();
    lastSecondUint = 0;
    busy_->setVisible(true);
    videoMessage_ = tk::Value();
    vx_ = vy_ = vw_ = vh_ = 0;
}

void VideoCustomUi::cleanVideo() {
    closeStream();
    layout();
    setVisible(false);
    dispatchEvent("videoClose");
}
