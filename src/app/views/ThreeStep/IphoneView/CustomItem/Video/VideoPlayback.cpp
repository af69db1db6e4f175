#include "app/views/ThreeStep/IphoneView/CustomItem/Video/VideoPlayback.h"

#include <algorithm>
#include <cmath>

#include "device/SampleOutput.h"
#include "device/Services.h"
#include "toolkit/ObjectData.h"

VideoPlayback::VideoPlayback(Listener listener) : listener_(std::move(listener)) {}

VideoPlayback::~VideoPlayback() {
    close();
}

bool VideoPlayback::usableDuration(double seconds) {
    return std::isfinite(seconds) && seconds > 0 && seconds < kLongestVideo;
}

void VideoPlayback::play(const std::string& url, const std::string& name) {
    name_ = name;
    if (stream_) {
        return;
    }
    auto* rtmp = device::Services::current().rtmp;
    if (rtmp == nullptr) {
        return;
    }
    stream_ = rtmp->createStream();
    stream_->setOnStatus([this](const std::string& code) { connectionStatus(code); });
    stream_->connect(url);
}

void VideoPlayback::connectionStatus(const std::string& code) {
    if (code == "NetConnection.Connect.Success") {
        if (playing_) {
            return;
        }
        playing_ = true;
        if (listener_.connected) {
            listener_.connected();
        }
        if (videoMessage_.isNull()) {
            stream_->setOnMetaData(
                [this](const std::map<std::string, double>& m) { takeMetaData(m); });
        }
        stream_->setOnFrame([this](std::shared_ptr<const device::VideoFrame> frame) {
            if (listener_.frame) {
                listener_.frame(std::move(frame));
            }
        });
        stream_->play(name_);
        return;
    }
    if (code == "NetStream.Play.Start") {
        startSound();
        return;
    }
    if (code == "NetStream.Play.Stop") {
        // Said when the last data is sent, which may be seconds before it has played.
        ended_ = true;
        return;
    }
    if (code.rfind("NetConnection.", 0) == 0 || code == "NetStream.Play.StreamNotFound" ||
        code == "NetStream.Play.Failed") {
        // The owner may go while told: a copy is called, and nothing here is touched after.
        auto failed = listener_.failed;
        if (failed) {
            failed();
        }
        return;
    }
    if (code == "NetStream.Seek.Notify" || code == "NetStream.Seek.Failed" ||
        code == "NetStream.Seek.InvalidTime") {
        if (listener_.seekAnswered) {
            listener_.seekAnswered();
        }
    }
}

void VideoPlayback::playFrom(double seconds) {
    ended_ = false;
    stream_->pause();
    stream_->resume();
    stream_->seek(seconds);
}

void VideoPlayback::close() {
    stopSound();
    if (stream_) {
        stream_->setOnStatus(nullptr);
        stream_->setOnMetaData(nullptr);
        stream_->setOnFrame(nullptr);
        stream_->close();
        stream_.reset();
    }
    playing_ = false;
    ended_ = false;
}

void VideoPlayback::startSound() {
    auto* output = device::Services::current().sampleOutput;
    if (output == nullptr || output->running()) {
        return;
    }
    // The output never runs dry: silence while muted, while nothing is decoded yet and after the
    // end.
    soundStarted_ = output->start(
        [this](float* interleaved, std::size_t frames) {
            const std::size_t got =
                stream_ && !muted_ ? stream_->readSound(interleaved, frames) : 0;
            std::fill(interleaved + got * 2, interleaved + frames * 2, 0.0f);
            return frames;
        },
        nullptr);
}

void VideoPlayback::stopSound() {
    if (soundStarted_) {
        soundStarted_ = false;
        if (auto* output = device::Services::current().sampleOutput) {
            output->stop();
        }
    }
}

void VideoPlayback::takeMetaData(const std::map<std::string, double>& metaData) {
    auto message = tk::Value::object();
    for (const char* field : {"duration", "width", "height"}) {
        if (auto it = metaData.find(field); it != metaData.end() && std::isfinite(it->second)) {
            if (std::string(field) != "duration" || usableDuration(it->second)) {
                message.asObject()->set(field, tk::Value(it->second));
            }
        }
    }
    videoMessage_ = message;
    if (listener_.metaData) {
        listener_.metaData();
    }
}

double VideoPlayback::duration() const {
    const double d = videoMessage_.get("duration").number(0);
    return usableDuration(d) ? d : 0;
}

VideoPlayback::Fit VideoPlayback::fit(double W, double H, bool whole) const {
    auto cut = [whole](double v) { return whole ? std::trunc(v) : v; };
    const double mw = cut(videoMessage_.get("width").number(0));
    const double mh = cut(videoMessage_.get("height").number(0));
    Fit f;
    if (mw <= 0 || mh <= 0 || W <= 0 || H <= 0) {
        // No shape to keep: the whole area.
        f.w = cut(W);
        f.h = cut(H);
    } else if (W / H > mw / mh) {
        f.h = cut(H);
        f.w = cut(H / mh * mw);
    } else {
        f.w = cut(W);
        f.h = cut(W / mw * mh);
    }
    f.x = cut((W - f.w) / 2);
    f.y = cut((H - f.h) / 2);
    return f;
}
