#pragma once

#include <string>

namespace device {

// Measures text in the application's font, in pixels.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual double textWidth(const std::string& text, double fontSizePx, bool bold) const = 0;
    virtual double lineHeight(double fontSizePx) const = 0;
};

}  // namespace device
