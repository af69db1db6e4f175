#include "desktop/AudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "desktop/AudioServerProbe.h"

namespace desktop {

namespace {

// A voice counts as heard this close to its last frame: the clock is rounded to microseconds.
constexpr double kEndSlackFrames = 2;
// How far ahead of the silent clock voices are pulled, so that an end is known before it is due.
constexpr std::int64_t kSilentLeadFrames = AudioOutput::kSampleRate * 15 / 1000;
// The sink's clock standing still this long while a voice waits for it: the sink is stuck.
constexpr double kStallMs = 1000;
// The feeding period; the sink holds about 145 ms, so a busy thread has room to spare.
constexpr int kMaxTickMs = 10;
// The sink's clock may run this much faster than the steady clock: a little, for drift.
constexpr double kMaxClockRate = 1.02;
// Silence queued beyond this when a sound starts on an idle output: start the stream afresh.
constexpr std::int64_t kRestartFrames = AudioOutput::kSampleRate * 5 / 1000;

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
    // Under way while the first sound loads: by its first play the answer is usually in.
    AudioServerProbe::start();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, tick_.get(), [this] { close(); });
    }
}

AudioOutput::~AudioOutput() {
    tick_->stop();
    if (sink_) {
        QObject::disconnect(sink_, nullptr, nullptr, nullptr);
        sink_->stop();
        delete sink_;
        sink_ = nullptr;
    }
}

double AudioOutput::monotonicMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

AudioOutput::VoiceId AudioOutput::play(Pull pull, Ended ended) {
    const bool wasIdle = voices_.empty();
    auto voice = std::make_unique<Voice>();
    voice->id = nextId_++;
    voice->pull = std::move(pull);
    voice->ended = std::move(ended);
    const VoiceId id = voice->id;
    voices_.push_back(std::move(voice));
    // A new sink only while nothing plays, so that voices already on the silent clock keep it.
    if (wasIdle) {
        busySinceMs_ = monotonicMs();
        if (!sink_) {
            openSink();
        } else if (sinkStopped_) {
            startStream();
        } else if (static_cast<double>(head_) - playedFrames() > kRestartFrames) {
            stopStream();  // only silence is queued: drop it
            startStream();
        }
    }
    if (sink_) {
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
    if (voices_.empty() && sink_ && !sinkStopped_) {
        stopStream();  // drops what the sink still holds of the voice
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
    if (!sink_) {
        played = (monotonicMs() - silentEpochMs_) * kSampleRate / 1000.0;
    } else if (sinkStopped_) {
        played = static_cast<double>(sinkBase_);
    } else {
        // processedUSecs is already where the ear is: PulseAudio's read position less the
        // sink's latency (checked against the sink's monitor, in the tests). But Qt forgets
        // that latency for a moment after an underrun or a new stream and then holds its clock
        // until the sound catches up, so a reading can run up to a buffer ahead. Sound never
        // plays faster than real time: the clock follows no faster than that.
        const double now = monotonicMs();
        const double reading = static_cast<double>(sinkBase_) +
                               static_cast<double>(sink_->processedUSecs()) * kSampleRate / 1e6;
        const double limit =
            lastPlayed_ + (now - lastReadingMs_) * kSampleRate / 1000.0 * kMaxClockRate;
        played = std::min(reading, limit);
        lastReadingMs_ = now;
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

void AudioOutput::openSink() {
    if (closed_) {
        return;
    }
    // A server that does not answer is never handed to Qt, which would wait for it. Once it has
    // failed to answer, it is asked again in the background, never waited for.
    if (recheckServer_) {
        const auto again = AudioServerProbe::latest();
        if (!again) {
            return;
        }
        if (again->answer == AudioServerProbe::Answer::NoAnswer) {
            AudioServerProbe::restart();
            return;
        }
        recheckServer_ = false;
    }
    const AudioServerProbe::Result server = AudioServerProbe::result();
    if (server.answer == AudioServerProbe::Answer::NoAnswer) {
        if (!warned_) {
            const std::string where = server.server.empty() ? "" : " at " + server.server;
            std::fprintf(
                stderr, "sound: the audio server%s gave no answer in %d ms; sounds play silently\n",
                where.c_str(), AudioServerProbe::kDeadlineMs);
            warned_ = true;
        }
        recheckServer_ = true;
        AudioServerProbe::restart();
        return;
    }
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        if (!warned_) {
            std::fprintf(stderr, "sound: no audio output device; sounds play silently\n");
            warned_ = true;
        }
        return;
    }
    QAudioFormat format;
    format.setSampleRate(kSampleRate);
    format.setChannelCount(kChannels);
    format.setSampleFormat(QAudioFormat::Float);
    sinkFloat_ = device.isFormatSupported(format);
    if (!sinkFloat_) {
        format.setSampleFormat(QAudioFormat::Int16);
    }
    // The new stream starts where the silent clock stands, with nothing in flight.
    head_ = std::max(head_, static_cast<std::int64_t>(std::ceil(playedFrames())));
    sinkBase_ = head_;
    lastPlayed_ = static_cast<double>(head_);
    sink_ = new QAudioSink(device, format);
    QObject::connect(sink_, &QAudioSink::stateChanged, sink_, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && !sinkStopped_ && sink_ &&
            sink_->error() != QAudio::NoError) {
            dropSink("it stopped");
        }
    });
    sinkStopped_ = true;
    startStream();
}

void AudioOutput::startStream() {
    sinkBase_ = head_;
    lastPlayed_ = std::max(lastPlayed_, static_cast<double>(head_));
    lastReadingMs_ = monotonicMs();
    sinkStopped_ = false;
    pending_.clear();
    stream_ = sink_->start();
    if (sink_ && (!stream_ || sink_->state() == QAudio::StoppedState ||
                  sink_->error() == QAudio::OpenError || sink_->error() == QAudio::FatalError)) {
        dropSink("it did not start");
    }
}

void AudioOutput::stopStream() {
    // What was queued is dropped, never heard: the clock jumps to the end of it.
    playedFrames();
    sinkStopped_ = true;
    stream_ = nullptr;  // the sink deletes it
    pending_.clear();
    sink_->stop();
    sinkBase_ = head_;
    lastPlayed_ = std::max(lastPlayed_, static_cast<double>(head_));
}

void AudioOutput::feed() {
    if (!sink_ || sinkStopped_ || !stream_) {
        return;
    }
    const qint64 frameBytes = sinkFloat_ ? kChannels * 4 : kChannels * 2;
    qint64 room = sink_->bytesFree();
    if (!pending_.empty()) {
        const qint64 n = stream_->write(
            pending_.data(), std::min<qint64>(room, static_cast<qint64>(pending_.size())));
        if (n <= 0) {
            return;
        }
        pending_.erase(pending_.begin(), pending_.begin() + n);
        room -= n;
        if (!pending_.empty()) {
            return;
        }
    }
    // Nothing plays and the last sound has been heard: let the buffer drain.
    if (voices_.empty()) {
        return;
    }
    const auto frames = static_cast<std::size_t>(room / frameBytes);
    if (frames == 0) {
        return;
    }
    mixed_.resize(frames * kChannels);
    mix(mixed_.data(), frames);
    const char* bytes = reinterpret_cast<const char*>(mixed_.data());
    const auto size = static_cast<qint64>(frames) * frameBytes;
    if (!sinkFloat_) {
        mixed16_.resize(mixed_.size());
        for (std::size_t i = 0; i < mixed_.size(); ++i) {
            mixed16_[i] =
                static_cast<std::int16_t>(std::lround(std::clamp(mixed_[i], -1.0f, 1.0f) * 32767));
        }
        bytes = reinterpret_cast<const char*>(mixed16_.data());
    }
    const qint64 n = stream_->write(bytes, size);
    if (n < size) {
        // Kept for the next feed, so that every mixed frame reaches the stream in its place.
        pending_.assign(bytes + std::max<qint64>(n, 0), bytes + size);
    }
}

QAudioSink* AudioOutput::detachSink() {
    if (!sink_) {
        return nullptr;
    }
    // The silent clock goes on from the sink's last reading, as if the sink had kept playing
    // since its clock last moved (it may have stood still for a while before failing).
    playedFrames();
    if (!sinkStopped_) {
        lastPlayed_ += stalledMs() * kSampleRate / 1000.0;
    }
    QAudioSink* sink = sink_;
    sink_ = nullptr;
    stream_ = nullptr;
    pending_.clear();
    sinkStopped_ = false;
    QObject::disconnect(sink, nullptr, nullptr, nullptr);
    return sink;
}

void AudioOutput::dropSink(const char* why) {
    QAudioSink* sink = detachSink();
    if (!sink) {
        return;
    }
    // Not deleted here: this may run inside the sink's own signal.
    sink->deleteLater();
    if (!warned_) {
        std::fprintf(stderr, "sound: the audio output failed (%s); sounds play silently\n", why);
        warned_ = true;
    }
    goSilent();
}

void AudioOutput::close() {
    closed_ = true;
    QAudioSink* sink = detachSink();
    if (!sink) {
        return;
    }
    sink->stop();
    delete sink;  // turns the event loop once, while everything it may call still stands
    goSilent();
}

void AudioOutput::goSilent() {
    silentEpochMs_ = monotonicMs() - lastPlayed_ * 1000.0 / kSampleRate;
    renderSilently();
    scheduleTick();
}

void AudioOutput::renderSilently() {
    if (sink_ || voices_.empty()) {
        return;
    }
    const auto played = static_cast<std::int64_t>(std::ceil(playedFrames()));
    // Frames the clock passed while no voice was midway were never in flight: a new voice
    // starts now. (A voice midway that fell behind, on a busy thread, catches up instead.)
    const bool midway = std::any_of(voices_.begin(), voices_.end(), [](const auto& v) {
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
    if (sink_ && !sinkStopped_) {
        const QAudio::Error error = sink_->error();
        if (error == QAudio::OpenError || error == QAudio::FatalError || error == QAudio::IOError) {
            dropSink("it reported an error");
        }
    }
    if (sink_ && !sinkStopped_) {
        playedFrames();
        if (stalledMs() > kStallMs) {
            // The server may have stopped answering: ask it again before the next sink.
            recheckServer_ = true;
            AudioServerProbe::restart();
            dropSink("its clock stopped");
        }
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
