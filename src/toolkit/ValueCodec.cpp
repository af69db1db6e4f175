/*
 * Turns a Value tree into a flat byte sequence and back. Writer walks the value depth first and
 * numbers containers and object keys as it meets them; Reader rebuilds the same numbering while it
 * reads, so a stored number means the same thing on both sides and any change to the order must be
 * made in both. encode() produces one buffer, while encodeParts() leaves large byte buffers as
 * separate pieces for join() to put together later. decode() accepts a known version byte followed
 * by exactly one value, and empties whatever was half built when it refuses.
 */
#include "toolkit/ValueCodec.h"

#include <bit>
#include <cstring>
#include <string>
#include <unordered_map>

#include "toolkit/BytesData.h"
#include "toolkit/ContainerData.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/XmlData.h"

namespace tk {

namespace {

// The numbers are the stored form: never renumber, only add.
enum Tag : std::uint8_t {
    kNull = 0,
    kFalse = 1,
    kTrue = 2,
    kInt = 3,
    kDouble = 4,
    kText = 5,
    kList = 6,
    kObservableList = 7,
    kObject = 8,
    kXml = 9,
    kBytes = 10,
    kRef = 11,
    // The stream holds just an id and a size here, so reading it back takes an OwnRecords that
    // knows the id.
    kBytesRef = 12,
    // This tag and the next are put out by encode() itself, not by Writer.
    kListRows = 13,
    kObservableListRows = 14,
};

// Serves one value: the numbers in seen_ and keys_ have meaning only within a single stream. When
// write() returns false the output is left cut off in the middle, so the callers drop it.
class Writer {
public:
    // With `parts`, large byte buffers end the piece being written and are held as a piece of
    // their own.
    explicit Writer(std::vector<std::uint8_t>& out, std::vector<ValueCodec::Part>* parts = nullptr,
                    ValueCodec::OwnRecords* records = nullptr)
        : out_(out), parts_(parts), records_(records) {}

    bool write(const Value& v, int depth) {
        // The root is depth 0, so depth 1000 still passes and 1001 fails. Reader::read() makes the
        // same test before it looks at the tag, which means a reference counts as a level on both
        // sides.
        if (depth > ValueCodec::kMaxDepth) {
            return false;
        }
        ContainerData* c = v.container();
        if (c != nullptr) {
            // The number is taken before the contents are written, so a container that holds
            // itself finds its own entry and ends as a reference instead of recursing. A plain
            // list holding only itself is stored, after the version byte, as 6, 1, 11, 0: list,
            // one item, reference, container 0.
            auto [it, added] = seen_.emplace(c, seen_.size());
            if (!added) {
                out_.push_back(kRef);
                varint(it->second);
                return true;
            }
        }
        switch (v.kind()) {
            case ValueKind::Null:
                out_.push_back(kNull);
                return true;
            case ValueKind::Bool:
                out_.push_back(*v.asBool() ? kTrue : kFalse);
                return true;
            case ValueKind::Int: {
                auto i = static_cast<std::uint64_t>(*v.asInt());
                out_.push_back(kInt);
                // Zigzag, so that small negative numbers stay short.
                varint((i << 1) ^ (0 - (i >> 63)));
                return true;
            }
            case ValueKind::Double: {
                // Going through the raw bits keeps what a decimal form could lose, such as the
                // sign of -0.0. Shifting puts the low byte first whatever the byte order of the
                // machine: 1.0 ends in F0 3F after six zero bytes.
                auto bits = std::bit_cast<std::uint64_t>(*v.asNumber());
                out_.push_back(kDouble);
                for (int b = 0; b < 8; ++b) {
                    out_.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
                }
                return true;
            }
            case ValueKind::Text: {
                out_.push_back(kText);
                std::string s = *v.asText();
                chunk(s.data(), s.size());
                return true;
            }
            case ValueKind::List:
            case ValueKind::ObservableList: {
                auto& l = static_cast<const ListData&>(*c);
                out_.push_back(l.isObservable() ? kObservableList : kList);
                varint(l.size());
                for (const Value& item : l) {
                    if (!write(item, depth + 1)) {
                        return false;
                    }
                }
                return true;
            }
            case ValueKind::Object: {
                auto& o = static_cast<const ObjectData&>(*c);
                out_.push_back(kObject);
                varint(o.size());
                for (const auto& [key, item] : o) {
                    // A key met before in the value is written as its number.
                    auto [known, added] = keys_.emplace(key, keys_.size());
                    // Numbering runs across the whole value, not per object, and the low bit tells
                    // the two forms apart. If "id" is the first key met, it is written as 4
                    // (length 2, shifted) and its two bytes; the next object with that key writes
                    // just 1 (number 0, shifted, plus the mark).
                    if (!added) {
                        varint((known->second << 1) | 1);
                    } else {
                        varint(static_cast<std::uint64_t>(key.size()) << 1);
                        out_.insert(out_.end(), key.begin(), key.end());
                    }
                    if (!write(item, depth + 1)) {
                        return false;
                    }
                }
                return true;
            }
            case ValueKind::Xml: {
                out_.push_back(kXml);
                // Must be the text of toString(): the reader hands it to XmlData::restore(), which
                // refuses text in any other form.
                std::string s = static_cast<const XmlData&>(*c).toString();
                chunk(s.data(), s.size());
                return true;
            }
            case ValueKind::Bytes: {
                auto& b = static_cast<const BytesData&>(*c);
                // The buffer has already taken its container number above, so Reader must add it
                // to its table as well, although the bytes are stored elsewhere. The size goes
                // along because OwnRecords::find() asks for it.
                if (records_ != nullptr && b.size() >= ValueCodec::kOwnRecordBytes) {
                    out_.push_back(kBytesRef);
                    varint(records_->keep(b));
                    varint(b.size());
                    return true;
                }
                out_.push_back(kBytes);
                if (parts_ != nullptr && b.size() >= ValueCodec::kSharedBytes) {
                    // The length closes the current piece, the shared buffer becomes the next one,
                    // and writing goes on in a new piece. Joined in that order, the bytes are the
                    // same as those chunk() would have produced.
                    varint(b.size());
                    parts_->emplace_back(std::move(out_));
                    // A moved-from vector has an unspecified content, so it is cleared before it
                    // is used for the next piece.
                    out_.clear();
                    parts_->emplace_back(b.share());
                    return true;
                }
                chunk(b.data(), b.size());
                return true;
            }
        }
        return false;
    }

private:
    // Seven bits per byte, lowest first, with the high bit set on all bytes but the last. 300
    // becomes AC 02: its low seven bits are 2C, marked with 80, and 2 remains. A full 64-bit
    // number takes ten bytes.
    void varint(std::uint64_t n) {
        while (n >= 0x80) {
            out_.push_back(static_cast<std::uint8_t>(n | 0x80));
            n >>= 7;
        }
        out_.push_back(static_cast<std::uint8_t>(n));
    }

    void chunk(const void* data, std::size_t size) {
        varint(size);
        auto* p = static_cast<const std::uint8_t*>(data);
        out_.insert(out_.end(), p, p + size);
    }

    std::vector<std::uint8_t>& out_;
    std::vector<ValueCodec::Part>* parts_;
    ValueCodec::OwnRecords* records_;
    // Keyed by address, so two equal but separate lists get two numbers and come back as two
    // lists.
    std::unordered_map<const ContainerData*, std::uint64_t> seen_;
    std::unordered_map<std::string, std::uint64_t> keys_;
};

// Takes its input as possibly damaged: counts, lengths and indexes are checked against what is
// left or known before they are used. After a failed read(), the containers built so far are still
// in table_ and abandon() has to be called.
class Reader {
public:
    Reader(std::span<const std::uint8_t> in, ValueCodec::OwnRecords* records, bool keyNumbers)
        : in_(in), records_(records), keyNumbers_(keyNumbers) {}

    bool atEnd() const { return pos_ == in_.size(); }

    bool byte(std::uint8_t& b) {
        if (pos_ >= in_.size()) {
            return false;
        }
        b = in_[pos_++];
        return true;
    }

    bool read(Value& out, int depth) {
        std::uint8_t tag = 0;
        if (depth > ValueCodec::kMaxDepth || !byte(tag)) {
            return false;
        }
        switch (tag) {
            case kNull:
                out = Value();
                return true;
            case kFalse:
            case kTrue:
                out = Value(tag == kTrue);
                return true;
            case kInt:
                return readInt(out);
            case kDouble:
                return readDouble(out);
            case kText: {
                std::span<const std::uint8_t> s;
                if (!chunk(s)) {
                    return false;
                }
                out = Value(std::string(s.begin(), s.end()));
                return true;
            }
            case kList:
            case kObservableList:
                return readList(out, tag == kObservableList, depth);
            case kObject:
                return readObject(out, depth);
            case kXml:
                return readXml(out);
            case kBytes: {
                std::span<const std::uint8_t> s;
                if (!chunk(s)) {
                    return false;
                }
                out = Value::bytes(std::vector<std::uint8_t>(s.begin(), s.end()));
                // Byte buffers and XML hold no other values, so they can join the table once
                // complete. Lists and objects have to join it before their items are read.
                table_.push_back(out);
                return true;
            }
            case kBytesRef: {
                std::uint64_t id = 0;
                std::uint64_t size = 0;
                // Without records the tag cannot be resolved and the value is refused. decode()
                // also passes none for the first version.
                if (records_ == nullptr || !varint(id) || !varint(size)) {
                    return false;
                }
                auto bytes = records_->find(id, size);
                if (!bytes) {
                    return false;
                }
                out = Value(std::move(bytes));
                table_.push_back(out);
                return true;
            }
            case kListRows:
            case kObservableListRows: {
                std::uint64_t id = 0;
                if (records_ == nullptr || !varint(id)) {
                    return false;
                }
                auto list = records_->list(id, tag == kObservableListRows);
                if (!list) {
                    return false;
                }
                out = Value(std::move(list));
                table_.push_back(out);
                return true;
            }
            case kRef: {
                std::uint64_t index = 0;
                // Only containers already met can be named, so a reference never points forward.
                // It may name a list or object that is still being read: the handle is shared, and
                // the contents show up in it once they are set.
                if (!varint(index) || index >= table_.size()) {
                    return false;
                }
                out = table_[static_cast<std::size_t>(index)];
                return true;
            }
            default:
                return false;
        }
    }

    // Empties every container read so far: parts of a refused value may hold each other in a
    // cycle (through references), which would otherwise never be freed.
    void abandon() {
        for (const Value& v : table_) {
            if (auto list = v.asList()) {
                list->clear();
            } else if (auto object = v.asObject()) {
                object->clear();
            }
        }
    }

private:
    bool readInt(Value& out) {
        std::uint64_t z = 0;
        if (!varint(z)) {
            return false;
        }
        // Undoes the zigzag: the low bit picks the sign and the rest is the magnitude. 3 gives 1
        // with all bits flipped, which is -2; 4 gives 2.
        out = Value(static_cast<std::int64_t>((z >> 1) ^ (0 - (z & 1))));
        return true;
    }

    bool readDouble(Value& out) {
        // pos_ never passes the end of the input, so this subtraction, like the others of its kind
        // here, cannot wrap below zero.
        if (in_.size() - pos_ < 8) {
            return false;
        }
        std::uint64_t bits = 0;
        for (int b = 0; b < 8; ++b) {
            bits |= static_cast<std::uint64_t>(in_[pos_++]) << (8 * b);
        }
        out = Value(std::bit_cast<double>(bits));
        return true;
    }

    bool readList(Value& out, bool observable, int depth) {
        std::uint64_t count = 0;
        // Every item takes at least one byte: a larger count is damage, not a list.
        if (!varint(count) || count > in_.size() - pos_) {
            return false;
        }
        auto list = std::make_shared<ListData>(observable);
        // Takes the list's number before the items take theirs, as Writer does. Adding it later
        // would shift the indexes of all containers inside it and leave a list that holds itself
        // with nothing to refer to.
        table_.emplace_back(list);
        std::vector<Value> items(static_cast<std::size_t>(count));
        for (Value& item : items) {
            if (!read(item, depth + 1)) {
                return false;
            }
        }
        list->assign(std::move(items));
        out = Value(std::move(list));
        return true;
    }

    bool readObject(Value& out, int depth) {
        std::uint64_t count = 0;
        // An entry takes at least two bytes, one for the key and one for the value's tag, so with
        // 5 bytes left a count of 3 is refused before anything is built.
        if (!varint(count) || count > (in_.size() - pos_) / 2) {
            return false;
        }
        auto object = std::make_shared<ObjectData>();
        table_.emplace_back(object);
        for (std::uint64_t i = 0; i < count; ++i) {
            std::string key;
            Value item;
            if (!objectKey(key) || !read(item, depth + 1)) {
                return false;
            }
            std::size_t before = object->size();
            object->set(std::move(key), std::move(item));
            // Written objects never repeat a key.
            if (object->size() == before) {
                return false;
            }
        }
        out = Value(std::move(object));
        return true;
    }

    // In the first version a key is always a plain length and its bytes. In the current one the
    // low bit decides: set means the number of an earlier key, clear means a length followed by a
    // new key, which gets the next number.
    bool objectKey(std::string& key) {
        if (!keyNumbers_) {
            std::span<const std::uint8_t> s;
            if (!chunk(s)) {
                return false;
            }
            key.assign(s.begin(), s.end());
            return true;
        }
        std::uint64_t n = 0;
        if (!varint(n)) {
            return false;
        }
        if ((n & 1) != 0) {
            if ((n >> 1) >= keys_.size()) {
                return false;
            }
            key = keys_[static_cast<std::size_t>(n >> 1)];
            return true;
        }
        if ((n >> 1) > in_.size() - pos_) {
            return false;
        }
        auto size = static_cast<std::size_t>(n >> 1);
        key.assign(in_.begin() + static_cast<std::ptrdiff_t>(pos_),
                   in_.begin() + static_cast<std::ptrdiff_t>(pos_ + size));
        pos_ += size;
        keys_.push_back(key);
        return true;
    }

    bool readXml(Value& out) {
        std::span<const std::uint8_t> s;
        if (!chunk(s)) {
            return false;
        }
        auto xml =
            XmlData::restore(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
        if (!xml) {
            return false;
        }
        out = Value(xml);
        table_.push_back(out);
        return true;
    }

    bool varint(std::uint64_t& n) {
        n = 0;
        // Allows ten bytes, at shifts 0 to 63. If the tenth still announces another, the number is
        // refused, which also keeps the shift below the width of the type.
        for (int shift = 0; shift < 64; shift += 7) {
            std::uint8_t b = 0;
            if (!byte(b)) {
                return false;
            }
            n |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if ((b & 0x80) == 0) {
                return true;
            }
        }
        return false;
    }

    // Gives a view into the input, not a copy, so callers copy what they keep. Comparing with the
    // bytes left, rather than adding the size to pos_, keeps a huge length from overflowing the
    // test.
    bool chunk(std::span<const std::uint8_t>& out) {
        std::uint64_t size = 0;
        if (!varint(size) || size > in_.size() - pos_) {
            return false;
        }
        out = in_.subspan(pos_, static_cast<std::size_t>(size));
        pos_ += static_cast<std::size_t>(size);
        return true;
    }

    std::span<const std::uint8_t> in_;
    ValueCodec::OwnRecords* records_;
    // Version 2 numbers the object keys met before.
    bool keyNumbers_;
    std::vector<std::string> keys_;
    std::size_t pos_ = 0;
    // Mirrors Writer's seen_: the entry at index n is the container that was numbered n.
    std::vector<Value> table_;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> ValueCodec::encode(const Value& value,
                                                            OwnRecords* records) {
    std::vector<std::uint8_t> out;
    if (auto b = value.asBytes(); b && records == nullptr) {
        // Room for the whole result in one allocation: besides the buffer there are the version,
        // the tag and a length of at most ten bytes.
        out.reserve(b->size() + 16);
    }
    out.push_back(kVersion);
    // With records, a list that is the whole value is not walked here: rows() takes care of its
    // items and the stored form is just a version, a tag and an id. Lists further down in a value
    // go through Writer and stay inline.
    if (auto list = value.asList(); list && records != nullptr) {
        std::optional<std::uint64_t> id = records->rows(*list);
        if (!id) {
            return std::nullopt;
        }
        out.push_back(list->isObservable() ? kObservableListRows : kListRows);
        for (std::uint64_t n = *id;; n >>= 7) {
            if (n < 0x80) {
                out.push_back(static_cast<std::uint8_t>(n));
                break;
            }
            out.push_back(static_cast<std::uint8_t>(n | 0x80));
        }
        return out;
    }
    Writer writer(out, nullptr, records);
    if (!writer.write(value, 0)) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::vector<ValueCodec::Part>> ValueCodec::encodeParts(const Value& value) {
    std::vector<Part> parts;
    std::vector<std::uint8_t> out{kVersion};
    // No records are passed, so large buffers keep the inline tag and join() gives the same bytes
    // as encode() does without records.
    Writer writer(out, &parts);
    if (!writer.write(value, 0)) {
        return std::nullopt;
    }
    // Whatever follows the last large buffer. The piece is added even when it is empty, as it is
    // when the value ends with such a buffer.
    parts.emplace_back(std::move(out));
    return parts;
}

std::vector<std::uint8_t> ValueCodec::join(const std::vector<Part>& parts) {
    auto bytesOf = [](const Part& part) -> const std::vector<std::uint8_t>& {
        if (const auto* own = std::get_if<std::vector<std::uint8_t>>(&part)) {
            return *own;
        }
        return *std::get<std::shared_ptr<const std::vector<std::uint8_t>>>(part);
    };
    // Adds up the sizes first, so that the result is allocated once and large buffers are not
    // moved again as it grows.
    std::size_t size = 0;
    for (const Part& part : parts) {
        size += bytesOf(part).size();
    }
    std::vector<std::uint8_t> out;
    out.reserve(size);
    for (const Part& part : parts) {
        const std::vector<std::uint8_t>& bytes = bytesOf(part);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

std::optional<Value> ValueCodec::decode(std::span<const std::uint8_t> bytes, OwnRecords* records) {
    // Empty input reads as version 0 and is refused along with unknown versions.
    std::uint8_t version = versionOf(bytes);
    if (version != kVersion && version != kFirstVersion) {
        return std::nullopt;
    }
    // The first version has no references to records of their own.
    Reader reader(bytes, version == kVersion ? records : nullptr, version == kVersion);
    // Steps over the version byte, so that the root's tag is next.
    reader.byte(version);
    Value value;
    // Bytes left over after a complete value also make it a refusal, so the finished containers
    // need emptying in that case too.
    if (!reader.read(value, 0) || !reader.atEnd()) {
        reader.abandon();
        return std::nullopt;
    }
    return value;
}

}  // namespace tk
