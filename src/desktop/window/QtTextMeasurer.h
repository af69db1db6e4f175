#pragma once

#include "device/TextMeasurer.h"

namespace desktop {

// Measures text in the font the painter draws with, so that measured layouts fit when drawn: as a
// label shows it, cut to the label's limit.
class QtTextMeasurer : public device::TextMeasurer {
public:
    double textWidth(const std::string& text, double fontSizePx, bool bold) const override;
    // The font's natural line height (ascent plus descent) at this size.
    double lineHeight(double fontSizePx) const override;
    // Laid out as the painter lays out a wrapping label.
    int wrappedLines(const std::string& text, double fontSizePx, bool bold,
                     double width) const override;
};

}  // namespace desktop
