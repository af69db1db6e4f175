#include "desktop/window/QtScheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "desktop/GuiTestApp.h"

class QtSchedulerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { guiApp(); }

    desktop::QtScheduler scheduler;
    std::vector<std::string> order;

    auto note(std::string what) {
        return [this, what] { order.push_back(what); };
    }
};

TEST_F(QtSchedulerTest, PostedTasksRunBeforeTimersAndTimersInDueOrder) {
    scheduler.post([this] {
        order.push_back("start");
        scheduler.callAfter(5, note("timer 5"));
        scheduler.callAfter(1, [this] {
            order.push_back("timer 1");
            // Posted from a timer: before the next timer, though that one is overdue too.
            scheduler.post(note("posted by timer 1"));
        });
        scheduler.callAfter(1, note("timer 1 again"));
        scheduler.post(note("post 1"));
        // Every timer above is overdue before this callback returns.
        QThread::msleep(15);
        scheduler.post(note("post 2"));
        order.push_back("end");
    });
    EXPECT_TRUE(order.empty());  // never inside the call
    ASSERT_TRUE(spin([&] { return order.size() == 8; }));
    EXPECT_EQ(order, (std::vector<std::string>{"start", "end", "post 1", "post 2", "timer 1",
                                               "posted by timer 1", "timer 1 again", "timer 5"}));
}

TEST_F(QtSchedulerTest, TimersWaitTheirDelayAndCancelledOnesNeverRun) {
    std::vector<double> ran;
    double start = scheduler.now();
    scheduler.callAfter(40, [&] { ran.push_back(scheduler.now() - start); });
    auto cancelled = scheduler.callAfter(20, [&] { ran.push_back(-1); });
    auto cancelledPost = scheduler.callAfter(0, [&] { ran.push_back(-2); });
    scheduler.cancel(cancelled);
    scheduler.cancel(cancelledPost);
    ASSERT_TRUE(spin([&] { return !ran.empty(); }));
    spin([] { return false; }, 50);
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_GE(ran[0], 40);
    EXPECT_LT(ran[0], 40 + 100);  // generous: only catches a timer that is lost or far off
}

// Delays past what QTimer's int of milliseconds holds (about 24.8 days), and ones that are not
// numbers, arm the wake timer with a bounded wait instead of a wrapped negative one that spins.
TEST_F(QtSchedulerTest, FarAndOddDelaysArmABoundedWait) {
    for (double delay : {30.0 * 24 * 3600 * 1000, 1e300, std::numeric_limits<double>::infinity()}) {
        bool ran = false;
        auto id = scheduler.callAfter(delay, [&] { ran = true; });
        EXPECT_EQ(scheduler.wakeIntervalMs(),
                  static_cast<int>(desktop::QtScheduler::kLongestWakeMs))
            << delay;
        spin([] { return false; }, 20);
        EXPECT_FALSE(ran) << delay;
        scheduler.cancel(id);
    }
    bool ran = false;
    scheduler.callAfter(std::numeric_limits<double>::quiet_NaN(), [&] { ran = true; });
    EXPECT_TRUE(spin([&] { return ran; }));
}

TEST_F(QtSchedulerTest, RepeatingTimersTickWithoutDrift) {
    std::vector<double> ticks;
    double start = scheduler.now();
    auto timer = scheduler.setTimer(10, 5, [&](int) { ticks.push_back(scheduler.now() - start); });
    ASSERT_TRUE(spin([&] { return ticks.size() == 5; }));
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_GE(ticks[i], 10.0 * static_cast<double>(i + 1));
    }
    spin([] { return false; }, 40);
    EXPECT_EQ(ticks.size(), 5u);
}

TEST_F(QtSchedulerTest, FramesTickWithoutAWindowUntilRemoved) {
    std::vector<std::string> frame;
    int frames = 0;
    auto first = scheduler.addFrameCallback([&] {
        ++frames;
        frame.push_back("first");
    });
    auto second = scheduler.addFrameCallback([&] { frame.push_back("second"); });
    EXPECT_FALSE(scheduler.displayDriven());
    QElapsedTimer t;
    t.start();
    spin([] { return false; }, 200);
    // About 60 a second; loose bounds, the machine may be busy.
    EXPECT_GE(frames, 5);
    EXPECT_LE(frames, 16);
    ASSERT_GE(frame.size(), 2u);
    EXPECT_EQ(frame[0], "first");
    EXPECT_EQ(frame[1], "second");

    // A callback removed by an earlier one in the same frame does not run in it.
    scheduler.removeFrameCallback(second);
    int seen = frames;
    int later = 0;
    auto third = scheduler.addFrameCallback([&] { ++later; });
    auto remover = scheduler.addFrameCallback([&] { scheduler.removeFrameCallback(third); });
    spin([&] { return frames >= seen + 3; });
    EXPECT_LE(later, 1);
    scheduler.removeFrameCallback(first);
    scheduler.removeFrameCallback(remover);
    EXPECT_FALSE(scheduler.hasFrameCallbacks());
    seen = frames;
    spin([] { return false; }, 60);
    EXPECT_EQ(frames, seen);
}

TEST_F(QtSchedulerTest, IsTheCurrentSchedulerAndItsClockRuns) {
    EXPECT_EQ(&tk::Scheduler::current(), &scheduler);
    double a = scheduler.now();
    QThread::msleep(5);
    EXPECT_GE(scheduler.now() - a, 5);
}
