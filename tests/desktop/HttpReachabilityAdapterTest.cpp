#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/CurlHttpService.h"
#include "desktop/HttpReachability.h"
#include "desktop/QtScheduler.h"

namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "desktop_reachability";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    QTimer wake;
    wake.start(5);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A port of 127.0.0.1 where nothing listens.
int refusingPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

// The test server of the HTTP adapter tests, in a process of its own.
class TestServer {
public:
    TestServer() {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start("python3", {QStringLiteral(HTTP_TEST_SERVER)});
        if (!process_.waitForStarted(30000)) {
            return;
        }
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000 && process_.state() == QProcess::Running) {
            if (!process_.canReadLine()) {
                process_.waitForReadyRead(1000);
                continue;
            }
            const std::string line = process_.readLine().trimmed().toStdString();
            if (line.starts_with("PORTS ")) {
                base_ = "http://127.0.0.1:" + line.substr(6, line.find(' ', 6) - 6);
                return;
            }
        }
    }
    ~TestServer() { kill(); }
    void kill() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    const std::string& base() const { return base_; }

private:
    QProcess process_;
    std::string base_;
};

// The monitor on libcurl and Qt's event loop, against a real server: short interval and deadline
// so that the test takes about a second.
class ReachabilityAdapter : public ::testing::Test {
protected:
    static constexpr double kIntervalMs = 400;
    static constexpr double kDeadlineMs = 250;

    desktop::QtScheduler scheduler;
    desktop::CurlHttpService http;
    std::optional<desktop::HttpReachability> monitor;
    std::vector<bool> reports;
    QElapsedTimer clock;
    std::vector<qint64> reportedAt;

    void SetUp() override {
        application();
        tk::Scheduler::setCurrent(&scheduler);
        monitor.emplace(http, kDeadlineMs);
    }
    void TearDown() override {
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
    TestServer server;
    ASSERT_FALSE(server.base().empty());
    start(server.base() + "/body");
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports, std::vector<bool>{true});
    EXPECT_TRUE(monitor->reachable());
    // Further polls find it there and report nothing.
    runUntil([] { return false; }, static_cast<int>(kIntervalMs * 2.5));
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(ReachabilityAdapter, ARefusedConnectionIsUnreachable) {
    const int port = refusingPort();
    ASSERT_NE(port, 0);
    start("http://127.0.0.1:" + std::to_string(port) + "/ping");
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports, std::vector<bool>{false});
    EXPECT_FALSE(monitor->reachable());
}

TEST_F(ReachabilityAdapter, AServerThatAcceptsAndNeverAnswersIsUnreachableAtTheDeadline) {
    TestServer server;
    ASSERT_FALSE(server.base().empty());
    start(server.base() + "/stall");
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports, std::vector<bool>{false});
    EXPECT_GE(reportedAt[0], kDeadlineMs - 5);
    EXPECT_LT(reportedAt[0], kIntervalMs) << "the poll's own deadline, not the HTTP default";
}

TEST_F(ReachabilityAdapter, AServerThatGoesAwayIsLostWithinAnIntervalAndADeadline) {
    TestServer server;
    ASSERT_FALSE(server.base().empty());
    start(server.base() + "/body");
    ASSERT_TRUE(waitForReports(1));
    QElapsedTimer lost;
    lost.start();
    server.kill();
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    EXPECT_LE(lost.elapsed(), kIntervalMs + kDeadlineMs + 200);
}

}  // namespace
