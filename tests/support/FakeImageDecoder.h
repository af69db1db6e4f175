#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/ImageDecoder.h"

// Bytes decode when they begin with the PNG signature and claim no more than kMaxPixels (pictures
// made by png() say their size after it); a test may switch decoding off entirely.
class FakeImageDecoder : public device::ImageDecoder {
public:
    bool decodes(const std::vector<std::uint8_t>& bytes) const override;
    bool tooLarge(const std::vector<std::uint8_t>& bytes) const override;
    void setBroken(bool broken) { broken_ = broken; }

    // A few bytes that decode here, claiming a picture of width x height.
    static std::string png(std::size_t extraBytes = 16, int width = 64, int height = 48);

private:
    bool broken_ = false;
};
