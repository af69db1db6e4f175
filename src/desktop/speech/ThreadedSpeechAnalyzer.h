#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/speech/SpeechModel.h"
#include "device/SpeechAnalyzer.h"

namespace desktop {

class PocketsphinxAligner;

// The speech analysis on one worker thread of its own: the recognizer and its model load there at
// the first request, requests run in turn, and each answer is posted to the user-interface
// thread's event loop. The speaker's lines are decoded and analysed once and kept for the lines
// met lately.
class ThreadedSpeechAnalyzer : public device::SpeechAnalyzer {
public:
    explicit ThreadedSpeechAnalyzer(SpeechModel model);
    ~ThreadedSpeechAnalyzer() override;
    ThreadedSpeechAnalyzer(const ThreadedSpeechAnalyzer&) = delete;
    ThreadedSpeechAnalyzer& operator=(const ThreadedSpeechAnalyzer&) = delete;

    bool isSupported() const override;
    void analyze(Request request, std::function<void(Result)> done) override;

    // One voice, on the calling thread: what the worker does for each sound.
    static device::VoiceAnalysis analyseVoice(PocketsphinxAligner& aligner,
                                              const std::vector<std::string>& words,
                                              const float* samples, std::size_t count, int rate);

private:
    struct Job {
        Request request;
        std::function<void(Result)> done;
    };
    struct Shared;
    void run();
    device::VoiceAnalysis speaker(const std::string& file, const std::vector<std::string>& words);

    SpeechModel model_;
    std::shared_ptr<Shared> shared_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread worker_;
    // The worker's own.
    std::unique_ptr<PocketsphinxAligner> aligner_;
    struct Kept {
        std::string file;
        std::vector<std::string> words;
        device::VoiceAnalysis analysis;
    };
    std::deque<Kept> speakers_;
};

}  // namespace desktop
