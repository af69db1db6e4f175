/*
 * Grades a recording in two stages: each word by how its acoustic score compares with the loop's,
 * then the sentence by the mean of its words, lowered when much of the speech lies outside them.
 * All of it is led by judge, which calls the other methods and overrules them when the recording
 * is silent.
 */
#include "app/speech/SpeechScore.h"

#include <algorithm>
#include <cmath>

// Known is tested before found, so a word outside the dictionary is never held against the
// learner. A score of -120 against a loop score of -75 gives -45, which is Unclear.
SpeechScore::Verdict SpeechScore::verdict(const device::SpeechWord& word) {
    if (!word.known) {
        return Verdict::Plain;
    }
    if (!word.found) {
        return Verdict::NotHeard;
    }
    const double goodness = word.score - word.loopScore;
    return goodness >= kGood      ? Verdict::Good
           : goodness >= kUnclear ? Verdict::Unclear
                                  : Verdict::NotHeard;
}

double SpeechScore::coverage(const device::VoiceAnalysis& voice) {
    if (voice.level.empty() || voice.stepMs <= 0) {
        return 0;
    }
    const float loudest = *std::max_element(voice.level.begin(), voice.level.end());
    int loud = 0, inside = 0;
    for (std::size_t step = 0; step < voice.level.size(); ++step) {
        if (voice.level[step] < loudest * kLoudShare) {
            continue;
        }
        ++loud;
        // The middle of the step decides. A step counts once even where words overlap, and a
        // word's end is not part of it.
        const double ms = (static_cast<double>(step) + 0.5) * voice.stepMs;
        inside += std::any_of(voice.words.begin(), voice.words.end(),
                              [ms](const device::SpeechWord& w) {
                                  return w.found && ms >= w.startMs && ms < w.endMs;
                              })
                      ? 1
                      : 0;
    }
    return loud > 0 ? static_cast<double>(inside) / loud : 0;
}

double SpeechScore::points(const device::SpeechWord& word) {
    switch (verdict(word)) {
        case Verdict::Good:
            return 100;
        // A goodness of -45 gives 30 + 60 * 5 / 10 = 60.
        case Verdict::Unclear:
            // From 90 just under kGood down to 30 at kUnclear.
            return 30 + 60 * (word.score - word.loopScore - kUnclear) / (kGood - kUnclear);
        default:
            return 0;
    }
}

SpeechScore::Sentence SpeechScore::judge(const device::VoiceAnalysis& learner) {
    Sentence out;
    const bool voice =
        !learner.level.empty() &&
        *std::max_element(learner.level.begin(), learner.level.end()) >= kSilentLevel;
    double sum = 0;
    int scored = 0;
    for (const device::SpeechWord& w : learner.words) {
        Verdict v = verdict(w);
        // A silent recording with known words thus scores 0, not -1.
        if (!voice && v != Verdict::Plain) {
            v = Verdict::NotHeard;  // whatever the aligner made of the noise
        }
        out.verdicts.push_back(v);
        if (v != Verdict::Plain) {
            sum += voice ? points(w) : 0;
            ++scored;
        }
    }
    if (scored > 0) {
        // Squared: a third of the speech outside the words costs more than a third of the score,
        // as another line that shares a few short words must not pass.
        const double covered = std::pow(std::min(1.0, coverage(learner) / kCoverage), 2);
        // Words that average 80 with a coverage of 0.6 give 80 * 0.75 * 0.75 = 45. At a coverage
        // of 0.8 or more the average stands. Plain words are in neither sum nor count.
        out.score = static_cast<int>(std::lround(sum / scored * covered));
    }
    // Silence is tested first and hides any clipping.
    out.note = !voice                            ? Note::NoVoice
               : learner.clipped > kClippedShare ? Note::TooLoud
                                                 : Note::None;
    return out;
}
