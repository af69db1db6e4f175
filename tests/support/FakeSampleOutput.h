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
    // What was pulled, `latency` frames later; below 0 without a clock.
    double playedMs(Handle sound) const override;

    // Test side. Whether any sound plays.
    bool running() const { return !sounds_.empty(); }
    // Asks every sound playing for `frames` stereo frames and returns their sum, as long as the
    // longest fill. A sound that fills fewer has ended: it stops and its end notice is called at
    // once. Empty when nothing plays.
    std::vector<float> pull(std::size_t frames);
    // Makes the next start() fail (no audio device).
    void setFailStart(bool fail) { failStart_ = fail; }
    // The sink plays what it pulled this many frames later.
    void setLatency(std::size_t frames) { latency_ = frames; }
    // An output that keeps no clock.
    void setClockless(bool clockless) { clockless_ = clockless; }
    int starts() const { return starts_; }
    int stops() const { return stops_; }

private:
    struct Sound {
        Handle handle;
        Pull pull;
        std::function<void()> onEnd;
        std::size_t pulled = 0;
    };
    Sound* find(Handle sound);

    std::vector<Sound> sounds_;  // in the order they started
    Handle next_ = 1;
    bool failStart_ = false;
    bool clockless_ = false;
    std::size_t latency_ = 0;
    int starts_ = 0;
    int stops_ = 0;
};
