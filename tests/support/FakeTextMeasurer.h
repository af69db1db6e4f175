#pragma once

#include <string>

#include "device/TextMeasurer.h"

// Text measured by counting characters, so tests know every width in advance: each ASCII
// character is `narrow` x size wide, every other character (Chinese) `wide` x size, and bold
// text `boldFactor` times that. Malformed UTF-8 counts one wide character per bad byte.
class FakeTextMeasurer : public device::TextMeasurer {
public:
    static constexpr double kNarrow = 0.55;
    static constexpr double kWide = 1.0;
    static constexpr double kLine = 1.25;

    double textWidth(const std::string& text, double fontSizePx, bool bold) const override;
    double lineHeight(double fontSizePx) const override { return line_ * fontSizePx; }

    void setFactors(double narrow, double wide, double boldFactor = 1.0, double line = kLine);
    // Calls of textWidth, for tests of caching and layout passes.
    int calls() const { return calls_; }

private:
    double narrow_ = kNarrow;
    double wide_ = kWide;
    double bold_ = 1.0;
    double line_ = kLine;
    mutable int calls_ = 0;
};
