/*
 * Judges byte vectors as pictures without decoding them: both queries match the eight signature
 * bytes, then compare the size written as text behind them with kMaxPixels. png() writes that same
 * layout, so its output can be fed straight back. Only decodes() heeds the broken switch;
 * tooLarge() answers regardless.
 */
#include "support/FakeImageDecoder.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

const std::string kSignature = "\x89PNG\r\n\x1a\n";

bool hasSignature(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() > kSignature.size() &&
           std::equal(kSignature.begin(), kSignature.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The size a fake picture claims: "<width>x<height>;" after the signature.
std::int64_t pixelsOf(const std::vector<std::uint8_t>& bytes) {
    // Needs hasSignature() to have passed, or the range could start beyond the end. The copy gives
    // sscanf a terminated string of at most 24 characters.
    const std::string header(bytes.begin() + static_cast<long>(kSignature.size()),
                             bytes.begin() + static_cast<long>(std::min<std::size_t>(
                                                 bytes.size(), kSignature.size() + 24)));
    long long width = 0;
    long long height = 0;
    // Unreadable size text counts as 0 pixels, not as a failure.
    if (std::sscanf(header.c_str(), "%lldx%lld;", &width, &height) != 2) {
        return 0;
    }
    return width * height;
}

}  // namespace

bool FakeImageDecoder::decodes(const std::vector<std::uint8_t>& bytes) const {
    return !broken_ && hasSignature(bytes) && pixelsOf(bytes) <= kMaxPixels;
}

bool FakeImageDecoder::tooLarge(const std::vector<std::uint8_t>& bytes) const {
    return hasSignature(bytes) && pixelsOf(bytes) > kMaxPixels;
}

// With the defaults this is 8 + 6 + 16 = 30 bytes, claiming 64 * 48 = 3072 pixels.
std::string FakeImageDecoder::png(std::size_t extraBytes, int width, int height) {
    return kSignature + std::to_string(width) + "x" + std::to_string(height) + ";" +
           std::string(extraBytes, 'p');
}
