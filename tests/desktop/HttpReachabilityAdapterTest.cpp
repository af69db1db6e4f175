/*
 * Checks how HttpReachability turns the outcome of repeated HTTP polls into up or down reports,
 * and how soon. Each test starts the monitor on a URL that answers, refuses or stalls, then runs
 * the event loop until enough reports have come in. The fixture keeps every report with its time,
 * so that both the order of changes and the delays can be checked.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/HttpReachability.h"
#include "desktop/LoopbackServer.h"
#include "desktop/net/CurlHttpService.h"
#include "desktop/window/QtScheduler.h"

namespace {

// The arguments are static because QCoreApplication keeps referring to them for as long as it
// lives.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "desktop_reachability";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// The monitor on libcurl and Qt's event loop, against a real server: short interval and deadline
// so that the test takes about a second.
class ReachabilityAdapter : public ::testing::Test {
protected:
    // The deadline is shorter than the interval, so a stalled poll is given up before the next one
    // is due.
    static constexpr double kIntervalMs = 400;
    static constexpr double kDeadlineMs = 250;

    desktop::QtScheduler scheduler;
    desktop::CurlHttpService http;
    std::optional<HttpReachability> monitor;
    std::vector<bool> reports;
    QElapsedTimer clock;
    // Runs parallel to `reports`: entry i is the time of report i, in milliseconds since start().
    std::vector<qint64> reportedAt;

    void SetUp() override {
        application();
        tk::Scheduler::setCurrent(&scheduler);
        monitor.emplace(http, kDeadlineMs);
    }
    void TearDown() override {
        // The monitor goes first, as its callback writes to this fixture and its polls depend on
        // the scheduler.
        monitor.reset();
        tk::Scheduler::setCurrent(nullptr);
    }
    void start(const std::string& url) {
        clock.start();
        monitor->start(url, kIntervalMs, [this](bool up) {
            reports.push_back(up);
            reportedAt.push_back(clock.elapsed());
        });
    }
    bool waitForReports(std::size_t n, int timeoutMs = 5000) {
        return runUntil([&] { return reports.size() >= n; }, timeoutMs);
    }
};

TEST_F(ReachabilityAdapter, AnAnsweringServerIsReachable) {
    LoopbackServer server("python3", {QStringLiteral(HTTP_TEST_SERVER)});
    ASSERT_FALSE(server.base().empty()) << server.error();
    start(server.base() + "/body");
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports, std::vector<bool>{true});
    EXPECT_TRUE(monitor->reachable());
    // Further polls find it there and report nothing.
    runUntil([] { return false; }, static_cast<int>(kIntervalMs * 2.5));
    // The wait was 1000 ms, two and a half intervals, so a monitor that reported every poll would
    // have more than one entry by now.
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(ReachabilityAdapter, ARefusedConnectionIsUnreachable) {
    const int port = unusedLoopbackPort();
    ASSERT_NE(port, 0);
    start("http://127.0.0.1:" + std::to_string(port) + "/ping");
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports, std::vector<bool>{false});
    EXPECT_FALSE(monitor->reachable());
}

TEST_F(ReachabilityAdapter, AServerThatAcceptsAndNeverAnswersIsUnreachableAtTheDeadline) {
    LoopbackServer server("python3", {QStringLiteral(HTTP_TEST_SERVER)});
    ASSERT_FALSE(server.base().empty()) << server.error();
    start(server.base() + "/stall");
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports, std::vector<bool>{false});
    // The 5 ms allow for timer rounding: the report has to fall between 245 and 400 ms.
    EXPECT_GE(reportedAt[0], kDeadlineMs - 5);
    EXPECT_LT(reportedAt[0], kIntervalMs) << "the poll's own deadline, not the HTTP default";
}

TEST_F(ReachabilityAdapter, AServerThatGoesAwayIsLostWithinAnIntervalAndADeadline) {
    LoopbackServer server("python3", {QStringLiteral(HTTP_TEST_SERVER)});
    ASSERT_FALSE(server.base().empty()) << server.error();
    start(server.base() + "/body");
    ASSERT_TRUE(waitForReports(1));
    QElapsedTimer lost;
    lost.start();
    server.kill();
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    // In the worst case the server dies just after a poll: 400 ms to the next one, 250 ms for its
    // deadline and 200 ms of slack make 850 ms.
    EXPECT_LE(lost.elapsed(), kIntervalMs + kDeadlineMs + 200);
}

}  // namespace
