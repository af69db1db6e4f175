#pragma once

#include <string>

#include "toolkit/Value.h"

namespace tk {

// A stored value as JSON text, for the test driver: scalars as themselves, lists and objects
// nested, XML documents as their text, byte buffers as {"bytes": length}.
std::string storeValueToJson(const Value& value);

}  // namespace tk
