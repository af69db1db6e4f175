#pragma once

#include <functional>
#include <vector>

#include "device/SpeechAnalyzer.h"

// Speech analysis that answers when the test says. Unsupported until a test says otherwise, so
// that the application shows nothing of it.
class FakeSpeechAnalyzer : public device::SpeechAnalyzer {
public:
    struct Asked {
        Request request;
        std::function<void(Result)> done;
    };

    bool isSupported() const override { return supported; }
    void analyze(Request request, std::function<void(Result)> done) override;

    // Answers the request asked `index`-th with the learner's voice given; the speaker's is the
    // learner's with its words all found.
    void answer(std::size_t index, device::VoiceAnalysis learner);
    // A voice in which each word asked for takes 400 ms and is scored `goodness` (0: perfect;
    // below -1000: not found, and silent), with a pitch track of `hz`.
    static device::VoiceAnalysis voice(const Request& request, std::vector<double> goodness,
                                       float hz = 120);

    bool supported = false;
    std::vector<Asked> asked;
};
