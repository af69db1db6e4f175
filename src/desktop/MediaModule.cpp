/*
 * Exports the factory for the PulseAudio services under an unmangled name.
 */
#include "desktop/MediaModule.h"

#include "desktop/PulseMediaServices.h"

extern "C" desktop::MediaServices* ceCreateMediaServices() {
    return new desktop::PulseMediaServices();
}
