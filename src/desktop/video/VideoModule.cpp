/*
 * Lets a loader reach the C++ service through an unmangled symbol.
 */
#include "desktop/video/VideoModule.h"

#include "desktop/video/FfmpegRtmpService.h"

extern "C" device::RtmpService* ceCreateRtmpService() {
    return new desktop::FfmpegRtmpService();
}
