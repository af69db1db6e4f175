#pragma once

namespace device {

// Uniform random numbers in [0, 1).
class Random {
public:
    virtual ~Random() = default;
    virtual double next() = 0;
};

}  // namespace device
