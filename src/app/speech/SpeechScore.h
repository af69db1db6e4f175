#pragma once

#include <string>
#include <vector>

#include "device/SpeechAnalyzer.h"

// How each word was said and the sentence's score, from what the recognizer found. The goodness
// of a word is its acoustic score per frame less the free phone loop's over the same frames:
// near 0 the sounds were the word's own, far below they were something else.
class SpeechScore {
public:
    enum class Verdict {
        Plain,     // not in the dictionary (names): shown, never scored
        Good,      // heard well
        Unclear,   // heard, but its sounds were far from the word's
        NotHeard,  // not found, or nothing like the word
    };
    enum class Note {
        None,
        NoVoice,  // the recording is silent
        TooLoud,  // clipped: the words may be fine, the sound is not
    };

    // At or above: heard well. Between the two: unclear. Below the second: not heard.
    static constexpr double kGood = -40;
    static constexpr double kUnclear = -50;
    // The loudest 10 ms of a recording with a voice in it is above this RMS.
    static constexpr double kSilentLevel = 0.01;
    // More than this share of samples at full scale is a shout into the microphone.
    static constexpr double kClippedShare = 0.002;
    // A step this share of the loudest one or louder is speech.
    static constexpr double kLoudShare = 0.1;
    // A sentence whose words cover less of its speech than this scores less, by the square of
    // the shortfall: the rest was something else.
    static constexpr double kCoverage = 0.8;

    static Verdict verdict(const device::SpeechWord& word);
    // The share of the loud steps of a recording that lie inside words found: a recording of
    // another line leaves much of its speech outside the few words it happens to share.
    static double coverage(const device::VoiceAnalysis& voice);
    // 0-100 for one scored word: 100 at kGood and above, 0 when not heard.
    static double points(const device::SpeechWord& word);

    struct Sentence {
        std::vector<Verdict> verdicts;  // one per word asked for
        int score = -1;                 // 0-100; -1 when no word could be scored
        Note note = Note::None;
    };
    static Sentence judge(const device::VoiceAnalysis& learner);
};
