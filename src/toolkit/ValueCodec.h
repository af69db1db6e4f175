#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "toolkit/Value.h"

namespace tk {

// The stored form of one value: a version byte, then the value in a compact tagged binary form.
//
//   value  := tag payload
//   Null, False, True: no payload
//   Int: zigzag varint          Double: 8 bytes, the IEEE bits little-endian (exact)
//   Text, Xml, Bytes: varint length + bytes (Xml as XmlData::toString() writes it)
//   List, ObservableList: varint count + values
//   Object: varint count + (key + value) in order; a key is varint (length << 1) + its bytes the
//     first time in the value, varint (number << 1 | 1) after (version 1: length + bytes always)
//   Ref: varint index of a container met earlier in the same value (shared parts and cycles)
//   BytesRef: varint id + varint size: a byte buffer kept in a record of its own (version 2)
//   ListRows, ObservableListRows: varint id: a list whose items are records of their own, one
//     per item (version 2; only as the whole value)
//
// Containers are numbered in the order they are first written, so a container held twice in one
// value comes back as one container held twice.
class ValueCodec {
public:
    static constexpr std::uint8_t kVersion = 2;
    // Values written before byte buffers had records of their own; still read.
    static constexpr std::uint8_t kFirstVersion = 1;
    // Deeper values are refused both ways, so that neither side can run out of stack.
    static constexpr int kMaxDepth = 1000;

    // Byte buffers at least this long are held by encodeParts(), not copied.
    static constexpr std::size_t kSharedBytes = 64 * 1024;
    // A piece of the stored form: bytes of its own, or a byte buffer's bytes as they were.
    using Part =
        std::variant<std::vector<std::uint8_t>, std::shared_ptr<const std::vector<std::uint8_t>>>;

    // Byte buffers at least this long are kept in a record of their own, read when first used.
    static constexpr std::size_t kOwnRecordBytes = 64 * 1024;

    // Where a store keeps byte buffers of their own records. Without one, buffers go inline.
    class OwnRecords {
    public:
        virtual ~OwnRecords() = default;
        // Writing: the id of the record that holds `bytes` as they are now; adds the record to
        // the batch unless it is already on the device as it is.
        virtual std::uint64_t keep(const BytesData& bytes) = 0;
        // Reading: a buffer of `size` bytes kept in record `id`, read when first used; nothing
        // when there is no such record.
        virtual std::shared_ptr<BytesData> find(std::uint64_t id, std::uint64_t size) = 0;
        // Writing a list that is the whole value: the id of the list whose item records it
        // writes; nothing when it cannot be written.
        virtual std::optional<std::uint64_t> rows(const ListData& list) = 0;
        // Reading: that list, built from its item records; null when they cannot be read.
        virtual std::shared_ptr<ListData> list(std::uint64_t id, bool observable) = 0;
    };

    // Nothing when the value nests deeper than kMaxDepth.
    static std::optional<std::vector<std::uint8_t>> encode(const Value& value,
                                                           OwnRecords* records = nullptr);
    // The same form in pieces that join() puts together, on any thread: the value may change
    // meanwhile, the pieces keep what it was. Making them costs next to nothing for a large
    // byte buffer (BytesData::share()).
    static std::optional<std::vector<Part>> encodeParts(const Value& value);
    static std::vector<std::uint8_t> join(const std::vector<Part>& parts);
    // Nothing when the bytes are not a value of this version written by encode().
    static std::optional<Value> decode(std::span<const std::uint8_t> bytes,
                                       OwnRecords* records = nullptr);
    // The version a stored value was written with (0 when there is none).
    static std::uint8_t versionOf(std::span<const std::uint8_t> bytes) {
        return bytes.empty() ? 0 : bytes[0];
    }
};

}  // namespace tk
