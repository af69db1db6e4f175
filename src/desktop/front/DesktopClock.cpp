/*
 * Gives today as a day number, from the date fixed at construction if there is one, otherwise from
 * the system clock in local time.
 */
#include "desktop/front/DesktopClock.h"

#include <chrono>
#include <ctime>

namespace desktop {

DesktopClock::DesktopClock(const std::string& fixed) : fixed_(device::Clock::dayOf(fixed)) {}

int DesktopClock::today() const {
    if (fixed_) {
        return *fixed_;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::chrono::year_month_day day{
        std::chrono::year(local.tm_year + 1900),
        std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
        std::chrono::day(static_cast<unsigned>(local.tm_mday))};
    // Days since 1970-01-01, so 2 January 1970 gives 1.
    return static_cast<int>(std::chrono::sys_days(day).time_since_epoch().count());
}

}  // namespace desktop
