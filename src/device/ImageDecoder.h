#pragma once

#include <cstdint>
#include <vector>

namespace device {

// Whether bytes are a picture the device can show.
class ImageDecoder {
public:
    // One limit for every picture, wherever it comes from: 16 megapixels, 64 MB as 32-bit
    // pixels, far beyond any slide, banner or news picture and far below what a damaged or
    // hostile header may claim. A picture beyond it is refused where it is fetched, as if it had
    // not arrived, and is never drawn.
    static constexpr std::int64_t kMaxPixels = std::int64_t{16} << 20;

    virtual ~ImageDecoder() = default;
    // Decodes the bytes: false for no picture, or for one beyond kMaxPixels.
    virtual bool decodes(const std::vector<std::uint8_t>& bytes) const = 0;
    // Only reads the header: true when it claims more than kMaxPixels. Cheap, for pictures
    // decoded later, when shown.
    virtual bool tooLarge(const std::vector<std::uint8_t>& bytes) const = 0;
};

}  // namespace device
