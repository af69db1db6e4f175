#pragma once

namespace device {
class RtmpService;
}

// The video module (RTMP streams on FFmpeg) is a shared object loaded when the first stream is
// made, so that FFmpeg's network and decoding libraries are not loaded when the application
// starts.
extern "C" {
// Makes the module's RTMP service; the caller owns it. Called on the user-interface thread, after
// the Qt application object exists.
device::RtmpService* ceCreateRtmpService();
}
