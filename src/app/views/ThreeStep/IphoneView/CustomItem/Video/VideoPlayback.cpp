/*
 * Runs one streamed video from connection to close. Status codes drive it: a successful connection
 * asks for the stream, and the stream's start opens the sound output. The output pulls sound
 * through pullSound(), which notes in spans_ which stream time went out at which frame;
 * heardTime() reads that back as the clock for pacer_. Arriving pictures go into the pacer, and
 * look() passes on the one due and sets a timer for the next look. A seek empties both the pacer
 * and the spans, since their times belong to the old place.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/Video/VideoPlayback.h"

#include <algorithm>
#include <cmath>

#include "device/SampleOutput.h"
#include "device/Services.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Scheduler.h"

namespace {

// Sound frames in a second, used to turn the output's milliseconds into frames and frames into
// stream seconds.
constexpr double kRate = 44100;

}  // namespace

VideoPlayback::VideoPlayback(Listener listener) : listener_(std::move(listener)) {}

VideoPlayback::~VideoPlayback() {
    close();
}

bool VideoPlayback::usableDuration(double seconds) {
    return std::isfinite(seconds) && seconds > 0 && seconds < kLongestVideo;
}

void VideoPlayback::play(const std::string& url, const std::string& name) {
    // Stored even while a connection is open: the name is read only once the connection succeeds,
    // so a later call can still change it until then.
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
        // A repeated success must not ask for the stream twice.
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
        stream_->setOnFrame(
            [this](std::shared_ptr<const device::VideoFrame> frame) { arrived(std::move(frame)); });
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
    pause();
    resume();
    // The seek comes last, so that it also drops the timer that resume() may have set.
    seek(seconds);
}

void VideoPlayback::pause() {
    if (!stream_) {
        return;
    }
    stream_->pause();
    pacer_.pause(tk::Scheduler::current().now());
    nextLook_.reset();
}

void VideoPlayback::resume() {
    if (!stream_) {
        return;
    }
    stream_->resume();
    pacer_.resume(tk::Scheduler::current().now());
    look();
}

void VideoPlayback::seek(double seconds) {
    if (!stream_) {
        return;
    }
    stream_->seek(seconds);
    // What was heard and shown so far is of another place in the stream.
    pacer_.restart();
    spans_.clear();
    nextLook_.reset();
}

double VideoPlayback::time() const {
    if (!stream_) {
        return 0;
    }
    return pacer_.waiting() ? pacer_.shownTime() : stream_->time();
}

void VideoPlayback::arrived(std::shared_ptr<const device::VideoFrame> frame) {
    pacer_.add(std::move(frame));
    look();
}

// Runs on each arrival, on resume and from its own timer. The old timer goes first, so that one
// look at most is pending.
void VideoPlayback::look() {
    nextLook_.reset();
    auto& scheduler = tk::Scheduler::current();
    const double now = scheduler.now();
    if (auto frame = pacer_.take(now, heardTime(), soundComing())) {
        if (listener_.frame) {
            listener_.frame(std::move(frame));
        }
    }
    const double next = pacer_.nextLookMs(now);
    // The listener may have closed the playback just above; without a stream no timer is set.
    if (next >= 0 && stream_) {
        nextLook_ = scheduler.setTimeout(next, [this] { look(); });
    }
}

bool VideoPlayback::soundComing() const {
    return sound_ != 0 && !muted_ && stream_ && stream_->hasSound();
}

double VideoPlayback::heardTime() {
    auto* output = device::Services::current().sampleOutput;
    if (output == nullptr || sound_ == 0 || spans_.empty()) {
        return -1;
    }
    const double ms = output->playedMs(sound_);
    if (ms <= 0) {
        return -1;
    }
    const double at = ms * kRate / 1000;
    // Spans already played through are dropped, but one stays, so that the clock can stand at its
    // end.
    while (spans_.size() > 1 && spans_[1].at <= at) {
        spans_.pop_front();
    }
    const SoundSpan& span = spans_.front();
    if (at <= span.at) {
        return -1;
    }
    // Past its end the output plays silence: the clock stands at the last sound heard.
    return span.time + std::min(at - span.at, span.frames) / kRate;
}

std::size_t VideoPlayback::pullSound(float* interleaved, std::size_t frames) {
    double time = -1;
    const std::size_t got = stream_ && !muted_ ? stream_->readSound(interleaved, frames, time) : 0;
    if (got > 0 && time >= 0) {
        const double n = static_cast<double>(got);
        // A block extends the last span only if no silence was given in between and its time
        // follows on within a millisecond. A span from time 1.0 with 4410 frames ends at 1.1, so a
        // block at 1.1004 joins it, while one at 1.2 starts a new span.
        if (!spans_.empty() && spans_.back().at + spans_.back().frames == soundGiven_ &&
            std::abs(spans_.back().time + spans_.back().frames / kRate - time) < 1e-3) {
            spans_.back().frames += n;
        } else {
            spans_.push_back({soundGiven_, n, time});
        }
    }
    // The output never runs dry: silence while muted, while nothing is decoded yet and after the
    // end.
    std::fill(interleaved + got * 2, interleaved + frames * 2, 0.0f);
    // Silence counts too, because the output's played position covers all it was given.
    soundGiven_ += static_cast<double>(frames);
    return frames;
}

void VideoPlayback::close() {
    nextLook_.reset();
    pacer_.restart();
    stopSound();
    if (stream_) {
        // The callbacks are taken off before closing, so nothing the stream reports from then on
        // reaches this object.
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
    if (output == nullptr || output->running(sound_)) {
        return;
    }
    // Frame positions count from the start of each output, so the old spans and count mean nothing
    // to a new one.
    spans_.clear();
    soundGiven_ = 0;
    sound_ = output->start(
        [this](float* interleaved, std::size_t frames) { return pullSound(interleaved, frames); },
        nullptr);
}

void VideoPlayback::stopSound() {
    if (sound_ != 0) {
        if (auto* output = device::Services::current().sampleOutput) {
            output->stop(sound_);
        }
        sound_ = 0;
    }
    spans_.clear();
}

void VideoPlayback::takeMetaData(const std::map<std::string, double>& metaData) {
    auto message = tk::Value::object();
    for (const char* field : {"duration", "width", "height"}) {
        // Infinite and NaN values are left out, and a field left out reads as 0 in duration() and
        // fit().
        if (auto it = metaData.find(field); it != metaData.end() && std::isfinite(it->second)) {
            if (std::string(field) != "duration" || usableDuration(it->second)) {
                message.asObject()->set(field, tk::Value(it->second));
            }
        }
    }
    // Stored before the listener is told, since it reads the metadata from videoMessage().
    videoMessage_ = message;
    if (listener_.metaData) {
        listener_.metaData();
    }
}

double VideoPlayback::duration() const {
    const double d = videoMessage_.get("duration").number(0);
    // Checked again here, as setVideoMessage() accepts a message without looking at it.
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
        // The area is wider than the video: full height, with bars left and right.
        f.h = cut(H);
        f.w = cut(H / mh * mw);
    } else {
        // A 1920 x 1080 video in 400 x 300 takes the full width and a height of 400 / 1920 * 1080
        // = 225. It then stands 37.5 from the top, or 37 when `whole` is set.
        f.w = cut(W);
        f.h = cut(W / mw * mh);
    }
    f.x = cut((W - f.w) / 2);
    f.y = cut((H - f.h) / 2);
    return f;
}
