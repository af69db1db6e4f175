#pragma once

#include <string>

#include "toolkit/Value.h"

namespace tk {

// A stored value as JSON text, for the test driver: scalars as themselves, lists and objects
// nested, XML documents as {"xml": text}, byte buffers as {"bytes": length}.
//
// Containers are shared by reference, so one may be met many times (or inside itself): it is
// written in full the first time, in the order of the text, and every later time as
// {"$ref": POINTER}, the JSON Pointer of that first place ("" is the whole value, "/0/mp3" the
// field "mp3" of the first item). Nesting deeper than the store can hold is cut off as "...".
std::string storeValueToJson(const Value& value);

}  // namespace tk
