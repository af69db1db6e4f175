#include "toolkit/StoreJson.h"

#include <nlohmann/json.hpp>

#include "toolkit/BytesData.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/XmlData.h"

namespace tk {

namespace {

nlohmann::json toJson(const Value& v, int depth) {
    if (depth > 64) {
        return "...";  // a list that holds itself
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
            for (const Value& item : *v.asList()) {
                out.push_back(toJson(item, depth + 1));
            }
            return out;
        }
        case ValueKind::Object: {
            auto out = nlohmann::json::object();
            for (const auto& key : v.asObject()->keys()) {
                out[key] = toJson(v.asObject()->get(key), depth + 1);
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

}  // namespace

std::string storeValueToJson(const Value& value) {
    return toJson(value, 0).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tk
