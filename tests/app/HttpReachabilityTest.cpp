/*
 * Drives the reachability monitor against a scripted HTTP server on a virtual clock, so that poll
 * times, deadlines and reports can be compared as exact numbers. The fixture records each report
 * together with the virtual time at which it came, and reads the send times back from the server's
 * request log. A test scripts an answer, starts the monitor, advances the clock and compares the
 * two records.
 */
#include "app/HttpReachability.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/FakeHttp.h"
#include "toolkit/VirtualScheduler.h"

namespace {

const std::string kProbe = "http://127.0.0.1:8080/ping";

// The monitor's rules in virtual time, on a scripted server.
// Made current before, and gone after, everything that posts to it.
struct CurrentScheduler {
    tk::VirtualScheduler scheduler;
    CurrentScheduler() { tk::Scheduler::setCurrent(&scheduler); }
};

// The scheduler sits in a base class because bases are built before members and destroyed after
// them. As a member declared below the monitor it would be gone first.
class ReachabilityRules : public ::testing::Test, protected CurrentScheduler {
protected:
    FakeHttp http;
    HttpReachability monitor{http};
    std::vector<std::pair<double, bool>> reports;  // when, what

    void start(const std::string& url = kProbe) {
        monitor.start(url, 4000, [this](bool up) { reports.emplace_back(scheduler.now(), up); });
    }
    std::vector<double> sentAt() const {
        std::vector<double> at;
        for (const auto& r : http.requests()) {
            at.push_back(r.sentAt);
        }
        return at;
    }
};

TEST_F(ReachabilityRules, PollsEveryIntervalWithItsOwnDeadlineAndReportsOnlyChanges) {
    http.answer(kProbe, FakeHttp::Answer::ok("ok").after(20));
    start();
    EXPECT_TRUE(reports.empty()) << "never inside start()";
    EXPECT_FALSE(monitor.reachable());
    // 12500 ms takes in the polls at 0, 4000, 8000 and 12000. Each is answered 20 ms later, but
    // only the first answer changes the state, so one report is expected.
    scheduler.advance(12500);
    EXPECT_EQ(sentAt(), (std::vector<double>{0, 4000, 8000, 12000}));
    EXPECT_EQ(http.requests().front().timeoutMs, 3000);
    EXPECT_EQ(reports, (std::vector<std::pair<double, bool>>{{20, true}}));
    EXPECT_TRUE(monitor.reachable());
}

TEST_F(ReachabilityRules, AStalledServerIsLostAtTheDeadlineOfTheNextPoll) {
    http.answer(kProbe, FakeHttp::Answer::ok("ok"));
    start();
    scheduler.advance(100);
    http.answer(kProbe, FakeHttp::Answer::stalled());
    // The poll at 4000 gets no answer and runs out at 4000 + 3000 = 7000. The poll at 8000 stalls
    // too, which changes nothing.
    scheduler.advance(8000);
    EXPECT_EQ(reports, (std::vector<std::pair<double, bool>>{{0, true}, {7000, false}}));
    EXPECT_FALSE(monitor.reachable());
    http.answer(kProbe, FakeHttp::Answer::ok("ok"));
    scheduler.advance(4000);
    EXPECT_EQ(reports.back(), std::make_pair(12000.0, true)) << "back at the first poll after";
}

TEST_F(ReachabilityRules, WhatCountsAsAnAnswer) {
    const std::vector<std::pair<FakeHttp::Answer, bool>> cases = {
        {FakeHttp::Answer::ok(""), true},
        {FakeHttp::Answer::withStatus(404), true},
        {FakeHttp::Answer::withStatus(503), true},
        {FakeHttp::Answer::failed("connection refused"), false},
        {FakeHttp::Answer::stalled(), false},
        {FakeHttp::Answer::ok("late").after(3500), false},
    };
    for (const auto& [answer, up] : cases) {
        reports.clear();
        http.answer(kProbe, answer);
        start();
        // Past the 3000 ms deadline but short of the second poll at 4000, so exactly one report
        // can be expected.
        scheduler.advance(3999);
        ASSERT_EQ(reports.size(), 1u) << "the first check is always reported";
        EXPECT_EQ(reports[0].second, up) << answer.status << " " << answer.failure;
        EXPECT_EQ(monitor.reachable(), up);
        monitor.stop();
    }
}

TEST_F(ReachabilityRules, OnlyWebProbesAreFetched) {
    for (const std::string url : {"file:///etc/hostname", "ftp://127.0.0.1/ping", "", "ping"}) {
        reports.clear();
        // The clock runs on from one address to the next, so the expected report time is taken
        // afresh.
        const double startedAt = scheduler.now();
        start(url);
        scheduler.advance(10000);
        EXPECT_EQ(reports, (std::vector<std::pair<double, bool>>{{startedAt, false}})) << url;
        monitor.stop();
    }
    EXPECT_TRUE(http.requests().empty());
}

TEST_F(ReachabilityRules, StopCancelsThePollOnItsWayAndEndsTheReports) {
    http.answer(kProbe, FakeHttp::Answer::ok("ok").after(500));
    start();
    scheduler.advance(100);
    monitor.stop();
    // Long enough for the answer due at 500 and for several further polls.
    scheduler.advance(20000);
    EXPECT_TRUE(reports.empty());
    ASSERT_EQ(http.requests().size(), 1u);
    EXPECT_TRUE(http.requests()[0].cancelled);
    EXPECT_FALSE(monitor.reachable());
}

}  // namespace
