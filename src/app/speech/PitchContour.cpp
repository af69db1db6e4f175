/*
 * Turns a raw pitch track in hertz into a curve that two voices can be compared by, then stretches
 * one such curve onto the time line of another recording. The semitones method works on a single
 * recording and returns one value per input step; aligned takes that result, with the word times
 * of both recordings, and returns a chosen number of points. NaN stands for a blank all the way
 * through, and aligned copies it along like a value. Nothing is kept between calls.
 */
#include "app/speech/PitchContour.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr float kBlank = std::numeric_limits<float>::quiet_NaN();

// Takes a copy because nth_element reorders it. With an even count it gives the upper of the two
// middle values: 1, 2, 3, 4 gives 3.
float median(std::vector<float> v) {
    if (v.empty()) {
        return kBlank;
    }
    const auto middle = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), middle, v.end());
    return *middle;
}

}  // namespace

std::vector<float> PitchContour::semitones(const std::vector<float>& hz) {
    std::vector<float> out(hz.size(), kBlank);
    std::vector<float> voiced;
    for (float f : hz) {
        if (f > 0) {
            voiced.push_back(f);
        }
    }
    if (voiced.empty()) {
        return out;
    }
    const float reference = median(voiced);
    // Octave errors folded back towards the step before, within each stretch of voice.
    for (std::size_t i = 0; i < hz.size(); ++i) {
        if (hz[i] <= 0) {
            continue;
        }
        // With a reference of 200 Hz, 400 Hz becomes 12 and 100 Hz becomes -12.
        float st = 12 * std::log2(hz[i] / reference);
        // Compared with the folded value before it: after 0, a 12 is over kLeap and becomes 0. As
        // kLeap is more than half an octave, the two loops cannot undo each other.
        if (i > 0 && !std::isnan(out[i - 1])) {
            while (st - out[i - 1] > kLeap) {
                st -= 12;
            }
            while (out[i - 1] - st > kLeap) {
                st += 12;
            }
        }
        out[i] = st;
    }
    // Short stretches dropped, the rest median-filtered within itself.
    std::vector<float> smooth(out.size(), kBlank);
    for (std::size_t start = 0; start < out.size();) {
        if (std::isnan(out[start])) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < out.size() && !std::isnan(out[end])) {
            ++end;
        }
        if (end - start >= static_cast<std::size_t>(kShortestRun)) {
            for (std::size_t i = start; i < end; ++i) {
                // Written as a sum because i - kSmoothing would wrap below zero. The window is cut
                // at the ends of the run, so no NaN reaches median, where it would upset the
                // ordering.
                const std::size_t from = i >= start + kSmoothing ? i - kSmoothing : start;
                const std::size_t to = std::min(end, i + kSmoothing + 1);
                smooth[i] =
                    median(std::vector<float>(out.begin() + static_cast<std::ptrdiff_t>(from),
                                              out.begin() + static_cast<std::ptrdiff_t>(to)));
            }
        }
        start = end;
    }
    // A stretch folded as a whole an octave off is put back about the median.
    std::vector<float> kept;
    for (float st : smooth) {
        if (!std::isnan(st)) {
            kept.push_back(st);
        }
    }
    const float centre = median(kept);
    if (!std::isnan(centre)) {
        for (float& st : smooth) {
            st -= centre;
        }
    }
    return smooth;
}

std::vector<float> PitchContour::aligned(const std::vector<float>& from, double fromStepMs,
                                         const device::VoiceAnalysis& fromVoice,
                                         const device::VoiceAnalysis& toVoice, int points) {
    std::vector<float> out(static_cast<std::size_t>(std::max(0, points)), kBlank);
    if (points <= 0 || fromStepMs <= 0 || toVoice.lengthMs <= 0 || fromVoice.lengthMs <= 0) {
        return out;
    }
    // Moments that correspond: (speaker's ms, learner's ms), both rising.
    std::vector<std::pair<double, double>> anchors{{0, 0}};
    // Words are paired by position, so both analyses must come from the same list of words.
    const std::size_t words = std::min(fromVoice.words.size(), toVoice.words.size());
    for (std::size_t w = 0; w < words; ++w) {
        const device::SpeechWord& a = toVoice.words[w];
        const device::SpeechWord& b = fromVoice.words[w];
        if (!a.found || !b.found) {
            continue;
        }
        // Anchors stay strictly rising on both sides, which keeps t1 - t0 below from being zero. A
        // moment that runs backwards on either side is passed over.
        for (auto [to, at] : {std::pair{a.startMs, b.startMs}, std::pair{a.endMs, b.endMs}}) {
            auto& last = anchors.back();
            if (to > last.first && at > last.second) {
                anchors.emplace_back(to, at);
            } else if (to >= last.first && at >= last.second) {
                last = {to, at};  // a word that starts where the last one ended, on one side
            }
        }
    }
    if (toVoice.lengthMs > anchors.back().first && fromVoice.lengthMs > anchors.back().second) {
        anchors.emplace_back(toVoice.lengthMs, fromVoice.lengthMs);
    }
    std::size_t segment = 0;
    for (int i = 0; i < points; ++i) {
        const double t = (i + 0.5) * toVoice.lengthMs / points;
        // The moments only rise, so the search goes on from the last segment.
        while (segment + 2 < anchors.size() && anchors[segment + 1].first < t) {
            ++segment;
        }
        if (segment + 1 >= anchors.size()) {
            break;
        }
        const auto [t0, f0] = anchors[segment];
        const auto [t1, f1] = anchors[segment + 1];
        // Between (200, 300) and (600, 500), t = 400 gives 400. Past the last anchor its time is
        // held; before a first anchor that was moved off zero the result can be negative, hence
        // the max below.
        const double ms = f0 + (std::min(t, t1) - t0) * (f1 - f0) / (t1 - t0);
        const auto step = static_cast<std::size_t>(std::max(0.0, ms / fromStepMs));
        if (step < from.size()) {
            out[static_cast<std::size_t>(i)] = from[step];
        }
    }
    return out;
}
