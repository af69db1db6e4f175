#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "device/SampleOutput.h"

// A sound output that asks for samples only when the test pulls them, as a real sink would from
// its own clock. Sounds started together play together, mixed.
class FakeSampleOutput : public device::SampleOutput {
public:
    Handle start(Pull pull, std::function<void()> onEnd) override;
    void stop(Handle sound) override;
    bool running(Handle sound) const override;

    // Test side. Whether any sound plays.
    bool running() const { return !sounds_.empty(); }
    // Asks every sound playing for `frames` stereo frames and returns their sum, as long as the
    // longest fill. A sound that fills fewer has ended: it stops and its end notice is called at
    // once. Empty when nothing plays.
    std::vector<float> pull(std::size_t frames);
    // Makes the next start() fail (no audio device).
    void setFailStart(bool fail) { failStart_ = fail; }
    int starts() const { return starts_; }
    int stops() const { return stops_; }

private:
    struct Sound {
        Handle handle;
        Pull pull;
        std::function<void()> onEnd;
    };
    Sound* find(Handle sound);

    std::vector<Sound> sounds_;  // in the order they started
    Handle next_ = 1;
    bool failStart_ = false;
    int starts_ = 0;
    int stops_ = 0;
};
