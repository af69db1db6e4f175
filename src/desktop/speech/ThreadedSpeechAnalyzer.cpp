/*
 * Queues requests for one worker, which measures the learner's samples and the speaker's file
 * against the same words and posts both analyses together to the application object's thread. The
 * mutex guards the queue and the stop flag, while the aligner and the kept speakers need no lock
 * because the worker alone uses them. Each voice is resampled to 16 kHz first, since pitch
 * tracking and alignment both expect that rate.
 */
#include "desktop/speech/ThreadedSpeechAnalyzer.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cmath>

#include "desktop/media/FfmpegDecoder.h"
#include "desktop/speech/AubioPitchTracker.h"
#include "desktop/speech/MonoResampler.h"
#include "desktop/speech/PocketsphinxAligner.h"

namespace desktop {

namespace {

constexpr std::size_t kKeptSpeakers = 8;
// A sample this close to full scale was clipped, or nearly.
constexpr float kClipLevel = 0.99f;
// The longest sound analysed: a recording is a minute at most.
constexpr std::size_t kMaxSamples = 90 * 48000;

}  // namespace

// What both threads see of the analyzer's life: answers posted after it is gone are dropped.
struct ThreadedSpeechAnalyzer::Shared {
    bool closed = false;  // the user-interface thread's
};

ThreadedSpeechAnalyzer::ThreadedSpeechAnalyzer(SpeechModel model)
    : model_(std::move(model)), shared_(std::make_shared<Shared>()) {}

ThreadedSpeechAnalyzer::~ThreadedSpeechAnalyzer() {
    shared_->closed = true;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Queued jobs are dropped without calling their callbacks; one already running is finished
        // before join() returns, so destruction can block that long.
        jobs_.clear();
    }
    wake_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

bool ThreadedSpeechAnalyzer::isSupported() const {
    return model_.present();
}

void ThreadedSpeechAnalyzer::analyze(Request request, std::function<void(Result)> done) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{std::move(request), std::move(done)});
        // Started under the lock, so the new thread cannot look at the queue until this job is in
        // it and the lock is released.
        if (!worker_.joinable()) {
            worker_ = std::thread([this] { run(); });
        }
    }
    wake_.notify_all();
}

void ThreadedSpeechAnalyzer::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // The predicate is tested before sleeping, so a job queued or a stop requested earlier
            // is not missed.
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Tests for existence, not ok(): a model that failed to load is not tried again, and each
        // request then gets a default Result.
        if (!aligner_) {
            aligner_ = std::make_unique<PocketsphinxAligner>(model_);
        }
        Result result;
        if (aligner_->ok()) {
            const Request& r = job.request;
            result.learner =
                analyseVoice(*aligner_, r.words, r.learner.data(), r.learner.size(), r.learnerRate);
            result.speaker = speaker(r.speakerFile, r.words);
        }
        // The closure owns a share of the flag and never touches `this`, so it can run after the
        // analyzer is destroyed.
        QMetaObject::invokeMethod(
            qApp,
            [shared = shared_, done = std::move(job.done), result = std::move(result)]() mutable {
                if (!shared->closed && done) {
                    done(std::move(result));
                }
            },
            Qt::QueuedConnection);
    }
}

device::VoiceAnalysis ThreadedSpeechAnalyzer::speaker(const std::string& file,
                                                      const std::vector<std::string>& words) {
    if (file.empty()) {
        return {};
    }
    // The words are part of the key because the kept analysis holds their alignment.
    for (const Kept& kept : speakers_) {
        if (kept.file == file && kept.words == words) {
            return kept.analysis;
        }
    }
    device::VoiceAnalysis analysis;
    FfmpegDecoder::Result decoded = FfmpegDecoder::decodeFile(file, 1, 1, kMaxSamples);
    if (decoded.ok()) {
        analysis = analyseVoice(*aligner_, words, decoded.pcm->samples.data(),
                                decoded.pcm->samples.size(), decoded.pcm->sampleRate);
    }
    // Failed decodes are kept too. A hit does not move its entry, so the ninth distinct line
    // evicts the one analysed longest ago.
    speakers_.push_front(Kept{file, words, analysis});
    if (speakers_.size() > kKeptSpeakers) {
        speakers_.pop_back();
    }
    return analysis;
}

device::VoiceAnalysis ThreadedSpeechAnalyzer::analyseVoice(PocketsphinxAligner& aligner,
                                                           const std::vector<std::string>& words,
                                                           const float* samples, std::size_t count,
                                                           int rate) {
    device::VoiceAnalysis out;
    // Sized before the early returns, so even a failed analysis has one entry per word.
    out.words.resize(words.size());
    count = std::min(count, kMaxSamples);
    if (count == 0 || rate <= 0) {
        return out;
    }
    out.lengthMs = static_cast<double>(count) * 1000.0 / rate;
    std::size_t clipped = 0;
    // Measured on the original samples, because the resampling filter changes peaks. The result is
    // a fraction: 480 clipped of 48000 gives 0.01.
    for (std::size_t i = 0; i < count; ++i) {
        clipped += std::fabs(samples[i]) >= kClipLevel ? 1 : 0;
    }
    out.clipped = static_cast<double>(clipped) / static_cast<double>(count);
    const std::vector<float> speech =
        MonoResampler::convert(samples, count, rate, PocketsphinxAligner::kRate);
    if (speech.empty()) {
        return out;
    }
    AubioPitchTracker::Track track = AubioPitchTracker::track(speech);
    // 1000 * 160 / 16000 = 10 ms per step.
    out.stepMs = 1000.0 * AubioPitchTracker::kHop / AubioPitchTracker::kRate;
    out.pitchHz = std::move(track.hz);
    out.level = std::move(track.level);
    out.words = aligner.align(words, MonoResampler::toShorts(speech));
    // Means the sound was processed, not that any word was found.
    out.ok = true;
    return out;
}

}  // namespace desktop
