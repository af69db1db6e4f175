#pragma once

#include <cstddef>
#include <functional>

namespace device {

// Captures mono 32-bit float samples at 44.1 kHz in blocks, with a gain (0-100) and a silence
// level (0-100) below which blocks count as silence.
class Microphone {
public:
    using Block = std::function<void(const float* samples, std::size_t count)>;
    virtual ~Microphone() = default;
    virtual bool isSupported() const = 0;
    virtual void setGain(double gain) = 0;
    virtual void setSilenceLevel(double level) = 0;
    virtual double activityLevel() const = 0;
    virtual bool start(Block onBlock) = 0;
    virtual void stop() = 0;
};

}  // namespace device
