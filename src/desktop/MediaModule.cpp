#include "desktop/MediaModule.h"

#include "desktop/QtSoundService.h"

extern "C" device::SoundService* ceCreateSoundService() {
    return new desktop::QtSoundService();
}
