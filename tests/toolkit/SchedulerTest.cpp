/*
 * Drives a clock that the tests move by hand: work is scheduled on a local scheduler, advance
 * moves its time forward and runs what falls due, and callbacks append what they saw to locals
 * that are compared afterwards. Each test builds its own scheduler, so time starts at zero and no
 * queue is shared. The timer tests hold on to the returned subscription for as long as ticks are
 * wanted, since dropping it cancels the timer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/VirtualScheduler.h"

TEST(VirtualScheduler, RunsTasksInDueOrderAndPostedOnesFirst) {
    tk::VirtualScheduler s;
    std::vector<std::string> order;
    s.callAfter(20, [&] { order.push_back("20a"); });
    s.callAfter(10, [&] { order.push_back("10"); });
    s.callAfter(20, [&] { order.push_back("20b"); });
    s.post([&] { order.push_back("post"); });
    EXPECT_TRUE(order.empty()) << "nothing runs inside the call that scheduled it";
    s.advance(15);
    EXPECT_EQ(order, (std::vector<std::string>{"post", "10"}));
    EXPECT_DOUBLE_EQ(s.now(), 15);
    s.advance(5);
    EXPECT_EQ(order, (std::vector<std::string>{"post", "10", "20a", "20b"}));
}

TEST(VirtualScheduler, CancelledTaskNeverRuns) {
    tk::VirtualScheduler s;
    bool ran = false;
    auto id = s.callAfter(10, [&] { ran = true; });
    s.cancel(id);
    s.advance(100);
    EXPECT_FALSE(ran);
}

TEST(VirtualScheduler, TaskSeesItsOwnDueTime) {
    tk::VirtualScheduler s;
    double seen = -1;
    // One advance of 5000 jumps far past the due time, so the clock has to stand at 1000 while the
    // task runs.
    s.callAfter(1000, [&] { seen = s.now(); });
    s.advance(5000);
    EXPECT_DOUBLE_EQ(seen, 1000);
}

TEST(VirtualScheduler, FramesTickAtTheFixedRate) {
    // 10 is the gap between frames: advancing 35 gives frames at 10, 20 and 30, and the next is
    // not due until 40.
    tk::VirtualScheduler s(10);
    std::vector<double> at;
    s.addFrameCallback([&] { at.push_back(s.now()); });
    s.advance(35);
    EXPECT_EQ(at, (std::vector<double>{10, 20, 30}));
}

// A repeatCount of 0 means no limit: running for 450 at an interval of 100 gives four ticks, while
// {2, 150} ends before its second.
struct TimerCase {
    int repeatCount;
    double runFor;
    std::vector<int> ticks;
};

class RepeatingTimer : public ::testing::TestWithParam<TimerCase> {};

TEST_P(RepeatingTimer, TicksAtMultiplesOfTheInterval) {
    tk::VirtualScheduler s;
    std::vector<int> ticks;
    std::vector<double> times;
    auto timer = s.setTimer(100, GetParam().repeatCount, [&](int tick) {
        ticks.push_back(tick);
        times.push_back(s.now());
    });
    s.advance(GetParam().runFor);
    EXPECT_EQ(ticks, GetParam().ticks);
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_DOUBLE_EQ(times[i], 100.0 * (i + 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, RepeatingTimer,
                         ::testing::Values(TimerCase{1, 1000, {1}}, TimerCase{3, 1000, {1, 2, 3}},
                                           TimerCase{0, 450, {1, 2, 3, 4}},
                                           TimerCase{2, 150, {1}}));

TEST(RepeatingTimer, DroppingTheSubscriptionCancels) {
    tk::VirtualScheduler s;
    int ticks = 0;
    auto timer = s.setTimer(100, 0, [&](int) { ++ticks; });
    s.advance(250);
    timer.reset();
    s.advance(1000);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(s.pendingCount(), 0u);
}

TEST(RepeatingTimer, CallbackMayCancelItsOwnTimer) {
    tk::VirtualScheduler s;
    int ticks = 0;
    // Declared first so that the callback can capture it and drop the subscription from inside the
    // running tick.
    tk::Subscription timer;
    timer = s.setTimer(100, 0, [&](int) {
        ++ticks;
        timer.reset();
    });
    s.advance(1000);
    EXPECT_EQ(ticks, 1);
}

TEST(RepeatingTimer, OneShotTimeout) {
    tk::VirtualScheduler s;
    int fired = 0;
    auto t = s.setTimeout(2000, [&] { ++fired; });
    s.advance(1999);
    EXPECT_EQ(fired, 0);
    s.advance(1);
    EXPECT_EQ(fired, 1);
    s.advance(10000);
    EXPECT_EQ(fired, 1);
}
