#pragma once

#include "device/SampleOutput.h"

namespace desktop {

class LazySoundService;

// The generated sound of the media module, which is loaded at the first start; without the
// module nothing starts.
class LazySampleOutput : public device::SampleOutput {
public:
    explicit LazySampleOutput(LazySoundService& module) : module_(module) {}

    Handle start(Pull pull, std::function<void()> onEnd) override;
    void stop(Handle sound) override;
    bool running(Handle sound) const override;
    double playedMs(Handle sound) const override;

private:
    device::SampleOutput* real() const;

    LazySoundService& module_;
};

}  // namespace desktop
