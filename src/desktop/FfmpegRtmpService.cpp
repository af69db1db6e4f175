/*
 * Hands each caller a new, unconnected stream that plays through FFmpeg.
 */
#include "desktop/FfmpegRtmpService.h"

#include "desktop/FfmpegRtmpStream.h"

namespace desktop {

std::unique_ptr<device::RtmpStream> FfmpegRtmpService::createStream() {
    return std::make_unique<FfmpegRtmpStream>();
}

}  // namespace desktop
