/*
 * Turns a decoded sound into stereo float blocks on demand. The constructor picks the path once:
 * equal rates leave swr_ null and read() copies straight from the samples, while differing rates
 * set up a resampler that read() feeds piece by piece. Both paths advance the same cursor_, so
 * reads must follow one another. A block that comes back short sets over_, which ends the sound
 * for good.
 */
#include "desktop/media/PcmReader.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace desktop {

PcmReader::PcmReader(std::shared_ptr<const FfmpegDecoder::Pcm> pcm, double startMs, int outputRate)
    : pcm_(std::move(pcm)), outputRate_(outputRate) {
    // An unusable sound counts as already over: read() then returns 0 without touching pcm_, which
    // may be null.
    if (!pcm_ || pcm_->frames() == 0 || pcm_->channels < 1 || pcm_->channels > 2) {
        over_ = true;
        return;
    }
    const double start = std::max(0.0, startMs) * pcm_->sampleRate / 1000.0;
    // At 44100 Hz a start of 500 ms is frame 22050. The cap at frames() keeps the later
    // subtractions of cursor_ from wrapping below zero.
    cursor_ = std::min(static_cast<std::size_t>(std::llround(start)), pcm_->frames());
    if (pcm_->sampleRate != outputRate_) {
        AVChannelLayout in;
        AVChannelLayout out;
        av_channel_layout_default(&in, pcm_->channels);
        av_channel_layout_default(&out, 2);
        int rc = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_FLT, outputRate_, &in,
                                     AV_SAMPLE_FMT_FLT, pcm_->sampleRate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        if (rc < 0 || swr_init(swr_) < 0) {
            // This also nulls swr_, so the destructor's call does nothing.
            swr_free(&swr_);
            over_ = true;
        }
    }
}

PcmReader::~PcmReader() {
    swr_free(&swr_);
}

std::size_t PcmReader::read(float* interleaved, std::size_t frames) {
    if (over_ || frames == 0) {
        return 0;
    }
    const std::size_t got = swr_ ? resample(interleaved, frames) : copy(interleaved, frames);
    // A sound that ends exactly on a block's edge gets here one call later, with got at 0.
    if (got < frames) {
        over_ = true;
    }
    return got;
}

std::size_t PcmReader::copy(float* out, std::size_t frames) {
    const std::size_t n = std::min(frames, pcm_->frames() - cursor_);
    const float* in = pcm_->samples.data() + cursor_ * static_cast<std::size_t>(pcm_->channels);
    if (pcm_->channels == 2) {
        std::memcpy(out, in, n * 2 * sizeof(float));
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            out[2 * i] = in[i];
            out[2 * i + 1] = in[i];
        }
    }
    cursor_ += n;
    return n;
}

std::size_t PcmReader::resample(float* out, std::size_t frames) {
    const std::size_t channels = static_cast<std::size_t>(pcm_->channels);
    std::size_t got = 0;
    while (got < frames) {
        auto* dst = reinterpret_cast<std::uint8_t*>(out + got * 2);
        const int room = static_cast<int>(frames - got);
        int n = 0;
        if (cursor_ < pcm_->frames()) {
            // Just enough input for the room left; the resampler keeps any surplus for later.
            const double need =
                std::ceil(static_cast<double>(room) * pcm_->sampleRate / outputRate_) + 1;
            // To fill 480 frames at 48000 Hz from 44100 Hz, need is 441 + 1 = 442.
            const std::size_t feed =
                std::min(pcm_->frames() - cursor_, static_cast<std::size_t>(need));
            const auto* src =
                reinterpret_cast<const std::uint8_t*>(pcm_->samples.data() + cursor_ * channels);
            n = swr_convert(swr_, &dst, room, &src, static_cast<int>(feed));
            // The resampler takes the whole feed even when n is 0, as while its filter fills; the
            // cursor still moves, so the loop ends.
            cursor_ += feed;
        } else {
            // Input over: drain the filter's tail, in as many calls as it takes.
            n = swr_convert(swr_, &dst, room, nullptr, 0);
            if (n == 0) {
                break;
            }
        }
        if (n < 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace desktop
