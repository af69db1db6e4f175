/*
 * Makes a separate stream per call, with no thread running until its connect().
 */
#include "desktop/video/FfmpegRtmpService.h"

#include "desktop/video/FfmpegRtmpStream.h"

namespace desktop {

std::unique_ptr<device::RtmpStream> FfmpegRtmpService::createStream() {
    return std::make_unique<FfmpegRtmpStream>();
}

}  // namespace desktop
