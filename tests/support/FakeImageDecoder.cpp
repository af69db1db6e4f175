/*
 * Compares the leading bytes with a fixed signature, which png() also writes.
 */
#include "support/FakeImageDecoder.h"

#include <algorithm>
#include <string>

namespace {
const std::string kSignature = "\x89PNG\r\n\x1a\n";
}

bool FakeImageDecoder::decodes(const std::vector<std::uint8_t>& bytes) const {
    // The size test guards std::equal, which reads the signature's full length; a bare signature
    // does not decode.
    return !broken_ && bytes.size() > kSignature.size() &&
           std::equal(kSignature.begin(), kSignature.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::string FakeImageDecoder::png(std::size_t extraBytes) {
    return kSignature + std::string(extraBytes, 'p');
}
