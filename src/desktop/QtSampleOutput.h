#pragma once

#include "device/SampleOutput.h"

namespace desktop {

class AudioOutput;

// device::SampleOutput on the desktop: the generated sound is one more voice of the shared
// AudioOutput, which asks for frames only when it has room for some (never for none) and gives
// the end notice once the last frame has been heard.
class QtSampleOutput : public device::SampleOutput {
public:
    explicit QtSampleOutput(AudioOutput& output) : output_(output) {}
    ~QtSampleOutput() override { stop(); }
    QtSampleOutput(const QtSampleOutput&) = delete;
    QtSampleOutput& operator=(const QtSampleOutput&) = delete;

    bool start(Pull pull, std::function<void()> onEnd) override;
    void stop() override;
    bool running() const override;

private:
    AudioOutput& output_;
    unsigned long long voice_ = 0;
};

}  // namespace desktop
