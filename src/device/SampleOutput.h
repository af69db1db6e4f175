#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace device {

// Plays generated sound: interleaved stereo 32-bit float samples at 44.1 kHz, asked for in blocks.
// Every start is a sound of its own, named by the handle it hands back, so that whoever stops a
// sound stops only theirs.
class SampleOutput {
public:
    // Names one started sound; 0 names none.
    using Handle = std::uint64_t;
    // Fills `frames` stereo frames; returns the number filled (fewer: the sound has ended).
    using Pull = std::function<std::size_t(float* interleaved, std::size_t frames)>;
    virtual ~SampleOutput() = default;
    // 0 when nothing can play. `onEnd` comes once the sound has ended by itself, never after stop.
    virtual Handle start(Pull pull, std::function<void()> onEnd) = 0;
    // A sound that has ended or was stopped already: nothing.
    virtual void stop(Handle sound) = 0;
    virtual bool running(Handle sound) const = 0;
    // Milliseconds of the sound heard so far by the output's own clock, 0 before its first frame
    // is heard; below 0 for a sound not running, or an output that keeps no clock.
    virtual double playedMs(Handle sound) const {
        (void)sound;
        return -1;
    }
};

}  // namespace device
