#pragma once

namespace desktop {
class MediaServices;
}

// The media module (FFmpeg decoding, PulseAudio output and input) is a shared object loaded at
// the first use of sound, so that neither library is loaded when the application starts.
extern "C" {
// Makes the module's services; the caller owns them. Called on the user-interface thread, after
// the QGuiApplication exists.
desktop::MediaServices* ceCreateMediaServices();
}
