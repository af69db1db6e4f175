/*
 * Converts mono float audio in one pass, input first and then the filter's remainder, and trims
 * the buffer to what was produced. A separate step turns floats into 16-bit samples.
 */
#include "desktop/speech/MonoResampler.h"

#include <algorithm>
#include <climits>
#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace desktop {

std::vector<float> MonoResampler::convert(const float* samples, std::size_t count, int fromRate,
                                          int toRate) {
    // libswresample counts samples in int, so larger inputs are refused before the cast below;
    // every refusal or failure yields an empty vector.
    if (count == 0 || fromRate <= 0 || toRate <= 0 || count > INT_MAX / 2) {
        return {};
    }
    if (fromRate == toRate) {
        return std::vector<float>(samples, samples + count);
    }
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, toRate, &mono, AV_SAMPLE_FMT_FLT,
                            fromRate, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
        // Also reached when allocation failed: swr_free accepts a null context.
        swr_free(&swr);
        return {};
    }
    const int in = static_cast<int>(count);
    std::vector<float> out(static_cast<std::size_t>(swr_get_out_samples(swr, in)) + 64);
    auto* outData = reinterpret_cast<uint8_t*>(out.data());
    const auto* inData = reinterpret_cast<const uint8_t*>(samples);
    int made = swr_convert(swr, &outData, static_cast<int>(out.size()), &inData, in);
    if (made >= 0) {
        // What the filter still holds.
        uint8_t* tail = reinterpret_cast<uint8_t*>(out.data() + made);
        // Null input flushes the filter's delayed samples; without it the end of the sound would
        // be missing.
        const int more = swr_convert(swr, &tail, static_cast<int>(out.size()) - made, nullptr, 0);
        made += std::max(0, more);
    }
    swr_free(&swr);
    out.resize(static_cast<std::size_t>(std::max(0, made)));
    return out;
}

std::vector<short> MonoResampler::toShorts(const std::vector<float>& samples) {
    std::vector<short> out(samples.size());
    std::transform(samples.begin(), samples.end(), out.begin(), [](float v) {
        // NaN and infinities become silence. Full scale maps symmetrically: 1.0 gives 32767, -1.0
        // gives -32767.
        const float clamped = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
        return static_cast<short>(std::lround(clamped * 32767.0f));
    });
    return out;
}

}  // namespace desktop
