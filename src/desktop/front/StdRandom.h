#pragma once

#include <random>

#include "device/Random.h"

namespace desktop {

// Uniform numbers in [0, 1) from a Mersenne Twister seeded from the system's entropy.
class StdRandom : public device::Random {
public:
    StdRandom() : engine_(std::random_device{}()) {}
    double next() override { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); }

private:
    std::mt19937_64 engine_;
};

}  // namespace desktop
