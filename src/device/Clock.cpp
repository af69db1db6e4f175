/*
 * Parses a date's text and lets std::chrono reject impossible days, so 1970-01-02 gives 1 and
 * 2023-02-29 nothing.
 */
#include "device/Clock.h"

#include <chrono>
#include <cstdio>

namespace device {

std::optional<int> Clock::dayOf(const std::string& date) {
    int y = 0;
    unsigned m = 0, d = 0;
    char end = 0;
    // The %c must find nothing: "2024-1-123" has ten characters but fills four fields.
    if (date.size() != 10 || std::sscanf(date.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &end) != 3) {
        return std::nullopt;
    }
    const std::chrono::year_month_day day{std::chrono::year(y), std::chrono::month(m),
                                          std::chrono::day(d)};
    if (!day.ok()) {
        return std::nullopt;
    }
    return static_cast<int>(std::chrono::sys_days(day).time_since_epoch().count());
}

}  // namespace device
