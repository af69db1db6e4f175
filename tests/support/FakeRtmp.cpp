/*
 * Runs scripted RTMP conversations. The service and its streams share one State with the scripts,
 * reply delay, call log and live streams, so a stream keeps working after the service object is
 * gone. A request is logged and its reply scheduled through later(), which feeds emitStatus() and
 * emitMetaData(); a test may also call those directly. The connection comes up when the success
 * status is delivered, not when connect() is called, so a play() made before that gets no reply.
 */
#include "support/FakeRtmp.h"

#include <algorithm>
#include <sstream>

#include "toolkit/Scheduler.h"

struct FakeRtmp::State {
    struct Play {
        std::vector<std::string> codes;
        MetaData metaData;
    };
    std::map<std::string, std::vector<std::string>> connects;
    std::map<std::string, Play> plays;
    Play unknownPlay{{"NetStream.Play.StreamNotFound"}, {}};
    double delayMs = 0;
    std::vector<std::string> calls;
    // Not owned: a stream adds itself on construction and removes itself on destruction, so a
    // pointer taken from here is good only while that stream lives.
    std::vector<Stream*> streams;
};

FakeRtmp::FakeRtmp() : state_(std::make_shared<State>()) {}

FakeRtmp::~FakeRtmp() = default;

std::unique_ptr<device::RtmpStream> FakeRtmp::createStream() {
    return std::make_unique<Stream>(state_);
}

void FakeRtmp::scriptConnect(const std::string& url, std::vector<std::string> codes) {
    state_->connects[url] = std::move(codes);
}

void FakeRtmp::scriptPlay(const std::string& name, std::vector<std::string> codes,
                          MetaData metaData) {
    state_->plays[name] = {std::move(codes), std::move(metaData)};
}

void FakeRtmp::scriptUnknownPlay(std::vector<std::string> codes, MetaData metaData) {
    state_->unknownPlay = {std::move(codes), std::move(metaData)};
}

void FakeRtmp::setReplyDelay(double ms) {
    // Read when a reply is scheduled, so replies already on their way keep the earlier delay.
    state_->delayMs = ms;
}

const std::vector<std::string>& FakeRtmp::calls() const {
    return state_->calls;
}

void FakeRtmp::clearCalls() {
    state_->calls.clear();
}

std::vector<FakeRtmp::Stream*> FakeRtmp::streams() const {
    return state_->streams;
}

FakeRtmp::Stream* FakeRtmp::last() const {
    return state_->streams.empty() ? nullptr : state_->streams.back();
}

FakeRtmp::Stream::Stream(std::shared_ptr<State> state)
    : state_(std::move(state)), alive_(std::make_shared<bool>(true)) {
    state_->streams.push_back(this);
}

FakeRtmp::Stream::~Stream() {
    std::erase(state_->streams, this);
}

void FakeRtmp::Stream::setOnStatus(std::function<void(const std::string&)> onStatus) {
    onStatus_ = std::move(onStatus);
}

void FakeRtmp::Stream::setOnMetaData(std::function<void(const MetaData&)> cb) {
    onMetaData_ = std::move(cb);
}

void FakeRtmp::Stream::setOnFrame(
    std::function<void(std::shared_ptr<const device::VideoFrame>)> onFrame) {
    onFrame_ = std::move(onFrame);
}

void FakeRtmp::Stream::connect(const std::string& url) {
    log("connect " + url);
    url_ = url;
    closed_ = false;
    auto it = state_->connects.find(url);
    later(it == state_->connects.end() ? std::vector<std::string>{"NetConnection.Connect.Success"}
                                       : it->second);
}

void FakeRtmp::Stream::play(const std::string& streamName) {
    log("play " + streamName);
    name_ = streamName;
    // Like a server, say nothing to a play on a connection that is not up.
    if (!connected_) {
        return;
    }
    auto it = state_->plays.find(streamName);
    const State::Play& script = it == state_->plays.end() ? state_->unknownPlay : it->second;
    // The script is copied into the reply, so scripting the name again later does not alter an
    // answer already on its way.
    later(script.codes, script.metaData);
}

void FakeRtmp::Stream::pause() {
    log("pause");
    if (running_) {
        // time() depends on running_, so the position must be taken before the flag is cleared;
        // the other way round it would return the old base_.
        base_ = time();
        running_ = false;
    }
    later({"NetStream.Pause.Notify"});
}

void FakeRtmp::Stream::resume() {
    log("resume");
    // The clock restarts only after a Play.Start on a live connection, and counts on from the
    // base_ that pause() saved. The notification is sent either way.
    if (connected_ && playStarted_ && !running_) {
        runningSince_ = tk::Scheduler::current().now();
        running_ = true;
    }
    later({"NetStream.Unpause.Notify"});
}

void FakeRtmp::Stream::seek(double seconds) {
    std::ostringstream call;
    call << "seek " << seconds;
    log(call.str());
    setTime(seconds);
    later({"NetStream.Seek.Notify"});
}

double FakeRtmp::Stream::time() const {
    if (!running_) {
        return std::min(base_, end_);
    }
    // The scheduler counts milliseconds, the stream seconds: with base_ 2 and 1500 ms elapsed the
    // time is 3.5, or 3 if the data ends at 3.
    return std::min(end_, base_ + (tk::Scheduler::current().now() - runningSince_) / 1000.0);
}

std::size_t FakeRtmp::Stream::readSound(float* interleaved, std::size_t frames, double& at) {
    // Samples are interleaved stereo, so a frame takes two floats. `at` receives the time of the
    // first frame returned, and soundAt_ then moves on: 4410 frames advance it by 0.1 s.
    const std::size_t n = std::min(frames, sound_.size() / 2);
    at = soundAt_;
    soundAt_ += static_cast<double>(n) / 44100;
    std::copy_n(sound_.begin(), n * 2, interleaved);
    sound_.erase(sound_.begin(), sound_.begin() + static_cast<std::ptrdiff_t>(n * 2));
    return n;
}

void FakeRtmp::Stream::close() {
    log("close");
    base_ = time();
    running_ = false;
    connected_ = false;
    playStarted_ = false;
    closed_ = true;
    // Replies on their way are dropped.
    alive_ = std::make_shared<bool>(true);
}

void FakeRtmp::Stream::emitStatus(const std::string& code) {
    // State changes come before the callback, so a listener that asks connected() or running()
    // sees the result of this code. Any NetConnection code other than success takes the connection
    // down.
    if (code == "NetConnection.Connect.Success") {
        connected_ = true;
    } else if (code.rfind("NetConnection.", 0) == 0) {
        connected_ = false;
        // A repeated Play.Start while running is passed on but does not restart the clock.
        running_ = false;
    } else if (code == "NetStream.Play.Start" && !running_) {
        runningSince_ = tk::Scheduler::current().now();
        running_ = true;
        playStarted_ = true;
    } else if (code == "NetStream.Play.StreamNotFound" || code == "NetStream.Play.Failed") {
        running_ = false;
    }
    // The listener may replace the callback or destroy the stream, so a copy is called and no
    // member is touched afterwards.
    auto onStatus = onStatus_;
    if (onStatus) {
        onStatus(code);
    }
}

void FakeRtmp::Stream::emitMetaData(const MetaData& metaData) {
    auto onMetaData = onMetaData_;
    if (onMetaData) {
        onMetaData(metaData);
    }
}

void FakeRtmp::Stream::emitFrame(int width, int height, std::uint32_t rgba, double time) {
    auto frame = std::make_shared<device::VideoFrame>();
    frame->time = time;
    frame->width = width;
    frame->height = height;
    // Four bytes per pixel, red first: the default 0x808080ff becomes 80 80 80 ff. Widening each
    // factor first keeps the product out of int arithmetic.
    frame->rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (std::size_t i = 0; i < frame->rgba.size(); i += 4) {
        frame->rgba[i] = static_cast<std::uint8_t>(rgba >> 24);
        frame->rgba[i + 1] = static_cast<std::uint8_t>(rgba >> 16);
        frame->rgba[i + 2] = static_cast<std::uint8_t>(rgba >> 8);
        frame->rgba[i + 3] = static_cast<std::uint8_t>(rgba);
    }
    auto onFrame = onFrame_;
    if (onFrame) {
        onFrame(std::move(frame));
    }
}

void FakeRtmp::Stream::setTime(double seconds) {
    base_ = seconds;
    // Moving past the end pushes the end along, since time() would otherwise cap the new position.
    // Restarting runningSince_ keeps time elapsed before the jump from being added to it.
    end_ = std::max(end_, seconds);
    runningSince_ = tk::Scheduler::current().now();
}

void FakeRtmp::Stream::later(std::vector<std::string> codes, MetaData metaData) {
    std::weak_ptr<bool> alive = alive_;
    // All codes of a reply are delivered in one task, in order, with the metadata last. The codes
    // live in the task, not in the stream, so the loop can still check the token after a listener
    // has destroyed the stream.
    tk::Scheduler::current().callAfter(
        state_->delayMs, [this, alive, codes = std::move(codes), metaData = std::move(metaData)] {
            // Each reply may close or destroy the stream: check before every one.
            for (const auto& code : codes) {
                if (!alive.lock()) {
                    return;
                }
                emitStatus(code);
            }
            if (!metaData.empty() && alive.lock()) {
                emitMetaData(metaData);
            }
        });
}

void FakeRtmp::Stream::log(const std::string& call) {
    state_->calls.push_back(call);
}
