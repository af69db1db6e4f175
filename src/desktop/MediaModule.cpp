/*
 * Exports the media services' factory under an unmangled name for dlsym().
 */
#include "desktop/MediaModule.h"

#include "desktop/QtMediaServices.h"

extern "C" desktop::MediaServices* ceCreateMediaServices() {
    return new desktop::QtMediaServices();
}
