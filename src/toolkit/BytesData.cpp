/*
 * Replaces or extends the byte buffer and calls changed() afterwards, so that owners are told only
 * once the new content is in place.
 */
#include "toolkit/BytesData.h"

#include "toolkit/Value.h"

namespace tk {

ValueKind BytesData::kind() const {
    return ValueKind::Bytes;
}

void BytesData::assign(std::vector<std::uint8_t> bytes) {
    bytes_ = std::move(bytes);
    changed();
}

void BytesData::assign(std::span<const std::uint8_t> bytes) {
    bytes_.assign(bytes.begin(), bytes.end());
    changed();
}

void BytesData::append(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    changed();
}

}  // namespace tk
