#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "toolkit/ContainerData.h"

namespace tk {

// A byte buffer (recorded samples, pictures). Writes through mutableData() are not seen until
// touch() is called; assign() and append() tell on their own.
class BytesData : public ContainerData {
public:
    BytesData() = default;
    explicit BytesData(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    ValueKind kind() const override;

    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    void assign(std::vector<std::uint8_t> bytes);
    void assign(std::span<const std::uint8_t> bytes);
    void append(std::span<const std::uint8_t> bytes);

    std::vector<std::uint8_t>& mutableData() { return bytes_; }
    void touch() { changed(); }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace tk
