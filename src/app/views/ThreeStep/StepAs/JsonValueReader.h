#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "toolkit/Value.h"

// Reads a JSON text into store values: objects become objects, arrays lists, integers Ints (an
// integer beyond the Int range a Double), other numbers Doubles. The text comes from the network,
// so nesting is limited: a deeper document is refused rather than walked (and later destroyed)
// recursively.
class JsonValueReader {
public:
    JsonValueReader() = delete;

    static constexpr std::size_t kMaxDepth = 64;

    // nullopt when the text is not one complete JSON value (or nests deeper than kMaxDepth).
    static std::optional<tk::Value> read(std::string_view text);
};
