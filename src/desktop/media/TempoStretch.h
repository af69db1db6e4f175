#pragma once

#include <memory>
#include <string>

#include "desktop/media/FfmpegDecoder.h"

namespace desktop {

// Slows a decoded sound down (or speeds it up) without changing its pitch, with FFmpeg's atempo
// filter: a waveform-similarity overlap-add that keeps speech clear at the learner's speeds.
// Thread-safe: every call builds its own filter graph, so it runs on the decoding worker.
class TempoStretch {
public:
    // Below this a sound is too short for the filter's windows: it is left as it is.
    static constexpr double kShortestMs = 50;
    static constexpr double kSlowest = 0.5;
    static constexpr double kFastest = 2.0;

    // The sound played `tempo` times as fast: its length divided by `tempo`, same rate and
    // channels. A tempo of 1 (or a sound too short) gives `pcm` itself; a tempo out of range is
    // clamped. Null, with `error` set, when the filter fails.
    static std::shared_ptr<const FfmpegDecoder::Pcm> apply(
        std::shared_ptr<const FfmpegDecoder::Pcm> pcm, double tempo, std::string* error = nullptr);
};

}  // namespace desktop
