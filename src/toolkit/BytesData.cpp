/*
 * Keeps the bytes behind one shared pointer and reads or copies them as late as it can. Reading
 * goes through loaded(), which runs the loader at most once; changing in place goes through own(),
 * which loads first, advances the version and copies when shared_ is set. assign() swaps in new
 * bytes without loading the old ones.
 */
#include "toolkit/BytesData.h"

#include "toolkit/Value.h"

namespace tk {

ValueKind BytesData::kind() const {
    return ValueKind::Bytes;
}

const std::vector<std::uint8_t>& BytesData::loaded() const {
    if (!bytes_) {
        // Loaded (empty) before the read, so that whatever the read sets off finds it loaded.
        Loader load = std::move(load_);
        load_ = nullptr;
        bytes_ = std::make_shared<std::vector<std::uint8_t>>();
        std::optional<std::vector<std::uint8_t>> got = load ? load() : std::nullopt;
        // Bytes of another length than the recorded size count as unreadable: the buffer stays
        // empty and size() drops to 0.
        if (got && got->size() == size_) {
            bytes_ = std::make_shared<std::vector<std::uint8_t>>(std::move(*got));
        }
    }
    return *bytes_;
}

std::shared_ptr<BytesData> BytesData::copyOf(const BytesData& other) {
    auto copy = std::make_shared<BytesData>();
    other.loaded();
    copy->bytes_ = other.bytes_;
    // Both buffers are marked, since either may change first; each then copies in own().
    copy->shared_ = true;
    other.shared_ = true;
    return copy;
}

std::shared_ptr<const std::vector<std::uint8_t>> BytesData::share() const {
    loaded();
    shared_ = true;
    return bytes_;
}

std::vector<std::uint8_t>& BytesData::own() {
    loaded();
    ++version_;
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
    load_ = nullptr;
    ++version_;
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
