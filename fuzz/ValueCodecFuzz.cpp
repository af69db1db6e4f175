// The store's value codec: any value built from the input comes back equal and re-encodes to the
// same bytes; the input read as stored bytes either fails or gives a value whose encoding is
// stable from then on.
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <span>
#include <unordered_set>
#include <vector>

#include "FuzzCheck.h"
#include "toolkit/BytesData.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/ValueCodec.h"
#include "toolkit/XmlData.h"

using tk::Value;
using tk::ValueKind;

namespace {

using Seen = std::unordered_set<const tk::ContainerData*>;

// Calls `visit` once per container, depth first in the order the codec writes them, with the
// nesting depth at which the walk first meets it.
template <typename Visit>
void walk(const Value& v, int depth, Seen& seen, const Visit& visit) {
    tk::ContainerData* c = v.container();
    if (c == nullptr || !seen.insert(c).second) {
        return;
    }
    visit(v, depth);
    if (auto list = v.asList()) {
        for (const Value& item : *list) {
            walk(item, depth + 1, seen, visit);
        }
    } else if (auto object = v.asObject()) {
        for (const auto& entry : *object) {
            walk(entry.second, depth + 1, seen, visit);
        }
    }
}

// How deep the deepest value lies, counting the top as 0: a container's items lie one deeper.
int depthOf(const Value& v) {
    Seen seen;
    int deepest = 0;
    walk(v, 0, seen, [&](const Value& c, int depth) {
        auto list = c.asList();
        auto object = c.asObject();
        bool holds = (list && !list->empty()) || (object && !object->empty());
        deepest = std::max(deepest, depth + (holds ? 1 : 0));
    });
    return deepest;
}

bool holdsNaN(const Value& v) {
    if (v.kind() == ValueKind::Double) {
        return std::isnan(*v.asNumber());
    }
    Seen seen;
    bool found = false;
    walk(v, 0, seen, [&](const Value& c, int) {
        auto items = [&](const Value& item) {
            found = found || (item.kind() == ValueKind::Double && std::isnan(*item.asNumber()));
        };
        if (auto list = c.asList()) {
            for (const Value& item : *list) {
                items(item);
            }
        } else if (auto object = c.asObject()) {
            for (const auto& entry : *object) {
                items(entry.second);
            }
        }
    });
    return found;
}

// Empties every container, so that cycles are freed and LeakSanitizer reports only real leaks.
void release(const Value& v) {
    std::vector<Value> all;
    Seen seen;
    walk(v, 0, seen, [&](const Value& c, int) { all.push_back(c); });
    for (const Value& c : all) {
        if (auto list = c.asList()) {
            list->clear();
        } else if (auto object = c.asObject()) {
            object->clear();
        }
    }
}

class Builder {
public:
    explicit Builder(FuzzedDataProvider& in) : in_(in) {}

    Value build(int depth) {
        if (in_.remaining_bytes() == 0) {
            return Value();
        }
        switch (in_.ConsumeIntegralInRange(0, 12)) {
            case 0:
                return Value();
            case 1:
                return Value(in_.ConsumeBool());
            case 2:
                return Value(in_.ConsumeIntegral<std::int64_t>());
            case 3:
                // Any bits: infinities, NaNs with payloads and negative zero included.
                return Value(std::bit_cast<double>(in_.ConsumeIntegral<std::uint64_t>()));
            case 4:
                return Value(in_.ConsumeRandomLengthString(64));
            case 5:
            case 6:
                return keep(list(depth, in_.ConsumeBool()));
            case 7:
                return keep(object(depth));
            case 8:
                if (auto xml = tk::XmlData::parse(in_.ConsumeRandomLengthString(256))) {
                    return keep(Value(xml));
                }
                return Value();
            case 9:
                return keep(Value::bytes(in_.ConsumeBytes<std::uint8_t>(
                    in_.ConsumeIntegralInRange<std::size_t>(0, 64))));
            case 10:
                // A container met earlier: shared parts.
                if (!made_.empty()) {
                    return made_[in_.ConsumeIntegralInRange<std::size_t>(0, made_.size() - 1)];
                }
                return Value();
            case 11: {
                // One chain deep enough to reach the codec's depth limit (one: chains inside
                // chains would only test the stack of this harness).
                if (chained_) {
                    return Value();
                }
                chained_ = true;
                Value v = build(depth + 1);
                int levels = in_.ConsumeIntegralInRange(0, tk::ValueCodec::kMaxDepth + 8);
                for (int i = 0; i < levels; ++i) {
                    v = Value::list({v});
                }
                return v;
            }
            default:
                return Value(in_.ConsumeIntegral<int>() * 0.5);
        }
    }

    // Links some containers into others after the fact: cycles.
    void link() {
        int links = in_.ConsumeIntegralInRange(0, 3);
        for (int i = 0; i < links && made_.size() > 0; ++i) {
            const Value& into = made_[in_.ConsumeIntegralInRange<std::size_t>(0, made_.size() - 1)];
            const Value& what = made_[in_.ConsumeIntegralInRange<std::size_t>(0, made_.size() - 1)];
            if (auto list = into.asList()) {
                list->push(what);
            } else if (auto object = into.asObject()) {
                object->set(in_.ConsumeRandomLengthString(8), what);
            }
        }
    }

    // Empties every container made, also those a repeated key dropped from the value: links may
    // have tied them into cycles too.
    void releaseAll() {
        for (const Value& v : made_) {
            release(v);
        }
    }

private:
    Value list(int depth, bool observable) {
        std::vector<Value> items;
        if (depth < 16) {
            std::size_t n = in_.ConsumeIntegralInRange<std::size_t>(0, 8);
            for (std::size_t i = 0; i < n; ++i) {
                items.push_back(build(depth + 1));
            }
        }
        return observable ? Value::observableList(std::move(items)) : Value::list(std::move(items));
    }

    Value object(int depth) {
        Value v = Value::object();
        if (depth < 16) {
            std::size_t n = in_.ConsumeIntegralInRange<std::size_t>(0, 8);
            for (std::size_t i = 0; i < n; ++i) {
                std::string key = in_.ConsumeRandomLengthString(16);
                v.asObject()->set(key, build(depth + 1));
            }
        }
        return v;
    }

    Value keep(Value v) {
        made_.push_back(v);
        return v;
    }

    FuzzedDataProvider& in_;
    std::vector<Value> made_;
    bool chained_ = false;
};

void roundTripOfBuiltValue(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Builder builder(in);
    Value v = builder.build(0);
    builder.link();

    auto bytes = tk::ValueCodec::encode(v);
    if (!bytes) {
        FUZZ_CHECK(depthOf(v) > tk::ValueCodec::kMaxDepth);
        builder.releaseAll();
        return;
    }
    FUZZ_CHECK(depthOf(v) <= tk::ValueCodec::kMaxDepth);
    auto back = tk::ValueCodec::decode(*bytes);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(back->kind() == v.kind());
    if (!holdsNaN(v)) {
        FUZZ_CHECK(*back == v);
    }
    // Sharing, key order and the exact bits of every number survive too.
    auto again = tk::ValueCodec::encode(*back);
    FUZZ_CHECK(again.has_value() && *again == *bytes);
    release(*back);
    builder.releaseAll();
}

void decodeOfArbitraryBytes(const std::uint8_t* data, std::size_t size) {
    auto v = tk::ValueCodec::decode(std::span(data, size));
    if (!v) {
        return;
    }
    FUZZ_CHECK(size > 0 && data[0] == tk::ValueCodec::kVersion);
    // A decoded value can always be stored again, and is stable from its first re-encoding on
    // (a repeated key or an XML text may be written differently from the input).
    auto bytes = tk::ValueCodec::encode(*v);
    FUZZ_CHECK(bytes.has_value());
    auto back = tk::ValueCodec::decode(*bytes);
    FUZZ_CHECK(back.has_value());
    if (!holdsNaN(*v)) {
        FUZZ_CHECK(*back == *v);
    }
    auto again = tk::ValueCodec::encode(*back);
    FUZZ_CHECK(again.has_value() && *again == *bytes);
    release(*back);
    release(*v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    decodeOfArbitraryBytes(data, size);
    roundTripOfBuiltValue(data, size);
    return 0;
}
