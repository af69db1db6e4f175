#pragma once

#include <cstddef>
#include <vector>

#include "device/Random.h"

// Random numbers from a fixed sequence, repeated when it runs out.
class FakeRandom : public device::Random {
public:
    FakeRandom() = default;
    explicit FakeRandom(std::vector<double> sequence) : sequence_(std::move(sequence)) {}

    double next() override;

    void setSequence(std::vector<double> sequence);
    // How many numbers were drawn.
    std::size_t draws() const { return draws_; }

private:
    std::vector<double> sequence_{0.25};
    std::size_t draws_ = 0;
};
