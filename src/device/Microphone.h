#pragma once

#include <cstddef>
#include <functional>

namespace device {

// Captures mono 32-bit float samples at 44.1 kHz in blocks, with a gain (0-100, 50 leaves the
// samples as they are) and a silence level (0-100): a block whose activity stays below the level
// counts as silence and is not delivered, unless the time-out (ms) has passed since the last
// block delivered (0: never). Level 0 delivers every block.
class Microphone {
public:
    using Block = std::function<void(const float* samples, std::size_t count)>;
    virtual ~Microphone() = default;
    // False when the device has no input to capture from, as last found: answered at once,
    // without asking the device.
    virtual bool isSupported() const = 0;
    // Asks the device again whether it has an input, without waiting; until the answer is in,
    // isSupported() keeps the last one.
    virtual void recheck() = 0;
    // Called, later, whenever an answer came in (isSupported() may have changed).
    virtual void setOnSupportChange(std::function<void()> onChange) = 0;
    virtual void setGain(double gain) = 0;
    virtual void setSilenceLevel(double level, double timeoutMs = 0) = 0;
    virtual double activityLevel() const = 0;
    // False when the input cannot be opened; nothing is delivered then.
    virtual bool start(Block onBlock) = 0;
    virtual void stop() = 0;
    // Called once, later, when a started capture breaks off (the input went away); the
    // microphone is stopped by then.
    virtual void setOnFailure(std::function<void()> onFailure) = 0;
};

}  // namespace device
