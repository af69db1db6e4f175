/*
 * Forwards generated sound to the media module's output. Only start() may load the module; the
 * other calls go through real(), which gives null until it is loaded.
 */
#include "desktop/loaders/LazySampleOutput.h"

#include "desktop/loaders/LazySoundService.h"

namespace desktop {

device::SampleOutput* LazySampleOutput::real() const {
    MediaServices* media = module_.loaded() ? module_.media() : nullptr;
    return media ? &media->sampleOutput() : nullptr;
}

LazySampleOutput::Handle LazySampleOutput::start(Pull pull, std::function<void()> onEnd) {
    MediaServices* media = module_.media();
    // Without the module the handle is 0, the pull is never called and onEnd never runs.
    return media ? media->sampleOutput().start(std::move(pull), std::move(onEnd)) : 0;
}

void LazySampleOutput::stop(Handle sound) {
    if (device::SampleOutput* out = real()) {
        out->stop(sound);
    }
}

bool LazySampleOutput::running(Handle sound) const {
    device::SampleOutput* out = real();
    return out && out->running(sound);
}

double LazySampleOutput::playedMs(Handle sound) const {
    device::SampleOutput* out = real();
    return out ? out->playedMs(sound) : -1;
}

}  // namespace desktop
