#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "toolkit/ContainerData.h"

namespace tk {

// A byte buffer (recorded samples, pictures). Writes through mutableData() are not seen until
// touch() is called; assign() and append() tell on their own.
//
// The bytes are shared, not copied, by copyOf() and share(), and copied only when one of the
// holders changes them: a long recording is stored and written without copying its megabytes.
class BytesData : public ContainerData {
public:
    BytesData() = default;
    explicit BytesData(std::vector<std::uint8_t> bytes)
        : bytes_(std::make_shared<std::vector<std::uint8_t>>(std::move(bytes))) {}

    // A buffer of its own holding the same bytes as `other`.
    static std::shared_ptr<BytesData> copyOf(const BytesData& other);

    ValueKind kind() const override;

    const std::uint8_t* data() const { return bytes_->data(); }
    std::size_t size() const { return bytes_->size(); }
    bool empty() const { return bytes_->empty(); }
    const std::vector<std::uint8_t>& bytes() const { return *bytes_; }

    // The bytes as they are now, for a reader on another thread: changes made from now on go to
    // a copy of them.
    std::shared_ptr<const std::vector<std::uint8_t>> share() const;

    void assign(std::vector<std::uint8_t> bytes);
    void assign(std::span<const std::uint8_t> bytes);
    void append(std::span<const std::uint8_t> bytes);

    // Good until the next share() or copyOf().
    std::vector<std::uint8_t>& mutableData();
    void touch() { changed(); }

private:
    // The bytes to change, copied first when someone else holds them too.
    std::vector<std::uint8_t>& own();

    std::shared_ptr<std::vector<std::uint8_t>> bytes_ =
        std::make_shared<std::vector<std::uint8_t>>();
    mutable bool shared_ = false;
};

}  // namespace tk
