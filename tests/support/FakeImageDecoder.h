#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/ImageDecoder.h"

// Bytes decode when they begin with the PNG signature; a test may switch decoding off entirely.
class FakeImageDecoder : public device::ImageDecoder {
public:
    bool decodes(const std::vector<std::uint8_t>& bytes) const override;
    void setBroken(bool broken) { broken_ = broken; }

    // A few bytes that decode here.
    static std::string png(std::size_t extraBytes = 16);

private:
    bool broken_ = false;
};
