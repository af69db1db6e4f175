#pragma once

#include <vector>

#include "device/SpeechAnalyzer.h"

// A voice's melody as the learner compares it: semitones from the voice's own median (so a
// woman's and a man's compare fairly), octave jumps of the tracker folded back, smoothed, and
// blank (NaN) where there is no voice.
class PitchContour {
public:
    // A step further than this from the one before it, within one stretch of voice, is an octave
    // error of the tracker: no voice leaps so far in 10 ms.
    static constexpr float kLeap = 9;
    // Stretches of voice shorter than this many steps are the tracker's noise.
    static constexpr int kShortestRun = 3;
    // Steps each side of the median filter.
    static constexpr int kSmoothing = 2;

    static std::vector<float> semitones(const std::vector<float>& hz);

    // `points` values over the speaker's line: the contour `from` (steps of `fromStepMs`) at the
    // moments that correspond to them. Each word found in both voices maps onto the speaker's
    // word, in between the time is stretched evenly; with no word in common, the one sound's
    // length is stretched onto the other's.
    static std::vector<float> aligned(const std::vector<float>& from, double fromStepMs,
                                      const device::VoiceAnalysis& fromVoice,
                                      const device::VoiceAnalysis& toVoice, int points);
};
