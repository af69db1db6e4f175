/*
 * Checks and converts the digit strings that name lessons, keeping no state. allDigits() accepts
 * an empty string, so its callers test the length themselves. neighbourId() brings a number or a
 * text to string form and passes either through isLessonId() before returning it.
 */
#include "app/views/ThreeStep/StepAs/LessonIdentity.h"

#include <cmath>

namespace {

constexpr std::size_t kMaxIdLength = 32;

bool allDigits(const std::string& text) {
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

bool LessonIdentity::isLessonId(const std::string& id) {
    return !id.empty() && id.size() <= kMaxIdLength && allDigits(id);
}

bool LessonIdentity::isLessonNumber(const std::string& number) {
    return number.size() == 2 && allDigits(number) && number != "00";
}

std::optional<int> LessonIdentity::numberValue(const std::string& number) {
    if (number.empty() || number.size() > 2 || !allDigits(number)) {
        return std::nullopt;
    }
    // One or two digits are certain here, so stoi can neither throw nor overflow. "00" gives 0,
    // although isLessonNumber() refuses it.
    return std::stoi(number);
}

std::optional<std::string> LessonIdentity::numberText(int value) {
    if (value < 1 || value > 99) {
        return std::nullopt;
    }
    return (value < 10 ? "0" : "") + std::to_string(value);
}

std::optional<std::string> LessonIdentity::neighbourId(const tk::Value& content,
                                                       const std::string& field) {
    tk::Value v = content.get(field);
    std::string id;
    if (auto n = v.asInt()) {
        if (*n <= 0) {
            return std::nullopt;
        }
        id = std::to_string(*n);
    } else if (auto text = v.asText()) {
        // Leading zeros are kept: the text "007" stays "007", while the number 7 gives "7".
        id = *text;
        // "0" and "000" mean "no lesson" just as the number 0 does.
        if (isLessonId(id) && id.find_first_not_of('0') == std::string::npos) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    if (!isLessonId(id)) {
        return std::nullopt;
    }
    return id;
}
