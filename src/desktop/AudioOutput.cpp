#include "desktop/AudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

namespace desktop {

namespace {

// A voice counts as heard this close to its last frame: the clock is rounded to microseconds.
constexpr double kEndSlackFrames = 2;
// How far ahead of the silent clock voices are pulled, so that an end is known before it is due.
constexpr std::int64_t kSilentLeadFrames = AudioOutput::kSampleRate * 15 / 1000;
// The sink's clock standing still this long while a voice waits for it: the sink is stuck.
constexpr double kStallMs = 1000;
constexpr int kMaxTickMs = 10;

}  // namespace

// Hands the mixed voices to the sink, on the sink's request.
class AudioOutput::Generator : public QIODevice {
public:
    explicit Generator(AudioOutput& output) : output_(output) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    // Never "at end": the sink would drain and stop asking for good.
    qint64 bytesAvailable() const override { return (1 << 20) + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 frameBytes = output_.sinkFloat_ ? kChannels * 4 : kChannels * 2;
        const auto frames = static_cast<std::size_t>(maxSize / frameBytes);
        if (frames == 0 || !output_.wantsData()) {
            return 0;  // nothing plays and the last sound has been heard: let the sink idle
        }
        if (output_.sinkFloat_) {
            output_.mix(reinterpret_cast<float*>(data), frames);
        } else {
            auto& mixed = output_.scratch_;
            mixed.resize(frames * kChannels);
            output_.mix(mixed.data(), frames);
            auto* out = reinterpret_cast<qint16*>(data);
            for (std::size_t i = 0; i < mixed.size(); ++i) {
                out[i] = static_cast<qint16>(std::lround(mixed[i] * 32767.0f));
            }
        }
        return static_cast<qint64>(frames) * frameBytes;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    AudioOutput& output_;
};

struct AudioOutput::Voice {
    VoiceId id = 0;
    Pull pull;  // dropped once it came up short
    Events events;
    std::int64_t startFrame = -1;  // stream frame of its first frame, once mixed
    std::int64_t endFrame = -1;    // stream frame after its last frame, once known
    bool startedSent = false;
};

AudioOutput::AudioOutput()
    : generator_(std::make_unique<Generator>(*this)), tick_(std::make_unique<QTimer>()) {
    tick_->setSingleShot(true);
    tick_->setTimerType(Qt::PreciseTimer);
    QObject::connect(tick_.get(), &QTimer::timeout, tick_.get(), [this] { onTick(); });
    silentEpochMs_ = monotonicMs();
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

AudioOutput::VoiceId AudioOutput::play(Pull pull, Events events) {
    const bool wasIdle = voices_.empty();
    auto voice = std::make_unique<Voice>();
    voice->id = nextId_++;
    voice->pull = std::move(pull);
    voice->events = std::move(events);
    const VoiceId id = voice->id;
    voices_.push_back(std::move(voice));
    // A new sink only while nothing plays, so that voices already on the silent clock keep it.
    if (wasIdle) {
        busySinceMs_ = monotonicMs();
        if (!sink_) {
            openSink();
        } else if (sinkStopped_) {
            restartSink();
        }
    }
    if (sink_) {
        emit generator_->readyRead();  // wakes an idle sink
    } else {
        renderSilently();
    }
    scheduleTick();
    return id;
}

void AudioOutput::stop(VoiceId id) {
    auto it = std::find_if(voices_.begin(), voices_.end(),
                           [id](const auto& v) { return v->id == id; });
    if (it == voices_.end()) {
        return;
    }
    voices_.erase(it);
    if (voices_.empty() && sink_ && !sinkStopped_) {
        // Drops what the sink still holds of the voice, instead of letting it play out.
        playedFrames();
        sinkStopped_ = true;
        sink_->stop();
        if (sink_) {
            sinkBase_ = head_;
            lastPlayed_ = std::max(lastPlayed_, static_cast<double>(head_));
        }
    }
    scheduleTick();
}

bool AudioOutput::active(VoiceId id) const { return find(id) != nullptr; }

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

bool AudioOutput::wantsData() const { return !voices_.empty(); }

void AudioOutput::mix(float* out, std::size_t frames) {
    const std::size_t values = frames * kChannels;
    if (out) {
        std::fill(out, out + values, 0.0f);
    }
    voiceBuffer_.resize(values);
    // By index: a pull may not touch the list, but the vector is read afresh each time anyway.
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
        played = static_cast<double>(sinkBase_) +
                 static_cast<double>(sink_->processedUSecs()) * kSampleRate / 1e6;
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
    sinkStopped_ = false;
    sink_ = new QAudioSink(device, format);
    QObject::connect(sink_, &QAudioSink::stateChanged, sink_, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && !sinkStopped_ && sink_ &&
            sink_->error() != QAudio::NoError) {
            dropSink("it stopped");
        }
    });
    sink_->start(generator_.get());
    if (sink_ && (sink_->state() == QAudio::StoppedState || sink_->error() == QAudio::OpenError ||
                  sink_->error() == QAudio::FatalError)) {
        dropSink("it did not open");
    }
}

void AudioOutput::restartSink() {
    sinkBase_ = head_;
    lastPlayed_ = std::max(lastPlayed_, static_cast<double>(head_));
    sinkStopped_ = false;
    sink_->start(generator_.get());
    if (sink_ && sink_->state() == QAudio::StoppedState) {
        dropSink("it did not start again");
    }
}

void AudioOutput::dropSink(const char* why) {
    if (!sink_) {
        return;
    }
    // The silent clock goes on from the sink's last reading, as if the sink had kept playing
    // since its clock last moved (it may have stood still for a while before failing).
    playedFrames();
    if (!sinkStopped_) {
        lastPlayed_ += stalledMs() * kSampleRate / 1000.0;
    }
    QAudioSink* sink = sink_;
    sink_ = nullptr;
    sinkStopped_ = false;
    QObject::disconnect(sink, nullptr, nullptr, nullptr);
    // Not deleted here: this may run inside the sink's own signal.
    sink->deleteLater();
    if (!warned_) {
        std::fprintf(stderr, "sound: the audio output failed (%s); sounds play silently\n", why);
        warned_ = true;
    }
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
    // Frames the clock passed while nothing played were never in flight.
    bool pulling = std::any_of(voices_.begin(), voices_.end(),
                               [](const auto& v) { return v->endFrame < 0; });
    if (head_ < played && !pulling) {
        head_ = played;
    }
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
        if (error == QAudio::OpenError || error == QAudio::FatalError ||
            error == QAudio::IOError) {
            dropSink("it reported an error");
        }
    }
    if (sink_ && !sinkStopped_) {
        playedFrames();
        if (stalledMs() > kStallMs) {
            dropSink("its clock stopped");
        }
    }
    renderSilently();
    const double now = monotonicMs();
    const double played = playedFrames();
    auto momentOf = [&](std::int64_t frame) {
        return now - (played - static_cast<double>(frame)) * 1000.0 / kSampleRate;
    };

    std::vector<std::pair<VoiceId, double>> started;
    std::vector<std::pair<VoiceId, double>> ended;
    for (const auto& v : voices_) {
        if (!v->startedSent && v->startFrame >= 0 && played >= static_cast<double>(v->startFrame)) {
            started.emplace_back(v->id, momentOf(v->startFrame));
        }
        if (v->endFrame >= 0 && played >= static_cast<double>(v->endFrame) - kEndSlackFrames) {
            ended.emplace_back(v->id, momentOf(v->endFrame));
        }
    }
    // Each notice may stop or start voices: look every voice up again before its notice.
    for (const auto& [id, at] : started) {
        if (Voice* v = find(id); v && !v->startedSent) {
            v->startedSent = true;
            auto notice = v->events.started;
            if (notice) {
                notice(at);
            }
        }
    }
    for (const auto& [id, at] : ended) {
        auto it = std::find_if(voices_.begin(), voices_.end(),
                               [id](const auto& v) { return v->id == id; });
        if (it == voices_.end()) {
            continue;
        }
        auto notice = std::move((*it)->events.ended);
        voices_.erase(it);
        if (notice) {
            notice(at);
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
            dueMs = std::min(dueMs, (static_cast<double>(v->endFrame) - played) * 1000.0 /
                                        kSampleRate);
        }
        if (!v->startedSent && v->startFrame >= 0) {
            dueMs = std::min(dueMs, (static_cast<double>(v->startFrame) - played) * 1000.0 /
                                        kSampleRate);
        }
    }
    tick_->start(std::clamp(static_cast<int>(std::ceil(dueMs)), 1, kMaxTickMs));
}

}  // namespace desktop
