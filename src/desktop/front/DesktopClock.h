#pragma once

#include <optional>
#include <string>

#include "device/Clock.h"

namespace desktop {

// The system's date in its local time zone, or a date fixed by the settings (tests, and a learner
// whose device's date is wrong).
class DesktopClock : public device::Clock {
public:
    // `fixed`: "YYYY-MM-DD", or empty for the system's date.
    explicit DesktopClock(const std::string& fixed);

    int today() const override;

private:
    std::optional<int> fixed_;
};

}  // namespace desktop
