/*
 * Builds the FFmpeg RTMP service behind an unmangled name that symbol lookup can find.
 */
#include "desktop/VideoModule.h"

#include "desktop/FfmpegRtmpService.h"

extern "C" device::RtmpService* ceCreateRtmpService() {
    return new desktop::FfmpegRtmpService();
}
