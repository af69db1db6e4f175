#pragma once

namespace device {
class SoundService;
}

// The media module (FFmpeg decoding and Qt Multimedia output) is a shared object loaded at the
// first use of sound, so that neither library is loaded when the application starts.
extern "C" {
// Makes the module's sound service; the caller owns it. Called on the user-interface thread,
// after the QGuiApplication exists.
device::SoundService* ceCreateSoundService();
}
