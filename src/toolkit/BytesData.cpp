#include "toolkit/BytesData.h"

#include "toolkit/Value.h"

namespace tk {

ValueKind BytesData::kind() const {
    return ValueKind::Bytes;
}

std::shared_ptr<BytesData> BytesData::copyOf(const BytesData& other) {
    auto copy = std::make_shared<BytesData>();
    copy->bytes_ = other.bytes_;
    copy->shared_ = true;
    other.shared_ = true;
    return copy;
}

std::shared_ptr<const std::vector<std::uint8_t>> BytesData::share() const {
    shared_ = true;
    return bytes_;
}

std::vector<std::uint8_t>& BytesData::own() {
    if (shared_) {
        bytes_ = std::make_shared<std::vector<std::uint8_t>>(*bytes_);
        shared_ = false;
    }
    return *bytes_;
}

std::vector<std::uint8_t>& BytesData::mutableData() {
    return own();
}

void BytesData::assign(std::vector<std::uint8_t> bytes) {
    bytes_ = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
    shared_ = false;
    changed();
}

void BytesData::assign(std::span<const std::uint8_t> bytes) {
    assign(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

void BytesData::append(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t>& mine = own();
    mine.insert(mine.end(), bytes.begin(), bytes.end());
    changed();
}

}  // namespace tk
