#pragma once

#include <optional>
#include <string>

namespace device {

// The device's calendar: which day it is where the learner is. Days are counted from
// 1970-01-01, so that two days compare and subtract as numbers.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int today() const = 0;

    // The day of a date written "YYYY-MM-DD", or nothing for another text or no such date.
    static std::optional<int> dayOf(const std::string& date);
};

}  // namespace device
