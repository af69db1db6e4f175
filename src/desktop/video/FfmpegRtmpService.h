#pragma once

#include "device/RtmpStream.h"

namespace desktop {

// RTMP streams played with FFmpeg's RTMP client; the reports come on the Qt event loop's thread.
class FfmpegRtmpService : public device::RtmpService {
public:
    std::unique_ptr<device::RtmpStream> createStream() override;
};

}  // namespace desktop
