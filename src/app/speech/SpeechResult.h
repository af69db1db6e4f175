#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/speech/SpeechScore.h"
#include "app/speech/SpeechText.h"
#include "device/SpeechAnalyzer.h"
#include "toolkit/Value.h"

// What the learner is shown of one recording: each word of the line with its verdict, the score,
// a note, and the two melodies at the same moments of the speaker's line. Stored beside the
// recording, so it needs no analysis to be shown again.
class SpeechResult {
public:
    // Points of each melody across the graph.
    static constexpr int kPoints = 120;

    struct Word {
        std::string shown;
        SpeechScore::Verdict verdict = SpeechScore::Verdict::Plain;
    };
    std::vector<Word> words;
    int score = -1;  // -1: nothing could be scored
    SpeechScore::Note note = SpeechScore::Note::None;
    std::vector<float> speaker;  // semitones from the voice's median; NaN: no voice
    std::vector<float> learner;
    std::vector<float> loudness;  // the speaker's, 0-1

    // The words of `line` judged by what the analysis found in the learner's voice.
    static SpeechResult of(const std::vector<SpeechText::Word>& line,
                           const device::SpeechAnalyzer::Result& analysis);

    tk::Value toValue() const;
    static std::optional<SpeechResult> fromValue(const tk::Value& value);
};
