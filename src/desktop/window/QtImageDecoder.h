#pragma once

#include "device/ImageDecoder.h"

namespace desktop {

// Whether Qt's image readers decode the bytes into a picture within the limit. A refusal for
// size is told on stderr.
class QtImageDecoder : public device::ImageDecoder {
public:
    bool decodes(const std::vector<std::uint8_t>& bytes) const override;
    bool tooLarge(const std::vector<std::uint8_t>& bytes) const override;
};

}  // namespace desktop
