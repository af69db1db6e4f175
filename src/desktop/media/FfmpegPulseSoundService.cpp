#include "desktop/media/FfmpegPulseSoundService.h"

#include <QObject>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <utility>

#include "desktop/media/AudioOutput.h"
#include "desktop/media/FfmpegDecoder.h"
#include "desktop/media/PcmReader.h"
#include "desktop/media/TempoStretch.h"
#include "toolkit/LifeToken.h"

namespace desktop {

struct FfmpegPulseSoundService::Shared {
    Decoding decoding = Decoding::BySize;
    // Receives the decoded files on this thread; deleting it drops the answers still queued.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    std::unique_ptr<QThreadPool> pool = std::make_unique<QThreadPool>();
    std::unique_ptr<AudioOutput> output = std::make_unique<AudioOutput>();
    std::FILE* log = nullptr;

    Shared() {
        pool->setMaxThreadCount(2);
        if (const char* file = std::getenv("CE_SOUND_LOG"); file && *file) {
            log = std::fopen(file, "a");
            if (!log) {
                std::fprintf(stderr, "sound: cannot write the sound log %s\n", file);
            }
        }
    }
    ~Shared() {
        pool->clear();
        pool->waitForDone();
        context.reset();
        output.reset();
        if (log) {
            std::fclose(log);
        }
    }
    // With CE_SOUND_LOG=FILE, the moments (steady clock, ms) each sound was heard to start and
    // end, or was stopped: "start <ms> <path>", then "end <ms> <path>" or "stop <ms> <path>".
    // A start is written with its end or stop, once the output's clock settled on it; a sound
    // stopped before it was heard has no start line.
    void note(const char* what, double atMs, const std::string& path) const {
        if (log) {
            std::fprintf(log, "%s %.3f %s\n", what, atMs, path.c_str());
            std::fflush(log);
        }
    }
};

class FfmpegPulseSoundService::Clip : public device::Sound {
public:
    explicit Clip(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    ~Clip() override { stop(); }

    void load(const std::string& localPath, std::function<void(bool ok)> done) override;
    bool loaded() const override { return pcm_ != nullptr; }
    void play(double startMs) override;
    void stop() override;
    bool playing() const override { return voice_ != 0; }
    double positionMs() const override;
    double lengthMs() const override { return pcm_ ? pcm_->lengthMs() : 0; }
    void setOnEnd(std::function<void()> onEnd) override { onEnd_ = std::move(onEnd); }
    void setTempo(double tempo) override { tempo_ = tempo; }

private:
    // Decodes `path` and stretches it to `tempo`, on whichever thread loads it.
    static FfmpegDecoder::Result decode(const std::string& path, double tempo);
    void finishLoad(const FfmpegDecoder::Result& result, const std::function<void(bool)>& done);
    void ended(AudioOutput::VoiceId id, double startedAtMs, double endedAtMs);
    // Stops the voice, if any, without a notice; returns where it was.
    double silence();

    std::shared_ptr<Shared> shared_;
    std::string path_;
    std::shared_ptr<const FfmpegDecoder::Pcm> pcm_;
    // Renewed per load. Renewed and checked on the user-interface thread; a decoding task only
    // carries a watch back.
    tk::LifeToken load_;
    AudioOutput::VoiceId voice_ = 0;
    double startPos_ = 0;  // where play() started, or where the sound stopped or ended
    double tempo_ = 1;
    std::function<void()> onEnd_;
};

FfmpegDecoder::Result FfmpegPulseSoundService::Clip::decode(const std::string& path, double tempo) {
    auto result = FfmpegDecoder::decodeFile(path);
    if (result.ok() && tempo != 1.0) {
        result.pcm = TempoStretch::apply(result.pcm, tempo, &result.error);
    }
    return result;
}

FfmpegPulseSoundService::FfmpegPulseSoundService(Decoding decoding)
    : shared_(std::make_shared<Shared>()) {
    shared_->decoding = decoding;
}

FfmpegPulseSoundService::~FfmpegPulseSoundService() = default;

std::unique_ptr<device::Sound> FfmpegPulseSoundService::createSound() {
    return std::make_unique<Clip>(shared_);
}

AudioOutput& FfmpegPulseSoundService::output() {
    return *shared_->output;
}

bool FfmpegPulseSoundService::silent() const {
    return shared_->output->silent();
}

void FfmpegPulseSoundService::Clip::load(const std::string& localPath,
                                         std::function<void(bool)> done) {
    stop();
    pcm_.reset();
    startPos_ = 0;
    path_ = localPath;
    // A later load replaces one still on its way: the earlier answer finds its watch expired.
    load_.renew();
    std::weak_ptr<void> wanted = load_.watch();
    auto answer = [this, wanted, done = std::move(done)](const FfmpegDecoder::Result& result) {
        if (!wanted.expired()) {
            finishLoad(result, done);
        }
    };
    QObject* context = shared_->context.get();
    bool inlineDecode = shared_->decoding == Decoding::Inline;
    if (shared_->decoding == Decoding::BySize) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(localPath, ec);
        // Stretching costs about as much again as decoding: a slowed line stays here only up to
        // half the size, so that what this thread spends on it stays the same.
        const auto most =
            static_cast<std::uintmax_t>(tempo_ == 1.0 ? kInlineBytes : kInlineBytes / 2);
        inlineDecode = !ec && size <= most;
    }
    if (inlineDecode) {
        auto result = decode(localPath, tempo_);
        QMetaObject::invokeMethod(
            context, [answer = std::move(answer), result = std::move(result)] { answer(result); },
            Qt::QueuedConnection);
        return;
    }
    // The task holds no reference to the service: the service waits for its tasks, so the
    // context outlives them.
    shared_->pool->start([context, path = localPath, tempo = tempo_,
                          answer = std::move(answer)]() mutable {
        auto result = decode(path, tempo);
        QMetaObject::invokeMethod(
            context, [answer = std::move(answer), result = std::move(result)] { answer(result); },
            Qt::QueuedConnection);
    });
}

void FfmpegPulseSoundService::Clip::finishLoad(const FfmpegDecoder::Result& result,
                                               const std::function<void(bool)>& done) {
    if (!result.ok()) {
        std::fprintf(stderr, "sound: %s\n", result.error.c_str());
    }
    pcm_ = result.pcm;
    if (done) {
        // The callback may destroy this sound: touch nothing afterwards.
        auto notice = done;
        notice(result.ok());
    }
}

void FfmpegPulseSoundService::Clip::play(double startMs) {
    if (!pcm_) {
        return;
    }
    stop();
    startPos_ = std::clamp(startMs, 0.0, pcm_->lengthMs());
    auto reader = std::make_shared<PcmReader>(pcm_, startPos_, AudioOutput::kSampleRate);
    // The voice id is known only after play() returns; the notice comes later, so it is set.
    auto id = std::make_shared<AudioOutput::VoiceId>(0);
    *id = voice_ = shared_->output->play(
        [reader](float* out, std::size_t frames) { return reader->read(out, frames); },
        [this, id](double startedAtMs, double endedAtMs) { ended(*id, startedAtMs, endedAtMs); });
}

void FfmpegPulseSoundService::Clip::stop() {
    if (voice_ == 0) {
        return;
    }
    const double startedAt = shared_->output->startedAtMs(voice_);
    startPos_ = silence();
    if (startedAt >= 0) {
        shared_->note("start", startedAt, path_);
    }
    shared_->note("stop", AudioOutput::monotonicMs(), path_);
}

double FfmpegPulseSoundService::Clip::positionMs() const {
    if (voice_ == 0) {
        return startPos_;
    }
    return std::min(startPos_ + shared_->output->heardMs(voice_), lengthMs());
}

double FfmpegPulseSoundService::Clip::silence() {
    if (voice_ == 0) {
        return startPos_;
    }
    const double at = positionMs();
    shared_->output->stop(voice_);
    voice_ = 0;
    return at;
}

void FfmpegPulseSoundService::Clip::ended(AudioOutput::VoiceId id, double startedAtMs,
                                          double endedAtMs) {
    if (id != voice_) {
        return;
    }
    voice_ = 0;
    startPos_ = lengthMs();
    shared_->note("start", startedAtMs, path_);
    shared_->note("end", endedAtMs, path_);
    // The notice may destroy this sound: call a copy and touch nothing afterwards.
    auto onEnd = onEnd_;
    if (onEnd) {
        onEnd();
    }
}

}  // namespace desktop
