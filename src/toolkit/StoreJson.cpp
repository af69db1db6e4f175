/*
 * Turns a store value into JSON text by one recursive walk. Writer::write() handles a value and
 * calls inside() for each child, which extends the shared pointer_ by one token, recurses, and
 * cuts it back. printed_ maps a container's address to the pointer where it was first met, so a
 * second meeting becomes a reference and cycles end. That state belongs to one walk, so
 * storeValueToJson() makes a fresh Writer per call.
 */
#include "toolkit/StoreJson.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "toolkit/BytesData.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/ValueCodec.h"
#include "toolkit/XmlData.h"

namespace tk {

namespace {

class Writer {
public:
    nlohmann::json write(const Value& v, int depth) {
        ContainerData* shared = v.container();
        if (shared != nullptr) {
            // Registering before the children are visited is what stops a container that holds
            // itself: the inner meeting finds the entry and becomes a reference.
            auto [it, first] = printed_.try_emplace(shared, pointer_);
            if (!first) {
                return nlohmann::json{{"$ref", it->second}};
            }
        }
        if (depth > ValueCodec::kMaxDepth) {
            return "...";
        }
        switch (v.kind()) {
            case ValueKind::Null:
                return nullptr;
            case ValueKind::Bool:
                return *v.asBool();
            case ValueKind::Int:
                return *v.asInt();
            case ValueKind::Double:
                return *v.asNumber();
            case ValueKind::Text:
                return *v.asText();
            case ValueKind::List:
            case ValueKind::ObservableList: {
                auto out = nlohmann::json::array();
                const auto& items = v.asList()->items();
                for (std::size_t i = 0; i < items.size(); ++i) {
                    out.push_back(inside(std::to_string(i), items[i], depth));
                }
                return out;
            }
            case ValueKind::Object: {
                // Keys in the order the text has them, so that a value is written in full before
                // any reference to it.
                auto object = v.asObject();
                // nlohmann::json sorts object keys by default, so the walk must sort them too for
                // first meetings to come first in the text.
                std::vector<std::string> keys = object->keys();
                std::sort(keys.begin(), keys.end());
                auto out = nlohmann::json::object();
                for (const auto& key : keys) {
                    out[key] = inside(key, object->get(key), depth);
                }
                return out;
            }
            case ValueKind::Xml:
                return nlohmann::json{{"xml", v.asXml()->toString()}};
            case ValueKind::Bytes:
                return nlohmann::json{{"bytes", v.asBytes()->size()}};
        }
        return nullptr;
    }

private:
    nlohmann::json inside(const std::string& token, const Value& v, int depth) {
        const std::size_t mark = pointer_.size();
        pointer_ += '/';
        for (char c : token) {
            // Escapes the two characters JSON Pointer reserves: key "a/b~c" becomes "/a~1b~0c".
            pointer_ += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
        }
        nlohmann::json out = write(v, depth + 1);
        // Restoring by saved length also removes any characters added by escaping.
        pointer_.resize(mark);
        return out;
    }

    std::unordered_map<const ContainerData*, std::string> printed_;
    std::string pointer_;
};

}  // namespace

std::string storeValueToJson(const Value& value) {
    // With the replace handler, invalid UTF-8 becomes U+FFFD; the default handler would throw.
    return Writer().write(value, 0).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tk
