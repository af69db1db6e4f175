#pragma once

#include <memory>
#include <string>

#include "desktop/loaders/ModuleService.h"
#include "desktop/media/MediaServices.h"
#include "device/SoundService.h"

namespace desktop {

// The desktop sound service, loaded from the media module on first use (the module pulls in
// FFmpeg and libpulse, which would otherwise cost every start). Without the module, sounds
// fail to load, as on a machine that cannot play them. It holds the module for the generated
// sound and the microphone too (LazySampleOutput, LazyMicrophone).
class LazySoundService : public device::SoundService {
public:
    explicit LazySoundService(std::string modulePath);

    std::unique_ptr<device::Sound> createSound() override;
    // Starts loading the module on a thread of its own, for a first sound that does not wait.
    void preload() { module_.preload(); }
    // Loads the module if that was not tried yet; false when it is missing.
    bool available();
    // Whether the module was loaded (by a first sound), without loading it.
    bool loaded() const { return module_.loaded(); }
    // A sound of the module's service (or one that never loads).
    std::unique_ptr<device::Sound> createRealSound();
    // The module's services, loading it the first time; null without it.
    MediaServices* media() { return module_.get(); }

private:
    ModuleService<MediaServices> module_;
};

}  // namespace desktop
