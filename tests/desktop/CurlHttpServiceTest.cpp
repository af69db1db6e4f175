/*
 * Checks the curl-based HTTP service against a real server process on the loopback address, both
 * directly and through HttpNet. The requested path picks how the server answers: a status, a
 * length, a delay, a redirect or a broken reply. Each direct request fills a Fetch record from its
 * callbacks while the test runs the Qt event loop, and the assertions then read that record. One
 * server serves the whole suite over HTTP and TLS, but each test has its own scheduler and
 * service, so kept connections and pending requests do not carry over between tests.
 */
#include "desktop/net/CurlHttpService.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/views/ThreeStep/StepAs/HttpNet.h"
#include "desktop/LoopbackServer.h"
#include "desktop/window/QtScheduler.h"
#include "device/Services.h"

namespace {

// QCoreApplication keeps a reference to argc and the argv pointer for its whole life, so both are
// static like the object itself. It is built on the first call, and later calls return the same
// one.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "desktop_http";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

void runFor(int ms) {
    // The condition never comes true, so the event loop runs for the full time. Tests use this to
    // give an unwanted callback the chance to arrive.
    runUntil([] { return false; }, ms);
}

// The same bytes the server's "pattern" makes.
std::string pattern(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // The values repeat every 251 bytes: index 0 gives 3, index 1 gives 10, index 36 gives 255
        // % 251 = 4. As 251 does not divide the chunk sizes used here, chunks joined in the wrong
        // order change the content even when the length is right.
        out[i] = static_cast<char>((i * 7 + 3) % 251);
    }
    return out;
}

// What one request reported, and when.
struct Fetch {
    // Stays empty until onDone runs, which is what the waiting loops test for.
    std::optional<device::HttpResult> result;
    // Counted rather than flagged, so that a request finished twice is noticed.
    int doneCalls = 0;
    // Pairs of bytes received and total, where the total is -1 when the server announced no
    // length.
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    // Set when a callback runs before get() has returned. Callers rely on this not happening,
    // because they do not have the request id yet.
    bool calledInsideGet = false;
    bool offThread = false;
    qint64 doneAfterMs = -1;
    device::HttpService::RequestId id = 0;
};

// Holds the shared server and a fresh service for each test. start() sends a request and returns
// at once, fetch() also waits for the answer, and postAndWait() does the same by way of HttpNet.
class CurlHttpServiceTest : public ::testing::Test {
protected:
    static inline LoopbackServer* server = nullptr;
    static inline std::string base;
    static inline std::string tlsBase;  // the same server over TLS

    static void SetUpTestSuite() {
        // The application object has to exist before the Qt event loop, timers or sockets are
        // used, so it comes ahead of the server.
        application();
        server = new LoopbackServer("python3", {QStringLiteral(HTTP_TEST_SERVER)});
        // An empty TLS address is taken as the sign that the server did not come up, and its own
        // error text goes into the failure.
        ASSERT_FALSE(server->tlsBase().empty()) << server->error();
        base = server->base();
        tlsBase = server->tlsBase();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    // Declared before http so that it is destroyed after it. The fetches below go before http
    // does, which works only because a service being destroyed calls none of its callbacks.
    desktop::QtScheduler scheduler;
    // The test server's certificate is its own authority.
    desktop::CurlHttpService http{HTTP_TEST_CERT};
    // A deque, because emplace_back() on it leaves references to earlier elements valid. The
    // callbacks and the tests hold a Fetch& while further requests are added; a vector could move
    // the records away from under them.
    std::deque<Fetch> fetches;
    QElapsedTimer clock;

    void SetUp() override {
        tk::Scheduler::setCurrent(&scheduler);
        // Installing http as the device's service puts HttpNet on the same object the tests
        // inspect, so pendingCount() covers its requests too.
        device::Services services;
        services.http = &http;
        device::Services::install(services);
        clock.start();
    }
    void TearDown() override {
        // HttpNet is a singleton and would outlive the test. It is destroyed while the services
        // are still installed and http still exists, since the fixture's members only go after
        // TearDown().
        HttpNet::destroyInstance();
        device::Services::install({});
    }

    Fetch& start(const std::string& url, double timeoutMs = 5000,
                 std::int64_t maxBytes = 64 * 1024 * 1024) {
        Fetch& f = fetches.emplace_back();
        // Shared by both callbacks because they run after start() has returned, when a plain local
        // would be gone. It is true just for the duration of get(), so any callback that sees it
        // set was called from inside.
        auto inside = std::make_shared<bool>(true);
        auto mainThread = std::this_thread::get_id();
        device::HttpService::Request request;
        request.url = url;
        request.timeoutMs = timeoutMs;
        request.maxBytes = maxBytes;
        request.onProgress = [&f, inside, mainThread](std::int64_t received, std::int64_t total) {
            f.calledInsideGet = f.calledInsideGet || *inside;
            f.offThread = f.offThread || std::this_thread::get_id() != mainThread;
            f.progress.emplace_back(received, total);
        };
        QElapsedTimer sent;
        sent.start();
        // The started timer is copied into the callback, so doneAfterMs counts from just before
        // get() and includes the time spent in it.
        request.onDone = [&f, inside, mainThread, sent](const device::HttpResult& result) {
            f.calledInsideGet = f.calledInsideGet || *inside;
            f.offThread = f.offThread || std::this_thread::get_id() != mainThread;
            f.result = result;
            ++f.doneCalls;
            f.doneAfterMs = sent.elapsed();
        };
        f.id = http.get(std::move(request));
        *inside = false;
        return f;
    }
    // Starts `path` on the test server and waits for its answer.
    Fetch& fetch(const std::string& path, double timeoutMs = 5000,
                 std::int64_t maxBytes = 64 * 1024 * 1024) {
        Fetch& f = start(base + path, timeoutMs, maxBytes);
        // The 15 s are longer than the time-outs the tests pass, so a request normally ends by its
        // own rules first. EXPECT is used because gtest's ASSERT cannot stand in a function that
        // returns a value.
        EXPECT_TRUE(runUntil([&f] { return f.result.has_value(); }, 15000)) << path;
        return f;
    }

    struct NetOutcome {
        std::vector<std::string> results;
        int failures = 0;
        qint64 afterMs = -1;
    };
    // The callbacks refer to locals of this function, so waitMs must outlast the request. That is
    // why the test of the 30 s time-out passes 40000.
    NetOutcome postAndWait(const std::string& address, int waitMs = 10000) {
        NetOutcome out;
        QElapsedTimer sent;
        sent.start();
        bool done = false;
        HttpNet::getInstance().doPostXML(
            address,
            [&](const std::string& text) {
                out.results.push_back(text);
                out.afterMs = sent.elapsed();
                done = true;
            },
            [&] {
                ++out.failures;
                out.afterMs = sent.elapsed();
                done = true;
            });
        EXPECT_TRUE(runUntil([&] { return done; }, waitMs)) << address;
        return out;
    }
};

TEST_F(CurlHttpServiceTest, ServesABodyLaterOnTheCallingThread) {
    Fetch& f = fetch("/body");
    ASSERT_TRUE(f.result->ok) << f.result->error;
    EXPECT_EQ(f.result->status, 200);
    EXPECT_EQ(f.result->body, "hello 你好\n");
    EXPECT_FALSE(f.result->timedOut);
    ASSERT_FALSE(f.progress.empty());
    // 6 bytes for "hello " with its space, 3 for each of the two Chinese characters and 1 for the
    // line break make 13. Progress counts bytes, not characters.
    EXPECT_EQ(f.progress.back().first, 13);
    EXPECT_EQ(f.progress.back().second, 13);
    EXPECT_FALSE(f.calledInsideGet);
    EXPECT_FALSE(f.offThread);
    EXPECT_EQ(f.doneCalls, 1);
    EXPECT_EQ(http.pendingCount(), 0u);
}

TEST_F(CurlHttpServiceTest, FollowsRedirects) {
    Fetch& f = fetch("/redirect/body");
    ASSERT_TRUE(f.result->ok) << f.result->error;
    EXPECT_EQ(f.result->status, 200);
    EXPECT_EQ(f.result->body, "hello 你好\n");
}

TEST_F(CurlHttpServiceTest, AnErrorStatusIsAFailureThatKeepsStatusAndBody) {
    for (int status : {404, 500, 403}) {
        Fetch& f = fetch("/status/" + std::to_string(status));
        ASSERT_TRUE(f.result.has_value());
        EXPECT_FALSE(f.result->ok) << status;
        EXPECT_EQ(f.result->status, status);
        EXPECT_EQ(f.result->body, "status " + std::to_string(status) + "\n");
        EXPECT_FALSE(f.result->timedOut);
        EXPECT_TRUE(f.progress.empty()) << "an error page is no progress, " << status;
    }
}

TEST_F(CurlHttpServiceTest, AddressesThatCannotBeFetchedFailLaterWithoutStatus) {
    // A loopback port nobody listens on makes the connection be refused straight away, with no
    // need for an outside host.
    const int port = unusedLoopbackPort();
    ASSERT_NE(port, 0);
    std::string refused = "http://127.0.0.1:" + std::to_string(port) + "/x";
    for (const std::string& url :
         {refused, std::string("ftp://127.0.0.1/x"), std::string("file:///etc/hostname"),
          std::string("data:text/plain,hi"), std::string("not an address"), std::string(""),
          // Not encoded by the caller: refused, never sent as something else.
          base + "/echo/a b"}) {
        Fetch& f = start(url);
        EXPECT_TRUE(runUntil([&f] { return f.result.has_value(); }, 5000)) << url;
        ASSERT_TRUE(f.result.has_value()) << url;
        EXPECT_FALSE(f.result->ok) << url;
        EXPECT_EQ(f.result->status, 0) << url;
        EXPECT_TRUE(f.result->body.empty()) << url;
        EXPECT_FALSE(f.result->error.empty()) << url;
        EXPECT_FALSE(f.calledInsideGet) << url;
    }
    // Time for a second, wrong onDone to show up before the calls are counted.
    runFor(50);
    for (const Fetch& f : fetches) {
        EXPECT_EQ(f.doneCalls, 1);
    }
}

TEST_F(CurlHttpServiceTest, ABodyCutShortOfItsLengthIsAFailure) {
    Fetch& f = fetch("/short/1000/100");
    ASSERT_TRUE(f.result.has_value());
    EXPECT_FALSE(f.result->ok);
    EXPECT_TRUE(f.result->body.empty());
    EXPECT_FALSE(f.result->timedOut);
    ASSERT_FALSE(f.progress.empty());
    // The total is the length the server announced, although the body ended before reaching it.
    // The part that did arrive is not handed over: the body is empty.
    EXPECT_EQ(f.progress.back().second, 1000);
}

TEST_F(CurlHttpServiceTest, ABodyOverTheLimitIsAFailure) {
    struct Case {
        std::string path;
        std::int64_t maxBytes;
        bool ok;
    };
    // The limit is inclusive: exactly 100000 bytes pass, with or without an announced length, and
    // 200000 fail both ways.
    const std::vector<Case> cases = {
        {"/large/200000/8192", 100000, false},    // announced: refused before the body
        {"/chunked/200000/8192", 100000, false},  // not announced: stopped at the limit
        {"/large/100000/8192", 100000, true},
        {"/chunked/100000/8192", 100000, true},
    };
    for (const Case& c : cases) {
        Fetch& f = fetch(c.path, 10000, c.maxBytes);
        ASSERT_TRUE(f.result.has_value()) << c.path;
        EXPECT_EQ(f.result->ok, c.ok) << c.path << ": " << f.result->error;
        // An unannounced body may report progress before it is stopped, but no report may exceed
        // the limit.
        for (auto [received, total] : f.progress) {
            EXPECT_LE(received, c.maxBytes) << c.path;
        }
        if (!c.ok) {
            EXPECT_TRUE(f.result->body.empty()) << c.path;
        }
    }
    // Index 0 is the first entry of `cases`, so the announced oversize has to stay at the head of
    // the list.
    EXPECT_TRUE(fetches[0].progress.empty()) << "an announced oversize never starts";
}

TEST_F(CurlHttpServiceTest, ReportsProgressWithAndWithoutAnnouncedSize) {
    struct Case {
        std::string path;
        std::int64_t total;
    };
    const std::size_t size = 300000;
    for (const Case& c : {Case{"/large/300000/16384", 300000}, Case{"/chunked/300000/16384", -1}}) {
        Fetch& f = fetch(c.path);
        ASSERT_TRUE(f.result->ok) << c.path << ": " << f.result->error;
        EXPECT_EQ(f.result->body, pattern(size)) << c.path;
        // 300000 bytes in pieces of 16384 are 19 pieces. Several may arrive together in one
        // report, so only a low minimum is asked for.
        ASSERT_GE(f.progress.size(), 3u) << c.path;
        std::int64_t previous = 0;
        for (auto [received, total] : f.progress) {
            // Starting from 0 and strictly rising: neither an empty first report nor the same
            // count twice is accepted.
            EXPECT_GT(received, previous) << c.path;
            EXPECT_EQ(total, c.total) << c.path;
            previous = received;
        }
        EXPECT_EQ(f.progress.back().first, static_cast<std::int64_t>(size)) << c.path;
    }
}

TEST_F(CurlHttpServiceTest, TheTimeOutEndsTheWholeExchange) {
    struct Case {
        std::string path;
        double timeoutMs;
        bool timesOut;
    };
    // A time-out of 0 turns it off. The trickle sends a byte every 50 ms, so by 700 ms about 14
    // have come in and the request must still end, because the limit covers the whole exchange.
    const std::vector<Case> cases = {
        {"/stall", 500, true},
        // A byte every 50 ms would never trip an inactivity time-out.
        {"/trickle/50", 700, true},
        {"/delay/200", 2000, false},
        {"/delay/300", 0, false},  // no time-out at all
    };
    for (const Case& c : cases) {
        Fetch& f = fetch(c.path, c.timeoutMs);
        ASSERT_TRUE(f.result.has_value()) << c.path;
        EXPECT_EQ(f.result->timedOut, c.timesOut) << c.path;
        EXPECT_EQ(f.result->ok, !c.timesOut) << c.path << ": " << f.result->error;
        if (c.timesOut) {
            // One millisecond of slack, because elapsed times are cut to whole milliseconds.
            EXPECT_GE(f.doneAfterMs, c.timeoutMs - 1) << c.path;
            EXPECT_LT(f.doneAfterMs, c.timeoutMs + 1500) << c.path;
            EXPECT_TRUE(f.result->body.empty()) << c.path;
        }
    }
    // Index 1 is the trickle case, so this depends on the order of `cases`. Without bytes
    // arriving, the case would only repeat the stall.
    EXPECT_FALSE(fetches[1].progress.empty()) << "the trickle was arriving";
    EXPECT_EQ(http.pendingCount(), 0u);
}

TEST_F(CurlHttpServiceTest, NothingArrivesAfterCancel) {
    Fetch& waiting = start(base + "/delay/300");
    Fetch& stalled = start(base + "/stall");
    http.cancel(waiting.id);
    http.cancel(stalled.id);
    http.cancel(waiting.id);  // twice, and an id never given: nothing happens
    http.cancel(999999);

    // In the middle of a body.
    Fetch& streaming = start(base + "/large/300000/8192");
    // Waits for the first report so that the cancel falls inside the body. The check on fewer than
    // 300000 bytes confirms that there was still something left to suppress.
    ASSERT_TRUE(runUntil([&] { return !streaming.progress.empty(); }, 5000));
    http.cancel(streaming.id);
    std::size_t reports = streaming.progress.size();
    EXPECT_LT(streaming.progress.back().first, 300000);

    // Longer than the 300 ms delay, so the cancelled request's answer would have had time to
    // arrive.
    runFor(800);
    EXPECT_EQ(waiting.doneCalls, 0);
    EXPECT_TRUE(waiting.progress.empty());
    EXPECT_EQ(stalled.doneCalls, 0);
    EXPECT_EQ(streaming.doneCalls, 0);
    EXPECT_EQ(streaming.progress.size(), reports);
    EXPECT_EQ(http.pendingCount(), 0u);
}

TEST_F(CurlHttpServiceTest, ACallbackMayCancelItsOwnRequest) {
    Fetch& f = fetches.emplace_back();
    // Captured by reference because its value is known only when get() returns. The progress
    // callback can use it since callbacks do not run inside get().
    device::HttpService::RequestId id = 0;
    int reports = 0;
    device::HttpService::Request request;
    request.url = base + "/large/300000/8192";
    request.onProgress = [&](std::int64_t, std::int64_t) {
        ++reports;
        http.cancel(id);
    };
    request.onDone = [&f](const device::HttpResult& result) {
        f.result = result;
        ++f.doneCalls;
    };
    id = http.get(std::move(request));
    runFor(800);
    // The cancel in the first report must stop both the later reports and onDone, although the
    // service is in the middle of handling that very request.
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(f.doneCalls, 0);
    EXPECT_EQ(http.pendingCount(), 0u);
}

TEST_F(CurlHttpServiceTest, DestroyingTheServiceSilencesItsRequests) {
    int calls = 0;
    {
        desktop::CurlHttpService local(HTTP_TEST_CERT);
        device::HttpService::Request request;
        request.url = base + "/delay/200";
        request.onProgress = [&calls](std::int64_t, std::int64_t) { ++calls; };
        request.onDone = [&calls](const device::HttpResult&) { ++calls; };
        // Passed without std::move because the same request goes out again below with another
        // address.
        local.get(request);
        request.url = base + "/stall";
        local.get(request);
    }
    // The 200 ms delay ends well within this time, so an answer to the destroyed service's request
    // would be counted.
    runFor(500);
    EXPECT_EQ(calls, 0);
}

// The addresses the server saw, through HttpNet's encoding and through a caller's own.
TEST_F(CurlHttpServiceTest, TheServerSeesThePercentEncodingAsMade) {
    struct Case {
        const char* name;
        std::string sent;  // to HttpNet, unencoded
        std::string seen;
    };
    // HttpNet expects plain addresses and encodes each percent sign, so "a%20b" arrives as
    // "a%2520b". Reserved characters such as ? and & pass unchanged, while a fragment is left out
    // of the request.
    const std::vector<Case> throughHttpNet = {
        {"space", "/echo/a b.json", "/echo/a%20b.json"},
        {"Chinese", "/echo/中文.json", "/echo/%E4%B8%AD%E6%96%87.json"},
        {"percent", "/echo/100%", "/echo/100%25"},
        {"already encoded", "/echo/a%20b", "/echo/a%2520b"},
        {"reserved kept", "/echo/;,:@&=+$-_.!~*'()?q=1&r=/x", "/echo/;,:@&=+$-_.!~*'()?q=1&r=/x"},
        {"other ASCII", "/echo/[a]{b}|^`\\\"<>", "/echo/%5Ba%5D%7Bb%7D%7C%5E%60%5C%22%3C%3E"},
        {"fragment not sent", "/echo/x#part", "/echo/x"},
    };
    for (const Case& c : throughHttpNet) {
        NetOutcome out = postAndWait(base + c.sent);
        ASSERT_EQ(out.results.size(), 1u) << c.name;
        EXPECT_EQ(out.results[0], c.seen) << c.name;
    }

    // Given straight to the service, an address keeps its own encoding. Even %41, which stands for
    // a plain A, must not be decoded on the way, and %2F must not turn into a path separator.
    const std::vector<Case> givenEncoded = {
        {"delimiters stay encoded", "/echo/%2F%3F%23%26%3D%25%5B%5D",
         "/echo/%2F%3F%23%26%3D%25%5B%5D"},
        {"UTF-8 stays encoded", "/echo/%E4%B8%AD?x=%E6%96%87", "/echo/%E4%B8%AD?x=%E6%96%87"},
        {"unreserved as given", "/echo/%41%7E%2D", "/echo/%41%7E%2D"},
    };
    for (const Case& c : givenEncoded) {
        Fetch& f = fetch(c.sent);
        ASSERT_TRUE(f.result->ok) << c.name << ": " << f.result->error;
        EXPECT_EQ(f.result->body, c.seen) << c.name;
    }
}

TEST_F(CurlHttpServiceTest, HttpNetReportsAnErrorStatusAsAFailure) {
    for (const char* path : {"/status/404", "/status/500", "/short/1000/10"}) {
        NetOutcome out = postAndWait(base + path);
        EXPECT_EQ(out.failures, 1) << path;
        EXPECT_TRUE(out.results.empty()) << path;
    }
    // The same HttpNet instance must still work after three failures in a row.
    NetOutcome ok = postAndWait(base + "/body");
    EXPECT_EQ(ok.results, std::vector<std::string>{"hello 你好\n"});
}

TEST_F(CurlHttpServiceTest, HttpNetSupersedeAndCancelCallNothing) {
    int firstCalls = 0;
    HttpNet::getInstance().doPostXML(
        base + "/delay/300", [&](const std::string&) { ++firstCalls; }, [&] { ++firstCalls; });
    // Posting again while the first request waits replaces it, and neither callback of the first
    // may run.
    NetOutcome second = postAndWait(base + "/body");
    EXPECT_EQ(second.results, std::vector<std::string>{"hello 你好\n"});

    int cancelledCalls = 0;
    HttpNet::getInstance().doPostXML(
        base + "/delay/200", [&](const std::string&) { ++cancelledCalls; },
        [&] { ++cancelledCalls; });
    HttpNet::getInstance().ondelHttpService();
    HttpNet::getInstance().ondelHttpService();  // idle now: nothing
    // Outlasts both delays, 300 and 200 ms, before the counters are read.
    runFor(600);
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(cancelledCalls, 0);
    EXPECT_EQ(http.pendingCount(), 0u);
}

// Answers of every kind leave the connection fit for the next request, unless they say otherwise
// or end with it. "/conn" answers with the client's port, which tells connections apart.
TEST_F(CurlHttpServiceTest, KeepsConnectionsAliveUnlessTheAnswerForbidsIt) {
    struct Case {
        std::string path;
        bool ok;
        int status;
        // Paths under /conn answer with a port number that changes from run to run, so their body
        // has no fixed value to compare with.
        std::optional<std::string> body;  // nullopt: not looked at
        bool kept;                        // the next request goes on the same connection
    };
    const std::string hello = "hello 你好\n";
    const std::vector<Case> cases = {
        {"/body", true, 200, hello, true},
        {"/chunked/1000/300", true, 200, pattern(1000), true},
        {"/trailers", true, 200, "hello world", true},
        // An empty success is an empty body, whatever says so.
        {"/empty/204", true, 204, "", true},
        {"/large/0/1", true, 200, "", true},
        {"/chunked/0/1", true, 200, "", true},
        {"/empty/304", false, 304, "", true},
        {"/interim", true, 200, hello, true},
        {"/status/404", false, 404, "status 404\n", true},
        {"/redirect/body", true, 200, hello, true},
        {"/lengths/5/5/5", true, 200, pattern(5), true},  // the same length twice
        {"/conn/http10-keep-alive", true, 200, std::nullopt, true},
        {"/conn/close", true, 200, std::nullopt, false},
        {"/conn/http10", true, 200, std::nullopt, false},
        {"/until-close", true, 200, hello, false},
        {"/short/1000/100", false, 200, "", false},
    };
    Fetch& first = fetch("/conn");
    ASSERT_TRUE(first.result->ok) << first.result->error;
    // The port of the connection now in use. Each case compares the following request with it.
    std::string port = first.result->body;
    for (const Case& c : cases) {
        Fetch& f = fetch(c.path);
        ASSERT_TRUE(f.result.has_value()) << c.path;
        EXPECT_EQ(f.result->ok, c.ok) << c.path << ": " << f.result->error;
        EXPECT_EQ(f.result->status, c.status) << c.path;
        if (c.body) {
            EXPECT_EQ(f.result->body, *c.body) << c.path;
        }
        Fetch& next = fetch("/conn");
        ASSERT_TRUE(next.result->ok) << c.path << ": " << next.result->error;
        // The same port means that the connection was used again. The port is then updated whether
        // or not it changed, so a case that closes the connection does not upset the next one.
        EXPECT_EQ(next.result->body == port, c.kept) << c.path;
        port = next.result->body;
    }
}

TEST_F(CurlHttpServiceTest, ARequestOnAKeptConnectionLeavesInsideGet) {
    // While the caller is busy after get() (a download writing its last file), the server already
    // works on the request: its answer is there when the event loop next runs.
    ASSERT_TRUE(fetch("/body").result->ok);
    // The earlier fetch left an open connection behind. The sleep blocks the event loop for 400
    // ms, longer than the server's 150 ms delay, so the answer can be waiting only if the request
    // left during get().
    Fetch& f = start(base + "/delay/150");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    QElapsedTimer resumed;
    resumed.start();
    ASSERT_TRUE(runUntil([&f] { return f.result.has_value(); }, 5000));
    EXPECT_TRUE(f.result->ok) << f.result->error;
    // A request sent only once the loop runs again would need at least the 150 ms delay, so less
    // than 100 ms tells the two apart.
    EXPECT_LT(resumed.elapsed(), 100);
    EXPECT_FALSE(f.calledInsideGet);
}

TEST_F(CurlHttpServiceTest, RequestsAtTheSameTimeGoOnConnectionsOfTheirOwn) {
    std::vector<Fetch*> together;
    for (int i = 0; i < 3; ++i) {
        // The delay keeps the three requests open together; without it, one could finish early and
        // hand its connection to the next.
        together.push_back(&start(base + "/conn/delay/100"));
    }
    auto allDone = [&] {
        return std::all_of(together.begin(), together.end(),
                           [](const Fetch* f) { return f->result.has_value(); });
    };
    ASSERT_TRUE(runUntil(allDone, 5000));
    std::set<std::string> ports;
    for (Fetch* f : together) {
        ASSERT_TRUE(f->result->ok) << f->result->error;
        ports.insert(f->result->body);
    }
    EXPECT_EQ(ports.size(), 3u);
    Fetch& after = fetch("/conn");
    // Any of the three connections will do, as the test does not fix which one is picked.
    EXPECT_EQ(ports.count(after.result->body), 1u) << "a kept connection carries the next one";
}

// The server read the request on a kept connection and closed it: sent again on a new
// connection, but not once an answer had begun.
TEST_F(CurlHttpServiceTest, ARequestOnAConnectionTheServerClosedIsSentOnceMore) {
    struct Case {
        std::string before;  // leaves the connection to close at the next request
        bool ok;
    };
    // After "/drop-next" the next request is closed without an answer and goes out again, which
    // the changed port shows. After the partial variant an answer had already begun, so the
    // request fails instead of being repeated.
    for (const Case& c : {Case{"/drop-next", true}, Case{"/drop-next/partial", false}}) {
        Fetch& before = fetch(c.before);
        ASSERT_TRUE(before.result->ok) << c.before << ": " << before.result->error;
        Fetch& f = fetch("/conn");
        EXPECT_EQ(f.result->ok, c.ok) << c.before << ": " << f.result->error;
        // Sending again stays hidden from the caller, who gets one result either way.
        EXPECT_EQ(f.doneCalls, 1) << c.before;
        if (c.ok) {
            EXPECT_NE(f.result->body, before.result->body) << "a new connection";
        } else {
            EXPECT_TRUE(f.result->body.empty()) << c.before;
        }
    }
}

TEST_F(CurlHttpServiceTest, FollowsRedirectsOfEveryKindWithinLimits) {
    struct Case {
        std::string path;
        bool ok;
        int status;
    };
    // Everything after the last colon of the base address, needed to build a target that names the
    // host but no scheme.
    const std::string port = base.substr(base.rfind(':') + 1);
    // Ten redirects are followed and the eleventh is not. A redirect that is not followed reports
    // its own status, such as 302, while one that is followed reports the status of the final
    // answer, such as 404.
    const std::vector<Case> cases = {
        {"/goto/301?to=/body", true, 200},
        {"/goto/302?to=../body", true, 200},  // relative to /goto/302
        {"/goto/303?to=" + base + "/body", true, 200},
        {"/goto/307?to=//127.0.0.1:" + port + "/body", true, 200},
        {"/goto/308?to=/status/404", false, 404},
        {"/hops/10", true, 200},
        {"/hops/11", false, 302},
        {"/loop", false, 302},
        {"/goto/302?to=ftp://127.0.0.1/x", false, 302},
        {"/goto/302?to=file:///etc/hostname", false, 302},
        {"/goto/301?to=data:text/plain,hi", false, 301},
        {"/goto/302", false, 302},  // no Location
    };
    for (const Case& c : cases) {
        Fetch& f = fetch(c.path);
        ASSERT_TRUE(f.result.has_value()) << c.path;
        EXPECT_EQ(f.result->ok, c.ok) << c.path << ": " << f.result->error;
        EXPECT_EQ(f.result->status, c.status) << c.path;
        if (c.ok) {
            EXPECT_EQ(f.result->body, "hello 你好\n") << c.path;
        }
        // The bodies of redirect answers must not be reported as progress; only a request that
        // ends well may have any.
        EXPECT_TRUE(f.progress.empty() || c.ok) << c.path;
    }
}

TEST_F(CurlHttpServiceTest, HttpsLikeHttpButNeverRedirectedToHttp) {
    struct Case {
        std::string url;
        bool ok;
        int status;
    };
    // Going from HTTP to HTTPS is followed, but the opposite direction stops with the 302, so a
    // request that began encrypted is not continued in the clear.
    const std::vector<Case> cases = {
        {tlsBase + "/body", true, 200},
        {tlsBase + "/redirect/body", true, 200},
        {base + "/goto/302?to=" + tlsBase + "/body", true, 200},
        {tlsBase + "/goto/302?to=" + base + "/body", false, 302},
        {tlsBase + "/status/404", false, 404},
    };
    for (const Case& c : cases) {
        Fetch& f = start(c.url);
        ASSERT_TRUE(runUntil([&f] { return f.result.has_value(); }, 5000)) << c.url;
        EXPECT_EQ(f.result->ok, c.ok) << c.url << ": " << f.result->error;
        EXPECT_EQ(f.result->status, c.status) << c.url;
        if (c.ok) {
            EXPECT_EQ(f.result->body, "hello 你好\n") << c.url;
        }
    }
    // Two requests one after the other that see the same client port went over one TLS connection.
    std::vector<std::string> ports;
    for (int i = 0; i < 2; ++i) {
        Fetch& f = start(tlsBase + "/conn");
        ASSERT_TRUE(runUntil([&f] { return f.result.has_value(); }, 5000));
        ASSERT_TRUE(f.result->ok) << f.result->error;
        ports.push_back(f.result->body);
    }
    EXPECT_EQ(ports[0], ports[1]) << "kept alive over TLS too";
}

TEST_F(CurlHttpServiceTest, AnswersThatCannotBeReadAreFailures) {
    for (const std::string& url :
         {base + "/big-head/1048576", base + "/garbage", base + "/bad-chunk",
          base + "/bad-chunk-end",
          // Cut short where only the end of the connection could have said so.
          base + "/reset/8000", base + "/chunked-cut/500",
          // Which length is true cannot be known.
          base + "/lengths/5/10/10", base + "/lengths/10/5/10",
          // A TLS handshake with a server that speaks plain HTTP.
          "https://127.0.0.1:" + base.substr(base.rfind(':') + 1) + "/body"}) {
        Fetch& f = start(url);
        ASSERT_TRUE(runUntil([&f] { return f.result.has_value(); }, 5000)) << url;
        EXPECT_FALSE(f.result->ok) << url;
        EXPECT_TRUE(f.result->body.empty()) << url;
        EXPECT_FALSE(f.result->error.empty()) << url;
        // These must fail because the answer is broken. A reader that just kept waiting for more
        // would end in the time-out instead, and be caught here.
        EXPECT_FALSE(f.result->timedOut) << url;
    }
    // The same service must still be usable after the broken answers.
    Fetch& after = fetch("/body");
    EXPECT_TRUE(after.result->ok) << after.result->error;
}

// The real time-out, once: a server that never answers fails the description after 30 s.
TEST_F(CurlHttpServiceTest, HttpNetFailsAStalledServerAfterThirtySeconds) {
    // The wait has to exceed the 30 s under test, and the upper bound of 32 s below keeps a late
    // failure from passing.
    NetOutcome out = postAndWait(base + "/stall", 40000);
    EXPECT_EQ(out.failures, 1);
    EXPECT_TRUE(out.results.empty());
    EXPECT_GE(out.afterMs, 30000 - 1);
    EXPECT_LT(out.afterMs, 32000);
}

}  // namespace
