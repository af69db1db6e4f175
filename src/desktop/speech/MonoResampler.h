#pragma once

#include <vector>

namespace desktop {

// Mono float samples from one rate to another, by libswresample.
class MonoResampler {
public:
    static std::vector<float> convert(const float* samples, std::size_t count, int fromRate,
                                      int toRate);
    // To the 16-bit samples the recognizer reads, clamped at full scale.
    static std::vector<short> toShorts(const std::vector<float>& samples);
};

}  // namespace desktop
