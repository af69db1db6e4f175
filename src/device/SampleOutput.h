#pragma once

#include <cstddef>
#include <functional>

namespace device {

// Plays generated sound: interleaved stereo 32-bit float samples at 44.1 kHz, asked for in blocks.
class SampleOutput {
public:
    // Fills `frames` stereo frames; returns the number filled (fewer: the sound has ended).
    using Pull = std::function<std::size_t(float* interleaved, std::size_t frames)>;
    virtual ~SampleOutput() = default;
    virtual bool start(Pull pull, std::function<void()> onEnd) = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
};

}  // namespace device
