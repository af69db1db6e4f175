#pragma once

#include <algorithm>
#include <cmath>
#include <string>

namespace device {

// Measures text in the application's font, in pixels.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual double textWidth(const std::string& text, double fontSizePx, bool bold) const = 0;
    virtual double lineHeight(double fontSizePx) const = 0;
    // How many lines `text` takes wrapped at `width` (each "\n" starts a line), as a label that
    // wraps draws it. This estimate wraps each paragraph by its whole width; a measurer that lays
    // text out knows better.
    virtual int wrappedLines(const std::string& text, double fontSizePx, bool bold,
                             double width) const {
        int lines = 0;
        std::size_t start = 0;
        while (true) {
            const std::size_t end = text.find('\n', start);
            const double w = textWidth(text.substr(start, end - start), fontSizePx, bold);
            lines += std::max(1, static_cast<int>(std::ceil(w / std::max(1.0, width))));
            if (end == std::string::npos) {
                return lines;
            }
            start = end + 1;
        }
    }
};

}  // namespace device
