/*
 * Implements a dynamically typed value: a scalar held directly, or a list, object, XML document or
 * byte buffer held by shared pointer as a ContainerData. The kind comes from the variant's index
 * for scalars and from the container itself otherwise, and the typed accessors check it before
 * they cast down. Equality alternates between two helpers, one for values and one for containers,
 * which share a set of the pairs being compared so that cyclic structures terminate. Printing
 * follows the same nesting but stops at a fixed depth.
 */
#include "toolkit/Value.h"

#include <cmath>
#include <ostream>
#include <set>

#include "toolkit/BytesData.h"
#include "toolkit/ContainerData.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/XmlData.h"

namespace tk {

namespace {

// The Int a Double stands for, when it holds one exactly.
std::optional<std::int64_t> exactInt(double d) {
    // 2^63 is exactly representable; everything in [-2^63, 2^63) converts without overflow.
    constexpr double kLimit = 9223372036854775808.0;
    // NaN fails both range comparisons and so is refused here, as are the infinities, before the
    // cast could overflow. 3.0 gives 3, 3.5 is refused by the trunc test, and -0.0 gives 0.
    if (!(d >= -kLimit && d < kLimit) || std::trunc(d) != d) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
}

using Pair = std::pair<const ContainerData*, const ContainerData*>;

// Declared ahead because the two comparison helpers call each other.
bool deepEqual(const Value& a, const Value& b, std::set<Pair>& inProgress);

// Identity is tested first, so a container equals itself even if it holds a NaN. The kinds must
// match exactly: a List never equals an ObservableList, even with the same items.
bool containersEqual(const ContainerData* a, const ContainerData* b, std::set<Pair>& inProgress) {
    if (a == b) {
        return true;
    }
    if (a->kind() != b->kind()) {
        return false;
    }
    // A pair already being compared further up is assumed equal: any difference shows elsewhere.
    if (!inProgress.insert({a, b}).second) {
        // For example, with two lists that each hold only themselves, comparing their first items
        // meets the same pair again and ends here, so the lists are equal.
        return true;
    }
    bool equal = true;
    switch (a->kind()) {
        case ValueKind::List:
        case ValueKind::ObservableList: {
            auto& la = static_cast<const ListData&>(*a);
            auto& lb = static_cast<const ListData&>(*b);
            // Equal sizes keep the index valid in both lists; the loop stops at the first
            // difference.
            equal = la.size() == lb.size();
            for (std::size_t i = 0; equal && i < la.size(); ++i) {
                equal = deepEqual(la.items()[i], lb.items()[i], inProgress);
            }
            break;
        }
        case ValueKind::Object: {
            auto& oa = static_cast<const ObjectData&>(*a);
            auto& ob = static_cast<const ObjectData&>(*b);
            equal = oa.size() == ob.size();
            for (auto it = oa.begin(); equal && it != oa.end(); ++it) {
                // has() tells a missing key from one that holds null: {"a": null} and {"b": null}
                // have equal sizes but differ here. With the sizes equal, checking the keys of one
                // side is enough.
                equal = ob.has(it->first) && deepEqual(it->second, ob.get(it->first), inProgress);
            }
            break;
        }
        case ValueKind::Xml:
            // Documents are compared by their serialized text, so any difference in that text
            // makes them unequal.
            equal = static_cast<const XmlData&>(*a).toString() ==
                    static_cast<const XmlData&>(*b).toString();
            break;
        case ValueKind::Bytes:
            equal = static_cast<const BytesData&>(*a).bytes() ==
                    static_cast<const BytesData&>(*b).bytes();
            break;
        default:
            equal = false;
    }
    // The set holds only the pairs on the path from the top down to here. A pair met again beside
    // this one, not inside it, is compared anew.
    inProgress.erase({a, b});
    return equal;
}

bool deepEqual(const Value& a, const Value& b, std::set<Pair>& inProgress) {
    ValueKind ka = a.kind();
    ValueKind kb = b.kind();
    bool aNumber = ka == ValueKind::Int || ka == ValueKind::Double;
    bool bNumber = kb == ValueKind::Int || kb == ValueKind::Double;
    if (aNumber && bNumber) {
        if (ka == ValueKind::Int && kb == ValueKind::Int) {
            return a.asInt() == b.asInt();
        }
        if (ka == ValueKind::Double && kb == ValueKind::Double) {
            // Ordinary floating-point comparison: NaN differs from NaN, and 0.0 equals -0.0.
            return *a.asNumber() == *b.asNumber();
        }
        // Int against Double: compare exactly, not through a rounding conversion.
        const Value& i = ka == ValueKind::Int ? a : b;
        const Value& d = ka == ValueKind::Int ? b : a;
        // The Int 9007199254740993 (2^53 + 1) differs from the Double 9007199254740992.0 here;
        // converting the Int to double would round it and make them equal. A Double with a
        // fraction gives no Int and is unequal.
        auto asInt = exactInt(*d.asNumber());
        return asInt && *asInt == *i.asInt();
    }
    if (ka != kb) {
        return false;
    }
    switch (ka) {
        case ValueKind::Null:
            return true;
        case ValueKind::Bool:
            return a.asBool() == b.asBool();
        case ValueKind::Text:
            return a.asText() == b.asText();
        default:
            return containersEqual(a.container(), b.container(), inProgress);
    }
}

// The top value has depth 0, so eight levels of nesting are printed below it and anything deeper
// becomes "...". Text is written without escaping.
void print(std::ostream& out, const Value& v, int depth) {
    // Deep or cyclic values are cut short: this is for reading, not for storing.
    if (depth > 8) {
        out << "...";
        return;
    }
    switch (v.kind()) {
        case ValueKind::Null:
            out << "null";
            break;
        case ValueKind::Bool:
            out << (*v.asBool() ? "true" : "false");
            break;
        case ValueKind::Int:
            out << *v.asInt();
            break;
        case ValueKind::Double: {
            auto flags = out.flags();
            // showpoint keeps a whole Double apart from an Int: 1.0 does not print as plain 1. The
            // caller's flags are put back afterwards.
            out << std::showpoint << *v.asNumber();
            out.flags(flags);
            break;
        }
        case ValueKind::Text:
            out << '"' << *v.asText() << '"';
            break;
        case ValueKind::List:
        case ValueKind::ObservableList: {
            out << (v.kind() == ValueKind::ObservableList ? "observable[" : "[");
            const char* sep = "";
            // The pointer asList() returns is gone before the first pass; v itself keeps the list
            // alive during the loop.
            for (const Value& item : *v.asList()) {
                out << sep;
                print(out, item, depth + 1);
                sep = ", ";
            }
            out << ']';
            break;
        }
        case ValueKind::Object: {
            out << '{';
            const char* sep = "";
            for (const auto& [key, item] : *v.asObject()) {
                out << sep << '"' << key << "\": ";
                print(out, item, depth + 1);
                sep = ", ";
            }
            out << '}';
            break;
        }
        case ValueKind::Xml: {
            std::string text = v.asXml()->toString();
            out << "xml(" << text.substr(0, 200) << (text.size() > 200 ? "..." : "") << ')';
            break;
        }
        case ValueKind::Bytes:
            out << "bytes(" << v.asBytes()->size() << ')';
            break;
    }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Value& v) {
    print(out, v, 0);
    return out;
}

// A null pointer gives a Null value; building a std::string from it would be undefined.
Value::Value(const char* s) {
    if (s != nullptr) {
        v_ = std::string(s);
    }
}

// A null pointer leaves the value Null, here and in the three constructors below. kind() relies on
// this, as it calls the stored container without checking it.
Value::Value(std::shared_ptr<ListData> list) {
    if (list) {
        v_ = std::shared_ptr<ContainerData>(std::move(list));
    }
}

Value::Value(std::shared_ptr<ObjectData> object) {
    if (object) {
        v_ = std::shared_ptr<ContainerData>(std::move(object));
    }
}

Value::Value(std::shared_ptr<XmlData> xml) {
    if (xml) {
        v_ = std::shared_ptr<ContainerData>(std::move(xml));
    }
}

Value::Value(std::shared_ptr<BytesData> bytes) {
    if (bytes) {
        v_ = std::shared_ptr<ContainerData>(std::move(bytes));
    }
}

Value Value::list(std::vector<Value> items) {
    auto l = std::make_shared<ListData>(false);
    for (auto& v : items) {
        l->push(std::move(v));
    }
    return Value(std::move(l));
}

Value Value::observableList(std::vector<Value> items) {
    auto l = std::make_shared<ListData>(true);
    for (auto& v : items) {
        l->push(std::move(v));
    }
    return Value(std::move(l));
}

Value Value::object(std::vector<std::pair<std::string, Value>> entries) {
    auto o = std::make_shared<ObjectData>();
    for (auto& [k, v] : entries) {
        o->set(k, std::move(v));
    }
    return Value(std::move(o));
}

Value Value::bytes(std::vector<std::uint8_t> data) {
    return Value(std::make_shared<BytesData>(std::move(data)));
}

Value Value::xml(std::shared_ptr<XmlData> doc) {
    return Value(std::move(doc));
}

// The case numbers follow the order of the variant's alternatives, so both must change together.
ValueKind Value::kind() const {
    switch (v_.index()) {
        case 0:
            return ValueKind::Null;
        case 1:
            return ValueKind::Bool;
        case 2:
            return ValueKind::Int;
        case 3:
            return ValueKind::Double;
        case 4:
            return ValueKind::Text;
        default:
            return std::get<std::shared_ptr<ContainerData>>(v_)->kind();
    }
}

std::optional<bool> Value::asBool() const {
    if (auto* b = std::get_if<bool>(&v_)) {
        return *b;
    }
    return std::nullopt;
}

// A Double is accepted only when it holds a whole number in range: 3.0 gives 3, 3.5 gives nothing.
// Text is not parsed.
std::optional<std::int64_t> Value::asInt() const {
    if (auto* i = std::get_if<std::int64_t>(&v_)) {
        return *i;
    }
    if (auto* d = std::get_if<double>(&v_)) {
        return exactInt(*d);
    }
    return std::nullopt;
}

// An Int beyond 2^53 in magnitude may be rounded; use asInt() where exactness matters.
std::optional<double> Value::asNumber() const {
    if (auto* i = std::get_if<std::int64_t>(&v_)) {
        return static_cast<double>(*i);
    }
    if (auto* d = std::get_if<double>(&v_)) {
        return *d;
    }
    return std::nullopt;
}

std::optional<std::string> Value::asText() const {
    if (auto* s = std::get_if<std::string>(&v_)) {
        return *s;
    }
    return std::nullopt;
}

// Accepts both list kinds. The result shares ownership of the stored list, so changes made through
// it show in this value.
std::shared_ptr<ListData> Value::asList() const {
    ValueKind k = kind();
    if (k != ValueKind::List && k != ValueKind::ObservableList) {
        return nullptr;
    }
    return std::static_pointer_cast<ListData>(std::get<std::shared_ptr<ContainerData>>(v_));
}

std::shared_ptr<ObjectData> Value::asObject() const {
    if (kind() != ValueKind::Object) {
        return nullptr;
    }
    return std::static_pointer_cast<ObjectData>(std::get<std::shared_ptr<ContainerData>>(v_));
}

std::shared_ptr<XmlData> Value::asXml() const {
    if (kind() != ValueKind::Xml) {
        return nullptr;
    }
    return std::static_pointer_cast<XmlData>(std::get<std::shared_ptr<ContainerData>>(v_));
}

std::shared_ptr<BytesData> Value::asBytes() const {
    if (kind() != ValueKind::Bytes) {
        return nullptr;
    }
    return std::static_pointer_cast<BytesData>(std::get<std::shared_ptr<ContainerData>>(v_));
}

// Nothing is converted: a number or a Bool gives the fallback.
std::string Value::text(std::string fallback) const {
    if (auto* s = std::get_if<std::string>(&v_)) {
        return *s;
    }
    return fallback;
}

double Value::number(double fallback) const {
    return asNumber().value_or(fallback);
}

bool Value::boolean(bool fallback) const {
    return asBool().value_or(fallback);
}

// Anything but an object gives Null, so lookups can be chained, as in v.get("a").get("b"), without
// checking each step.
Value Value::get(const std::string& key) const {
    auto o = asObject();
    return o ? o->get(key) : Value();
}

Value Value::at(std::size_t index) const {
    auto l = asList();
    return l ? l->at(index) : Value();
}

// Does not keep the container alive; empty for scalars and Null.
std::weak_ptr<ContainerData> Value::containerRef() const {
    if (const auto* c = std::get_if<std::shared_ptr<ContainerData>>(&v_)) {
        return *c;
    }
    return {};
}

// The pointer is borrowed and lasts only while something still owns the container; null for
// scalars and Null.
ContainerData* Value::container() const {
    if (auto* c = std::get_if<std::shared_ptr<ContainerData>>(&v_)) {
        return c->get();
    }
    return nullptr;
}

bool operator==(const Value& a, const Value& b) {
    std::set<Pair> inProgress;
    return deepEqual(a, b, inProgress);
}

}  // namespace tk
