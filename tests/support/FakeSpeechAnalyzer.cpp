/*
 * Keeps each speech analysis request with its callback until a test answers it by index, building
 * the speaker's voice itself from the words asked for.
 */
#include "support/FakeSpeechAnalyzer.h"

#include <utility>

void FakeSpeechAnalyzer::analyze(Request request, std::function<void(Result)> done) {
    asked.push_back({std::move(request), std::move(done)});
}

void FakeSpeechAnalyzer::answer(std::size_t index, device::VoiceAnalysis learner) {
    Result result;
    result.speaker = voice(asked.at(index).request, {});
    result.learner = std::move(learner);
    // A copy, so that a callback that calls analyze() again and makes `asked` grow does not
    // destroy the function while it runs.
    auto done = asked.at(index).done;
    if (done) {
        done(std::move(result));
    }
}

device::VoiceAnalysis FakeSpeechAnalyzer::voice(const Request& request,
                                                std::vector<double> goodness, float hz) {
    device::VoiceAnalysis v;
    v.ok = true;
    // Missing scores become 0 and surplus ones are dropped: {} with three words gives three
    // perfect words, at 0, 400 and 800 ms.
    goodness.resize(request.words.size(), 0);
    double ms = 0;
    for (double g : goodness) {
        device::SpeechWord w;
        w.known = true;
        w.found = g > -1000;
        w.startMs = ms;
        w.endMs = ms += 400;
        w.score = -20 + g;
        w.loopScore = -20;
        v.words.push_back(w);
    }
    v.lengthMs = std::max(ms, 400.0);
    const auto steps = static_cast<std::size_t>(v.lengthMs / v.stepMs);
    // Loud inside the words found, silent elsewhere.
    v.level.assign(steps, 0.0f);
    for (const device::SpeechWord& w : v.words) {
        for (auto i = static_cast<std::size_t>(w.startMs / v.stepMs);
             w.found && i < static_cast<std::size_t>(w.endMs / v.stepMs) && i < steps; ++i) {
            v.level[i] = 0.2f;
        }
    }
    v.pitchHz.assign(steps, hz);
    return v;
}
