#include "desktop/media/AudioOutput.h"

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/stream.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "desktop/media/PulseConnection.h"

namespace desktop {

namespace {

// A voice counts as heard this close to its last frame: the clock is rounded to microseconds.
constexpr double kEndSlackFrames = 2;
// How far ahead of the silent clock voices are pulled, so that an end is known before it is due.
constexpr std::int64_t kSilentLeadFrames = AudioOutput::kSampleRate * 15 / 1000;
// The stream's clock, or the server's timing answers, standing still this long while a voice
// waits for them: the stream is stuck.
constexpr double kStallMs = 1000;
// The feeding period.
constexpr int kMaxTickMs = 10;
// What the stream holds ahead of the ear: room for a busy user-interface thread.
constexpr int kLatencyMs = 150;
// The stream's clock may run this much faster than the steady clock: a little, for drift.
constexpr double kMaxClockRate = 1.02;
constexpr std::size_t kFrameBytes = AudioOutput::kChannels * sizeof(float);

}  // namespace

struct AudioOutput::Voice {
    VoiceId id = 0;
    Pull pull;  // dropped once it came up short
    Ended ended;
    std::int64_t startFrame = -1;  // stream frame of its first frame, once mixed
    std::int64_t endFrame = -1;    // stream frame after its last frame, once known
    double startedAtMs = -1;
};

AudioOutput::AudioOutput() : tick_(std::make_unique<QTimer>()) {
    tick_->setSingleShot(true);
    tick_->setTimerType(Qt::PreciseTimer);
    QObject::connect(tick_.get(), &QTimer::timeout, tick_.get(), [this] { onTick(); });
    silentEpochMs_ = monotonicMs();
    // Under way while the first sound loads: by its first play it has usually answered.
    server_ = std::make_unique<PulseConnection>([this] { serverChanged(); });
    server_->connect();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, tick_.get(), [this] { close(); });
    }
}

AudioOutput::~AudioOutput() {
    tick_->stop();
    closeStream();
    server_.reset();
}

double AudioOutput::monotonicMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

bool AudioOutput::silent() const {
    return stream_ == nullptr && !waiting_;
}

AudioOutput::VoiceId AudioOutput::play(Pull pull, Ended ended) {
    const bool wasIdle = voices_.empty();
    auto voice = std::make_unique<Voice>();
    voice->id = nextId_++;
    voice->pull = std::move(pull);
    voice->ended = std::move(ended);
    const VoiceId id = voice->id;
    voices_.push_back(std::move(voice));
    // A new stream only while nothing plays, so that voices already on the silent clock keep it.
    if (wasIdle && !closed_) {
        busySinceMs_ = monotonicMs();
        closeStream();
        switch (server_->state()) {
            case PulseConnection::State::Ready:
                openStream();
                break;
            case PulseConnection::State::Connecting:
                // The first connection is worth a few ms; a server that failed to answer is not.
                waiting_ = !everDown_;
                break;
            default:
                server_->connect();  // asked again behind the sound, which plays silently
                break;
        }
    }
    if (stream_ != nullptr) {
        feed();
    } else {
        renderSilently();
    }
    scheduleTick();
    return id;
}

void AudioOutput::stop(VoiceId id) {
    auto it =
        std::find_if(voices_.begin(), voices_.end(), [id](const auto& v) { return v->id == id; });
    if (it == voices_.end()) {
        return;
    }
    voices_.erase(it);
    if (voices_.empty()) {
        waiting_ = false;
        closeStream();  // drops what the stream still holds of the voice
    }
    scheduleTick();
}

bool AudioOutput::active(VoiceId id) const {
    return find(id) != nullptr;
}

double AudioOutput::startedAtMs(VoiceId id) const {
    const Voice* v = find(id);
    return v ? v->startedAtMs : -1;
}

double AudioOutput::heardMs(VoiceId id) const {
    const Voice* v = find(id);
    if (!v || v->startFrame < 0) {
        return 0;
    }
    const double limit = static_cast<double>(v->endFrame >= 0 ? v->endFrame : head_);
    const double heard = std::clamp(playedFrames(), static_cast<double>(v->startFrame), limit) -
                         static_cast<double>(v->startFrame);
    return heard * 1000.0 / kSampleRate;
}

AudioOutput::Voice* AudioOutput::find(VoiceId id) const {
    for (const auto& v : voices_) {
        if (v->id == id) {
            return v.get();
        }
    }
    return nullptr;
}

void AudioOutput::mix(float* out, std::size_t frames) {
    const std::size_t values = frames * kChannels;
    if (out) {
        std::fill(out, out + values, 0.0f);
    }
    voiceBuffer_.resize(values);
    // By index: the list is read afresh for each voice (a pull must not change it, though).
    for (std::size_t i = 0; i < voices_.size(); ++i) {
        Voice& v = *voices_[i];
        if (v.endFrame >= 0) {
            continue;
        }
        std::size_t got = v.pull ? std::min(v.pull(voiceBuffer_.data(), frames), frames) : 0;
        if (v.startFrame < 0) {
            v.startFrame = head_;
        }
        if (out) {
            for (std::size_t k = 0; k < got * kChannels; ++k) {
                out[k] += voiceBuffer_[k];
            }
        }
        if (got < frames) {
            v.endFrame = head_ + static_cast<std::int64_t>(got);
            v.pull = nullptr;
        }
    }
    if (out && voices_.size() > 1) {
        for (std::size_t k = 0; k < values; ++k) {
            out[k] = std::clamp(out[k], -1.0f, 1.0f);
        }
    }
    head_ += static_cast<std::int64_t>(frames);
}

double AudioOutput::playedFrames() const {
    double played;
    if (stream_ != nullptr && streamReady_) {
        // The stream's time is where the ear is: the read position less the sink's latency,
        // interpolated since the last timing answer. Sound never plays faster than real time:
        // the clock follows no faster than that.
        const double now = monotonicMs();
        double reading = lastPlayed_;
        pa_usec_t usec = 0;
        if (pa_stream_get_time(stream_, &usec) == 0) {
            reading =
                static_cast<double>(streamBase_) + static_cast<double>(usec) * kSampleRate / 1e6;
        }
        const double limit =
            lastPlayed_ + (now - lastReadingMs_) * kSampleRate / 1000.0 * kMaxClockRate;
        played = std::min(reading, limit);
        lastReadingMs_ = now;
    } else if (stream_ != nullptr || waiting_) {
        played = lastPlayed_;  // nothing is heard before the stream runs
    } else {
        played = (monotonicMs() - silentEpochMs_) * kSampleRate / 1000.0;
    }
    if (played > lastPlayed_) {
        lastPlayed_ = played;
        lastAdvanceMs_ = monotonicMs();
    }
    return lastPlayed_;
}

double AudioOutput::stalledMs() const {
    if (voices_.empty()) {
        return 0;
    }
    return monotonicMs() - std::max(lastAdvanceMs_, busySinceMs_);
}

void AudioOutput::serverChanged() {
    if (closed_) {
        return;
    }
    if (server_->state() == PulseConnection::State::Ready) {
        everDown_ = false;
        if (waiting_ && stream_ == nullptr) {
            openStream();
        }
        return;
    }
    if (server_->state() != PulseConnection::State::Down) {
        return;
    }
    everDown_ = true;
    if (stream_ != nullptr && streamReady_) {
        dropStream("the audio server went away");
    }
    stopWaiting();
    if (!warned_) {
        if (server_->timedOut()) {
            const std::string where = server_->server().empty() ? "" : " at " + server_->server();
            std::fprintf(
                stderr, "sound: the audio server%s gave no answer in %d ms; sounds play silently\n",
                where.c_str(), PulseConnection::kDeadlineMs);
        } else {
            std::fprintf(stderr, "sound: no audio server (%s); sounds play silently\n",
                         server_->error().c_str());
        }
        warned_ = true;
    }
    // A server that gives no answer may answer later: asked again in the background.
    if (server_->timedOut()) {
        server_->connect();
    }
}

void AudioOutput::openStream() {
    pa_context* context = server_->context();
    if (context == nullptr) {
        return;
    }
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, kSampleRate, kChannels};
    stream_ = pa_stream_new(context, "sound", &format, nullptr);
    if (stream_ == nullptr) {
        return;
    }
    waiting_ = true;
    streamReady_ = false;
    streamFailed_ = false;
    pa_stream_set_state_callback(stream_, &AudioOutput::streamStateChanged, this);
    pa_stream_set_write_callback(stream_, &AudioOutput::streamWritable, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kLatencyMs * 1000, &format));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kMaxTickMs * 1000, &format));
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        dropStream("it did not start");
    }
}

void AudioOutput::streamStateChanged(pa_stream* stream, void* self) {
    auto* out = static_cast<AudioOutput*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY && !out->streamReady_) {
        out->streamReady();
    } else if (!PA_STREAM_IS_GOOD(state)) {
        // Let go on the next tick, outside libpulse's callback.
        out->streamFailed_ = true;
        out->tick_->start(0);
    }
}

void AudioOutput::streamWritable(pa_stream*, std::size_t, void* self) {
    static_cast<AudioOutput*>(self)->feed();
}

void AudioOutput::streamReady() {
    // The stream starts where the clock stands, with nothing in flight.
    head_ = std::max(head_, static_cast<std::int64_t>(std::ceil(lastPlayed_)));
    streamBase_ = head_;
    lastPlayed_ = static_cast<double>(head_);
    const double now = monotonicMs();
    lastReadingMs_ = lastAdvanceMs_ = lastTimingMs_ = now;
    streamReady_ = true;
    waiting_ = false;
    timingAsked_ = false;
    feed();
    askTiming();
    scheduleTick();
}

void AudioOutput::askTiming() {
    if (timingAsked_ || stream_ == nullptr || !streamReady_) {
        return;
    }
    // Cancelled, unanswered, when the stream goes.
    pa_operation* asked = pa_stream_update_timing_info(
        stream_,
        [](pa_stream*, int success, void* self) {
            auto* out = static_cast<AudioOutput*>(self);
            out->timingAsked_ = false;
            if (success) {
                out->lastTimingMs_ = monotonicMs();
            }
        },
        this);
    if (asked != nullptr) {
        timingAsked_ = true;
        pa_operation_unref(asked);
    }
}

void AudioOutput::feed() {
    if (stream_ == nullptr || !streamReady_ || voices_.empty()) {
        return;
    }
    const std::size_t room = pa_stream_writable_size(stream_);
    if (room == static_cast<std::size_t>(-1)) {
        return;
    }
    const std::size_t frames = room / kFrameBytes;
    if (frames == 0) {
        return;
    }
    mixed_.resize(frames * kChannels);
    mix(mixed_.data(), frames);
    pa_stream_write(stream_, mixed_.data(), frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
}

void AudioOutput::closeStream() {
    if (stream_ == nullptr) {
        return;
    }
    if (streamReady_) {
        playedFrames();
    }
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    streamReady_ = false;
    streamFailed_ = false;
    timingAsked_ = false;
    // What was queued is dropped, never heard: the clock jumps to the end of it.
    lastPlayed_ = std::max(lastPlayed_, static_cast<double>(head_));
    silentEpochMs_ = monotonicMs() - lastPlayed_ * 1000.0 / kSampleRate;
}

void AudioOutput::dropStream(const char* why) {
    if (stream_ == nullptr) {
        return;
    }
    // The silent clock goes on from the stream's last reading, as if the stream had kept
    // playing since its clock last moved (it may have stood still for a while before failing).
    const bool wasPlaying = streamReady_;
    if (wasPlaying) {
        playedFrames();
        lastPlayed_ += stalledMs() * kSampleRate / 1000.0;
    }
    const double played = lastPlayed_;
    closeStream();
    lastPlayed_ = played;
    if (!warned_) {
        std::fprintf(stderr, "sound: the audio output failed (%s); sounds play silently\n", why);
        warned_ = true;
    }
    if (waiting_) {
        stopWaiting();
    } else {
        goSilent();
    }
}

void AudioOutput::stopWaiting() {
    if (!waiting_) {
        return;
    }
    waiting_ = false;
    closeStream();
    // Silent from the moment the output went busy, as if the voices had played since.
    head_ = std::max(head_, static_cast<std::int64_t>(std::ceil(lastPlayed_)));
    lastPlayed_ = static_cast<double>(head_);
    silentEpochMs_ = busySinceMs_ - lastPlayed_ * 1000.0 / kSampleRate;
    renderSilently(true);
    scheduleTick();
}

void AudioOutput::close() {
    closed_ = true;
    if (stream_ != nullptr && streamReady_) {
        playedFrames();
        const double played = lastPlayed_;
        closeStream();
        lastPlayed_ = played;
    }
    stopWaiting();
    closeStream();
    server_->drop();
    goSilent();
}

void AudioOutput::goSilent() {
    silentEpochMs_ = monotonicMs() - lastPlayed_ * 1000.0 / kSampleRate;
    renderSilently();
    scheduleTick();
}

void AudioOutput::renderSilently(bool fromHead) {
    if (stream_ != nullptr || waiting_ || voices_.empty()) {
        return;
    }
    const auto played = static_cast<std::int64_t>(std::ceil(playedFrames()));
    // Frames the clock passed while no voice was midway were never in flight: a new voice
    // starts now. (A voice midway that fell behind, on a busy thread, catches up instead.)
    const bool midway = fromHead || std::any_of(voices_.begin(), voices_.end(), [](const auto& v) {
                            return v->startFrame >= 0 && v->endFrame < 0;
                        });
    if (head_ < played && !midway) {
        head_ = played;
    }
    bool pulling =
        std::any_of(voices_.begin(), voices_.end(), [](const auto& v) { return v->endFrame < 0; });
    const std::int64_t target = played + kSilentLeadFrames;
    while (head_ < target && pulling) {
        mix(nullptr, static_cast<std::size_t>(std::min<std::int64_t>(target - head_, 1024)));
        pulling = std::any_of(voices_.begin(), voices_.end(),
                              [](const auto& v) { return v->endFrame < 0; });
    }
}

void AudioOutput::onTick() {
    if (streamFailed_) {
        dropStream("it failed");
    }
    if (stream_ != nullptr && streamReady_) {
        playedFrames();
        const double now = monotonicMs();
        if (now - lastTimingMs_ > kStallMs || stalledMs() > kStallMs) {
            // The server stopped answering: connect again, behind the silent sounds.
            dropStream("its clock stopped");
            everDown_ = true;
            server_->drop();
            if (!closed_) {
                server_->connect();
            }
        } else {
            askTiming();
        }
    }
    if (waiting_ && monotonicMs() - busySinceMs_ > kWaitMs) {
        stopWaiting();
    }
    feed();
    renderSilently();
    const double now = monotonicMs();
    const double played = playedFrames();
    auto momentOf = [&](std::int64_t frame) {
        return now - (played - static_cast<double>(frame)) * 1000.0 / kSampleRate;
    };

    struct Ending {
        VoiceId id;
        double startedAt;
        double endedAt;
    };
    std::vector<Ending> ended;
    for (const auto& v : voices_) {
        if (v->startFrame >= 0 && played >= static_cast<double>(v->startFrame)) {
            v->startedAtMs = std::max(v->startedAtMs, momentOf(v->startFrame));
        }
        if (v->endFrame >= 0 && played >= static_cast<double>(v->endFrame) - kEndSlackFrames) {
            ended.push_back({v->id, v->startedAtMs, momentOf(v->endFrame)});
        }
    }
    // Each notice may stop or start voices: look every voice up again before its notice.
    for (const Ending& e : ended) {
        auto it = std::find_if(voices_.begin(), voices_.end(),
                               [&e](const auto& v) { return v->id == e.id; });
        if (it == voices_.end()) {
            continue;
        }
        auto notice = std::move((*it)->ended);
        voices_.erase(it);
        if (notice) {
            notice(e.startedAt, e.endedAt);
        }
    }
    // Every voice has been heard to its end: the stream and its trailing silence go.
    if (voices_.empty()) {
        waiting_ = false;
        closeStream();
    }
    scheduleTick();
}

void AudioOutput::scheduleTick() {
    if (voices_.empty()) {
        tick_->stop();
        return;
    }
    const double played = playedFrames();
    double dueMs = kMaxTickMs;
    for (const auto& v : voices_) {
        if (v->endFrame >= 0) {
            dueMs =
                std::min(dueMs, (static_cast<double>(v->endFrame) - played) * 1000.0 / kSampleRate);
        }
    }
    tick_->start(std::clamp(static_cast<int>(std::ceil(dueMs)), 1, kMaxTickMs));
}

}  // namespace desktop
