#pragma once

#include <cstdint>
#include <vector>

namespace device {

// Whether bytes are a picture the device can show.
class ImageDecoder {
public:
    virtual ~ImageDecoder() = default;
    virtual bool decodes(const std::vector<std::uint8_t>& bytes) const = 0;
};

}  // namespace device
