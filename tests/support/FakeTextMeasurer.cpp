/*
 * Computes text widths from counts of narrow and wide characters, scaled by font size and optional
 * bold factor.
 */
#include "support/FakeTextMeasurer.h"

double FakeTextMeasurer::textWidth(const std::string& text, double fontSizePx, bool bold) const {
    ++calls_;
    int narrow = 0;
    int wide = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++narrow;
            ++i;
            continue;
        }
        // The lead byte gives the length: 0xE4 means 3 bytes, counted as one wide character if two
        // continuation bytes follow. Otherwise only this byte is consumed and the next is examined
        // afresh.
        std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        bool valid = length > 1 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        ++wide;
        i += valid ? length : 1;
    }
    const double width = (narrow * narrow_ + wide * wide_) * fontSizePx;
    return bold ? width * bold_ : width;
}

void FakeTextMeasurer::setFactors(double narrow, double wide, double boldFactor, double line) {
    narrow_ = narrow;
    wide_ = wide;
    bold_ = boldFactor;
    line_ = line;
}
