#pragma once

#include <optional>
#include <string>

#include "toolkit/Value.h"

// The two names of a lesson: its id (digits, names it on the server, in the local folders and in
// the store keys) and its number (two digits, "01" to "99"). Anything that reaches a path, an
// address or a key goes through these checks first, so a bad id from the catalogue or the server
// can never name a file outside the lesson's folder or another lesson's keys.
class LessonIdentity {
public:
    LessonIdentity() = delete;

    // Decimal digits only, at most a few dozen of them.
    static bool isLessonId(const std::string& id);
    // Exactly two decimal digits, "01" to "99".
    static bool isLessonNumber(const std::string& number);

    // The numeric value of a number of one or two digits ("09" -> 9), or nullopt.
    static std::optional<int> numberValue(const std::string& number);
    // 1..99 as two digits ("10", "09"), or nullopt outside that range.
    static std::optional<std::string> numberText(int value);

    // The lesson a description's `nextLessonId` / `previousLessonId` names: a number or a text of
    // digits. Missing, null, 0, empty or anything that is not a valid id: none.
    static std::optional<std::string> neighbourId(const tk::Value& content,
                                                  const std::string& field);
};
