#pragma once

#include <cstddef>
#include <memory>

#include "desktop/media/FfmpegDecoder.h"

struct SwrContext;

namespace desktop {

// Plays a decoded sound out as the output wants it: interleaved stereo float at the output's
// rate, from a start position to the end. Mono goes to both sides; another rate is resampled on
// the way (libswresample, streaming), which costs a little of every period instead of a long
// pass before the sound may start.
class PcmReader {
public:
    PcmReader(std::shared_ptr<const FfmpegDecoder::Pcm> pcm, double startMs, int outputRate);
    ~PcmReader();
    PcmReader(const PcmReader&) = delete;
    PcmReader& operator=(const PcmReader&) = delete;

    // Fills up to `frames` stereo frames; fewer means the sound is over (then always 0).
    std::size_t read(float* interleaved, std::size_t frames);

private:
    std::size_t copy(float* out, std::size_t frames);
    std::size_t resample(float* out, std::size_t frames);

    std::shared_ptr<const FfmpegDecoder::Pcm> pcm_;
    int outputRate_;
    std::size_t cursor_ = 0;  // next frame of the sound to hand out (or to feed the resampler)
    SwrContext* swr_ = nullptr;
    bool over_ = false;
};

}  // namespace desktop
