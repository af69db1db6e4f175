/*
 * Builds the PulseAudio services behind a C symbol with an unmangled name.
 */
#include "desktop/media/MediaModule.h"

#include "desktop/media/PulseMediaServices.h"

extern "C" desktop::MediaServices* ceCreateMediaServices() {
    return new desktop::PulseMediaServices();
}
