#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "toolkit/ContainerData.h"

namespace tk {

// A byte buffer (recorded samples, pictures). Writes through mutableData() are not seen until
// touch() is called; assign() and append() tell on their own.
//
// The bytes are shared, not copied, by copyOf() and share(), and copied only when one of the
// holders changes them: a long recording is stored and written without copying its megabytes.
//
// A buffer read back from a store may hold only its size at first: its bytes are read when first
// used (any access but size() and empty()). Bytes that cannot be read then read as empty.
class BytesData : public ContainerData, public std::enable_shared_from_this<BytesData> {
public:
    // Reads the bytes kept elsewhere; nothing when they cannot be read.
    using Loader = std::function<std::optional<std::vector<std::uint8_t>>()>;

    BytesData() = default;
    explicit BytesData(std::vector<std::uint8_t> bytes)
        : bytes_(std::make_shared<std::vector<std::uint8_t>>(std::move(bytes))) {}
    // `size` bytes read by `load` when first used.
    BytesData(std::size_t size, Loader load)
        : bytes_(nullptr), size_(size), load_(std::move(load)) {}

    // A buffer of its own holding the same bytes as `other`.
    static std::shared_ptr<BytesData> copyOf(const BytesData& other);

    ValueKind kind() const override;

    const std::uint8_t* data() const { return loaded().data(); }
    std::size_t size() const { return bytes_ ? bytes_->size() : size_; }
    bool empty() const { return size() == 0; }
    const std::vector<std::uint8_t>& bytes() const { return loaded(); }
    // False until the bytes of a buffer read back from a store were first used.
    bool isLoaded() const { return bytes_ != nullptr; }

    // The bytes as they are now, for a reader on another thread: changes made from now on go to
    // a copy of them.
    std::shared_ptr<const std::vector<std::uint8_t>> share() const;

    void assign(std::vector<std::uint8_t> bytes);
    void assign(std::span<const std::uint8_t> bytes);
    void append(std::span<const std::uint8_t> bytes);

    // Good until the next share() or copyOf().
    std::vector<std::uint8_t>& mutableData();
    void touch() {
        ++version_;
        changed();
    }

    // How a store remembers that these bytes are on its device as they are: it notes (store,
    // record, version) once the device took them; any change since makes the version differ.
    struct Kept {
        std::uint64_t store = 0;
        std::uint64_t record = 0;
        std::uint64_t version = 0;
    };
    std::uint64_t version() const { return version_; }
    mutable Kept kept;

private:
    const std::vector<std::uint8_t>& loaded() const;
    // The bytes to change, copied first when someone else holds them too.
    std::vector<std::uint8_t>& own();

    // Null until a buffer read back from a store is loaded.
    mutable std::shared_ptr<std::vector<std::uint8_t>> bytes_ =
        std::make_shared<std::vector<std::uint8_t>>();
    std::size_t size_ = 0;
    mutable Loader load_;
    std::uint64_t version_ = 0;
    mutable bool shared_ = false;
};

}  // namespace tk
