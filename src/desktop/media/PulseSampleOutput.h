#pragma once

#include <set>

#include "device/SampleOutput.h"

namespace desktop {

class AudioOutput;

// device::SampleOutput on the desktop: each generated sound is one more voice of the shared
// AudioOutput, which asks for frames only when it has room for some (never for none) and gives
// the end notice once the last frame has been heard.
class PulseSampleOutput : public device::SampleOutput {
public:
    explicit PulseSampleOutput(AudioOutput& output) : output_(output) {}
    ~PulseSampleOutput() override;
    PulseSampleOutput(const PulseSampleOutput&) = delete;
    PulseSampleOutput& operator=(const PulseSampleOutput&) = delete;

    Handle start(Pull pull, std::function<void()> onEnd) override;
    void stop(Handle sound) override;
    bool running(Handle sound) const override;
    double playedMs(Handle sound) const override;

private:
    AudioOutput& output_;
    // The voices started here that have not ended: the output also plays the sounds of others.
    std::set<Handle> voices_;
};

}  // namespace desktop
