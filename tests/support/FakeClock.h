#pragma once

#include "device/Clock.h"

// A calendar that shows the day it is set to; a test turns it on by days.
class FakeClock : public device::Clock {
public:
    // 2027-01-04.
    static constexpr int kFirstDay = 20822;

    int today() const override { return day_; }
    void setToday(int day) { day_ = day; }
    void advanceDays(int days) { day_ += days; }

private:
    int day_ = kFirstDay;
};
