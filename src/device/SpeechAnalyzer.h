#pragma once

#include <functional>
#include <string>
#include <vector>

namespace device {

// One word of a line as the recognizer found it in one voice.
struct SpeechWord {
    bool known = false;  // in the recognizer's dictionary (names often are not): never scored
    bool found = false;  // the alignment gave it frames of the sound
    double startMs = 0;
    double endMs = 0;
    // Acoustic log-likelihood per 10 ms frame of the word's own sounds, and of a free phone
    // loop over the same frames; the closer the first comes to the second, the better the word
    // was said. In the recognizer's own units.
    double score = 0;
    double loopScore = 0;
};

// What was heard in one voice: the line's words, the melody and the loudness.
struct VoiceAnalysis {
    bool ok = false;  // the sound could be read and analysed
    double lengthMs = 0;
    std::vector<SpeechWord> words;  // one per word asked for, in the line's order
    double stepMs = 10;
    std::vector<float> pitchHz;  // per step; 0 where there is no voice
    std::vector<float> level;    // per step: RMS, 1 is full scale
    double clipped = 0;          // share of samples at or near full scale
};

// Compares the learner's voice with the speaker's: aligns each to the line's words and scores
// each word's sounds, and tracks both melodies. The work runs away from the user-interface thread;
// the answer arrives later on it, like every device callback.
class SpeechAnalyzer {
public:
    struct Request {
        std::vector<std::string> words;  // lower case letters and apostrophes
        std::vector<float> learner;      // mono samples
        int learnerRate = 44100;
        std::string speakerFile;  // a local sound file of the speaker's line; may be empty
    };
    struct Result {
        VoiceAnalysis learner;
        VoiceAnalysis speaker;
    };

    virtual ~SpeechAnalyzer() = default;
    // False when the recognizer or its model is not installed, answered at once without loading
    // either.
    virtual bool isSupported() const = 0;
    // `done` is called once, later, also when the analysis failed (VoiceAnalysis::ok false).
    virtual void analyze(Request request, std::function<void(Result)> done) = 0;
};

}  // namespace device
