#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "device/SampleOutput.h"

// A sound output that asks for samples only when the test pulls them, as a real sink would from
// its own clock.
class FakeSampleOutput : public device::SampleOutput {
public:
    bool start(Pull pull, std::function<void()> onEnd) override;
    void stop() override;
    bool running() const override { return running_; }

    // Test side. Asks the generator for `frames` stereo frames and returns the interleaved samples
    // it filled. A short fill means the sound has ended: the output stops and the end notice is
    // called at once. Empty when not running.
    std::vector<float> pull(std::size_t frames);
    // Makes the next start() fail (no audio device).
    void setFailStart(bool fail) { failStart_ = fail; }
    int starts() const { return starts_; }
    int stops() const { return stops_; }
    // Frames handed out since the last start().
    std::size_t framesPulled() const { return framesPulled_; }

private:
    Pull pull_;
    std::function<void()> onEnd_;
    bool running_ = false;
    bool failStart_ = false;
    int starts_ = 0;
    int stops_ = 0;
    std::size_t framesPulled_ = 0;
    unsigned generation_ = 0;
};
