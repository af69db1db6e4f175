#pragma once

#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tk {

class ContainerData;
class ListData;
class ObjectData;
class XmlData;
class BytesData;

enum class ValueKind { Null, Bool, Int, Double, Text, List, ObservableList, Object, Xml, Bytes };

// A value of the store, and of everything the application keeps in it. Scalars are held by value;
// containers (lists, objects, XML documents, byte buffers) by shared reference, so a Value is a
// live handle: copying it copies the reference, and a change made in place through any copy is
// seen by every holder, the store included.
//
// Numbers keep their kind: an Int stays an Int and a Double a Double, through the store and back.
// Readers that want "a number" use asNumber(); asInt() also accepts a Double that holds an integer
// exactly (3.0), since numbers written as doubles elsewhere are still counts.
class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(static_cast<std::int64_t>(i)) {}
    Value(std::int64_t i) : v_(i) {}
    // Other integer types (unsigned, size_t, long long) are Ints too; values above the int64 range
    // wrap, as in any cast.
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, int> && !std::same_as<T, std::int64_t>)
        Value(T i)
        : v_(static_cast<std::int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(const char* s);
    Value(std::string s) : v_(std::move(s)) {}
    // A null pointer makes a null value.
    Value(std::shared_ptr<ListData> list);
    Value(std::shared_ptr<ObjectData> object);
    Value(std::shared_ptr<XmlData> xml);
    Value(std::shared_ptr<BytesData> bytes);

    static Value list(std::vector<Value> items = {});
    static Value observableList(std::vector<Value> items = {});
    static Value object(std::vector<std::pair<std::string, Value>> entries = {});
    static Value bytes(std::vector<std::uint8_t> data = {});
    static Value xml(std::shared_ptr<XmlData> doc);

    ValueKind kind() const;
    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }

    // Typed reads: a value of another kind reads as missing.
    std::optional<bool> asBool() const;
    std::optional<std::int64_t> asInt() const;
    std::optional<double> asNumber() const;
    std::optional<std::string> asText() const;
    // A list or an observable list.
    std::shared_ptr<ListData> asList() const;
    std::shared_ptr<ObjectData> asObject() const;
    std::shared_ptr<XmlData> asXml() const;
    std::shared_ptr<BytesData> asBytes() const;

    std::string text(std::string fallback = "") const;
    double number(double fallback = 0) const;
    bool boolean(bool fallback = false) const;

    // Null-safe steps into containers: a field of an object, an item of a list; null otherwise.
    Value get(const std::string& key) const;
    Value at(std::size_t index) const;

    // The container behind this value (not owning), or null for scalars.
    ContainerData* container() const;
    // The same, held weakly.
    std::weak_ptr<ContainerData> containerRef() const;

    // Deep equality of structure and scalars. Numbers compare by value across Int and Double
    // (1 == 1.0); a list and an observable list are different structures; NaN equals nothing.
    // The same container is equal to itself without a walk; cycles are handled.
    friend bool operator==(const Value& a, const Value& b);

    // A short readable form (JSON-like; XML and bytes abridged), for messages and test output.
    friend std::ostream& operator<<(std::ostream& out, const Value& v);

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string,
                 std::shared_ptr<ContainerData>>
        v_;
};

}  // namespace tk
