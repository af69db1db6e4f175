/*
 * Forwards to the generated sound of the media module. Only start() may load the module; stop()
 * and running() go through real(), which does not, since nothing can be playing before the module
 * is there.
 */
#include "desktop/LazySampleOutput.h"

#include "desktop/LazySoundService.h"

namespace desktop {

device::SampleOutput* LazySampleOutput::real() const {
    MediaServices* media = module_.loaded() ? module_.media() : nullptr;
    return media ? &media->sampleOutput() : nullptr;
}

bool LazySampleOutput::start(Pull pull, std::function<void()> onEnd) {
    MediaServices* media = module_.media();
    return media && media->sampleOutput().start(std::move(pull), std::move(onEnd));
}

void LazySampleOutput::stop() {
    if (device::SampleOutput* out = real()) {
        out->stop();
    }
}

bool LazySampleOutput::running() const {
    device::SampleOutput* out = real();
    return out && out->running();
}

}  // namespace desktop
