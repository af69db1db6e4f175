/*
 * Pins down how HttpNet turns an address and two callbacks into one request: the address is
 * percent-encoded, the body is decoded to well-formed UTF-8, and one of the callbacks runs later
 * from the event loop, or neither if the request is dropped. Fake services installed in
 * device::Services give the answers, and a virtual clock makes delays and the time-out run without
 * waiting. HttpNet is one shared object that serves one request at a time, so the fixture installs
 * scheduler and service before use and destroys the object after each test.
 */
#include "app/views/ThreeStep/StepAs/HttpNet.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "device/Services.h"
#include "support/FakeHttp.h"
#include "toolkit/VirtualScheduler.h"

namespace {

// Keeps callers to the shared object: a public default constructor or a copy would let a second
// one exist, and the build stops here if either appears.
static_assert(!std::is_default_constructible_v<HttpNet>);
static_assert(!std::is_copy_constructible_v<HttpNet>);

// Holds only characters that encoding keeps, so the same string serves as request address and as
// key for the fake's answers.
constexpr const char* kAddress = "http://127.0.0.1:8080/vozidadivezod/json/236.json";

// What a caller of doPostXML saw.
struct Outcome {
    // A list and a counter rather than flags, so a callback that runs twice is noticed.
    std::vector<std::string> results;
    int failures = 0;
    int calls() const { return static_cast<int>(results.size()) + failures; }
};

// A service that breaks the rule and answers inside get(), as a careless platform could.
class EagerHttp : public device::HttpService {
public:
    device::HttpResult result;
    // onDone runs before the id is returned, so the caller gets an answer to a request it cannot
    // yet name. Ids start at 1.
    RequestId get(Request request) override {
        if (request.onDone) {
            request.onDone(result);
        }
        return ++lastId;
    }
    void cancel(RequestId id) override { cancelled.push_back(id); }
    RequestId lastId = 0;
    std::vector<RequestId> cancelled;
};

class HttpNetTest : public ::testing::Test {
protected:
    tk::VirtualScheduler scheduler;
    FakeHttp http;

    void SetUp() override {
        tk::Scheduler::setCurrent(&scheduler);
        useService(&http);
    }
    void TearDown() override {
        // The order matters. The test's local Outcome objects are already gone, so a request still
        // in flight must be cancelled before the clock moves, and while its service is still
        // installed. The 60 seconds then run off leftover work, well past the 30-second time-out.
        HttpNet::destroyInstance();
        scheduler.advance(60000);
        device::Services::install({});
    }
    // A null pointer stands for a platform without an HTTP service.
    static void useService(device::HttpService* service) {
        device::Services services;
        services.http = service;
        device::Services::install(services);
    }
    // Both callbacks keep a reference to outcome, so it must live until the request has ended or
    // been cancelled.
    static void post(const std::string& address, Outcome& outcome) {
        HttpNet::getInstance().doPostXML(
            address, [&outcome](const std::string& text) { outcome.results.push_back(text); },
            [&outcome] { ++outcome.failures; });
    }
};

TEST(HttpNetEncoding, KeepsTheGivenSetAndEncodesEverythingElseAsUpperCaseUtf8) {
    struct Case {
        const char* name;
        std::string address;
        std::string encoded;
    };
    // Each UTF-8 byte outside the kept set becomes % and two hex digits: 一 is E4 B8 80, giving
    // %E4%B8%80. The percent sign is not kept, so an encoded address must not be passed in again:
    // %20 would become %2520. The controls case gives its length of 4 because the string would
    // otherwise end at the NUL.
    const std::vector<Case> cases = {
        {"space", "http://127.0.0.1:8080/a b.json", "http://127.0.0.1:8080/a%20b.json"},
        {"Chinese", "/课文/一.json", "/%E8%AF%BE%E6%96%87/%E4%B8%80.json"},
        {"percent", "100%", "100%25"},
        {"already encoded is encoded again", "/a%20b/%E4%B8%80", "/a%2520b/%25E4%25B8%2580"},
        {"letters and digits", "AZaz09", "AZaz09"},
        {"reserved kept", ";,/?:@&=+$-_.!~*'()#", ";,/?:@&=+$-_.!~*'()#"},
        {"other ASCII", "\"<>[]\\^`{|}", "%22%3C%3E%5B%5D%5C%5E%60%7B%7C%7D"},
        {"controls", std::string("\t\n\x7F\0", 4), "%09%0A%7F%00"},
        {"two-byte", "caf\xC3\xA9", "caf%C3%A9"},
        {"four-byte", "\xF0\x9F\x98\x80", "%F0%9F%98%80"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HttpNet::encodeAddress(c.address), c.encoded) << c.name;
    }
}

TEST(HttpNetEncoding, DecodesBodiesAsUtf8ReplacingMalformedSequences) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
    // The number of replacement characters depends on how far a sequence was valid. E4 B8 is a
    // good beginning cut short, so the two bytes give one. In E0 80 AF the second byte may not
    // follow E0, so each of the three bytes gives its own.
    const std::vector<Case> cases = {
        {"ASCII and Chinese", "hello \xE4\xBD\xA0\xE5\xA5\xBD", "hello \xE4\xBD\xA0\xE5\xA5\xBD"},
        {"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"stray continuation", "a\x80z", "a" + bad + "z"},
        {"invalid lead", "\xFF", bad},
        {"truncated at the end", "ok\xE4\xB8", "ok" + bad},
        {"truncated before ASCII", "\xE4\xB8x", bad + "x"},
        {"overlong", "\xC0\xAF", bad + bad},
        {"overlong three-byte", "\xE0\x80\xAF", bad + bad + bad},
        {"surrogate", "\xED\xA0\x80", bad + bad + bad},
        {"above U+10FFFF", "\xF4\x90\x80\x80", bad + bad + bad + bad},
        {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HttpNet::decodeUtf8(c.bytes), c.text) << c.name;
    }
}

TEST(HttpNetInstance, IsOneObjectUntilDestroyed) {
    HttpNet* first = &HttpNet::getInstance();
    EXPECT_EQ(first, &HttpNet::getInstance());
    HttpNet::destroyInstance();
    HttpNet::destroyInstance();  // twice is harmless
    // Asking again after destruction makes a new object. The old pointer is dangling by now and is
    // not compared.
    EXPECT_NO_THROW(HttpNet::getInstance());
    HttpNet::destroyInstance();
}

TEST_F(HttpNetTest, GetsTheEncodedAddressWithThirtySecondTimeOutAndHandsOverTheText) {
    const std::string address = "http://127.0.0.1:8080/vozidadivezod/json/第 1.json";
    const std::string encoded = "http://127.0.0.1:8080/vozidadivezod/json/%E7%AC%AC%201.json";
    // The answer is filed under the encoded address, so sending the raw one would find no match. 第
    // is E7 AC AC in UTF-8, and the space becomes %20.
    http.answer(encoded, FakeHttp::Answer::ok("{\"status\":\"success\",\"t\":\"你好\"}").after(50));
    Outcome outcome;
    post(address, outcome);

    ASSERT_EQ(http.requests().size(), 1u);
    EXPECT_EQ(http.requests()[0].url, encoded);
    EXPECT_EQ(http.requests()[0].timeoutMs, 30000);
    scheduler.advance(50);
    EXPECT_EQ(outcome.results, std::vector<std::string>{"{\"status\":\"success\",\"t\":\"你好\"}"});
    EXPECT_EQ(outcome.failures, 0);
}

TEST_F(HttpNetTest, MalformedBytesInTheBodyArriveAsReplacementCharacters) {
    // FF can never occur in UTF-8, so this one byte becomes the three bytes of U+FFFD while the
    // text after it survives.
    http.answer(kAddress, FakeHttp::Answer::ok("\xFFok"));
    Outcome outcome;
    post(kAddress, outcome);
    scheduler.runPending();
    EXPECT_EQ(outcome.results, std::vector<std::string>{"\xEF\xBF\xBDok"});
}

TEST_F(HttpNetTest, AnEmptyBodyWithASuccessStatusIsAnEmptyResult) {
    http.answer(kAddress, FakeHttp::Answer::ok(""));
    Outcome outcome;
    post(kAddress, outcome);
    scheduler.runPending();
    EXPECT_EQ(outcome.results, std::vector<std::string>{""});
    // An empty body is still a result: failure is not judged by the length of the text.
    EXPECT_EQ(outcome.failures, 0);
}

TEST_F(HttpNetTest, EveryKindOfFailureGoesToTheFailureCallbackOnce) {
    struct Case {
        const char* name;
        FakeHttp::Answer answer;
    };
    // The cut-short case carries part of a body, which must be dropped and not handed over as a
    // result. The last case is one byte over the limit, the smallest size that has to be refused.
    const std::vector<Case> cases = {
        {"404", FakeHttp::Answer::withStatus(404, "not found")},
        {"500", FakeHttp::Answer::withStatus(500, "oops").after(20)},
        {"no connection", FakeHttp::Answer::failed("connection refused")},
        {"cut short", FakeHttp::Answer::failed("closed", "{\"sta")},
        {"too large", FakeHttp::Answer::ok(std::string(HttpNet::kMaxBodyBytes + 1, 'x'))},
    };
    for (const Case& c : cases) {
        http.answerOnce(kAddress, c.answer);
        Outcome outcome;
        post(kAddress, outcome);
        // Long enough for the answer delayed by 20 ms, yet far below 30 seconds, so each failure
        // comes from the answer itself and not from the time-out.
        scheduler.advance(1000);
        EXPECT_EQ(outcome.failures, 1) << c.name;
        EXPECT_TRUE(outcome.results.empty()) << c.name;
    }
}

TEST_F(HttpNetTest, ASilentServerFailsThirtySecondsAfterTheRequest) {
    http.answer(kAddress, FakeHttp::Answer::stalled());
    // Moves the clock off zero so the time-out has to count from the request: nothing has happened
    // at 31233 ms, and the failure comes at 31234.
    scheduler.advance(1234);
    Outcome outcome;
    post(kAddress, outcome);
    scheduler.advance(29999);
    EXPECT_EQ(outcome.calls(), 0);
    scheduler.advance(1);
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_TRUE(outcome.results.empty());
}

TEST_F(HttpNetTest, ASecondRequestCancelsTheFirstAndOnlyItsCallbacksRun) {
    const std::string other = "http://127.0.0.1:8080/vozidadivezod/json/237.json";
    http.answer(kAddress, FakeHttp::Answer::ok("first").after(100));
    http.answer(other, FakeHttp::Answer::ok("second").after(200));
    Outcome first;
    Outcome second;
    post(kAddress, first);
    scheduler.advance(50);
    // Sent at 50 ms, before the first answer is due at 100. The second is due at 250, so the
    // advance below passes both moments.
    post(other, second);

    scheduler.advance(1000);
    EXPECT_EQ(first.calls(), 0);
    EXPECT_EQ(second.results, std::vector<std::string>{"second"});
    ASSERT_EQ(http.requests().size(), 2u);
    // The service was told to stop; ignoring the late answer would not be enough.
    EXPECT_TRUE(http.requests()[0].cancelled);
    EXPECT_TRUE(http.pending().empty());
}

TEST_F(HttpNetTest, ARequestStartedFromACallbackIsServedToo) {
    const std::string next = "http://127.0.0.1:8080/vozidadivezod/json/237.json";
    http.answer(kAddress, FakeHttp::Answer::ok("first"));
    http.answer(next, FakeHttp::Answer::withStatus(500));
    Outcome second;
    std::vector<std::string> first;
    // The second request starts while the first one's callback is still running. HttpNet must
    // therefore be finished with the first before calling out, or its tidying up would hit the new
    // request.
    HttpNet::getInstance().doPostXML(
        kAddress,
        [&](const std::string& text) {
            first.push_back(text);
            post(next, second);
        },
        nullptr);
    scheduler.advance(10);
    EXPECT_EQ(first, std::vector<std::string>{"first"});
    EXPECT_EQ(second.failures, 1);
}

TEST_F(HttpNetTest, OndelHttpServiceCancelsTheRequestInFlight) {
    http.answer(kAddress, FakeHttp::Answer::ok("late").after(100));
    Outcome outcome;
    post(kAddress, outcome);
    scheduler.advance(50);
    HttpNet::getInstance().ondelHttpService();
    // Passes the answer due at 100 ms and also the 30-second time-out, so neither may report
    // anything for a cancelled request.
    scheduler.advance(60000);
    EXPECT_EQ(outcome.calls(), 0);
    ASSERT_EQ(http.requests().size(), 1u);
    EXPECT_TRUE(http.requests()[0].cancelled);
}

TEST_F(HttpNetTest, OndelHttpServiceWhileIdleDoesNothing) {
    HttpNet::getInstance().ondelHttpService();  // never used
    http.answer(kAddress, FakeHttp::Answer::ok("body"));
    Outcome done;
    post(kAddress, done);
    scheduler.runPending();
    ASSERT_EQ(done.results.size(), 1u);
    HttpNet::getInstance().ondelHttpService();  // after an answer
    // A request that has been answered is no longer in flight, so it must not be cancelled
    // afterwards.
    EXPECT_FALSE(http.requests()[0].cancelled);

    // Still works afterwards.
    Outcome again;
    post(kAddress, again);
    scheduler.runPending();
    EXPECT_EQ(again.results, std::vector<std::string>{"body"});
}

TEST_F(HttpNetTest, EmptyCallbacksAreAllowed) {
    http.answer(kAddress, FakeHttp::Answer::ok("body"));
    // Calling an empty std::function throws, so HttpNet has to test each callback first. The 200
    // answer covers the result callback and the 404 below the failure callback.
    HttpNet::getInstance().doPostXML(kAddress, nullptr, nullptr);
    scheduler.runPending();
    http.answer(kAddress, FakeHttp::Answer::withStatus(404));
    HttpNet::getInstance().doPostXML(kAddress, nullptr, nullptr);
    scheduler.runPending();
    EXPECT_EQ(http.requests().size(), 2u);
    EXPECT_TRUE(http.pending().empty());
}

TEST_F(HttpNetTest, DestroyingTheInstanceCancelsItsRequest) {
    http.answer(kAddress, FakeHttp::Answer::ok("late").after(100));
    Outcome outcome;
    post(kAddress, outcome);
    HttpNet::destroyInstance();
    scheduler.advance(1000);
    EXPECT_EQ(outcome.calls(), 0);
    // Destruction reaches the service too, so no answer can come back to an object that is gone.
    EXPECT_TRUE(http.requests()[0].cancelled);
}

// Answers never reach the caller inside doPostXML, whoever answers how fast.
TEST_F(HttpNetTest, CallbacksNeverRunInsideTheCall) {
    EagerHttp eager;
    struct Case {
        const char* name;
        device::HttpService* service;
        bool ok;
    };
    eager.result.ok = true;
    eager.result.status = 200;
    eager.result.body = "at once";
    http.answer(kAddress, FakeHttp::Answer::ok("at once"));
    // The three rows differ in when the answer is ready: soon after get(), during it, or never
    // because nothing can be asked. The last must still be reported, as a failure.
    const std::vector<Case> cases = {
        {"service answering at once", &http, true},
        {"service answering inside get()", &eager, true},
        {"no service at all", nullptr, false},
    };
    for (const Case& c : cases) {
        useService(c.service);
        // True only while doPostXML is running. A callback that comes too early sees it still set
        // and records that in calledInside.
        bool inside = true;
        int calls = 0;
        bool calledInside = false;
        HttpNet::getInstance().doPostXML(
            kAddress,
            [&](const std::string& text) {
                calledInside = calledInside || inside;
                ++calls;
                EXPECT_TRUE(c.ok) << c.name;
                EXPECT_EQ(text, "at once") << c.name;
            },
            [&] {
                calledInside = calledInside || inside;
                ++calls;
                EXPECT_FALSE(c.ok) << c.name;
            });
        inside = false;
        // The eager service has already answered by now, so HttpNet must be holding that answer
        // until the scheduler runs.
        EXPECT_EQ(calls, 0) << c.name;
        scheduler.runPending();
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_FALSE(calledInside) << c.name;
    }
    // eager ends with this function, but TearDown still destroys the HttpNet object afterwards, so
    // the fixture's service has to be back in place by then.
    useService(&http);
}

TEST_F(HttpNetTest, AnEarlyAnswerOfASupersededRequestIsDropped) {
    EagerHttp eager;
    eager.result.ok = true;
    eager.result.body = "first";
    useService(&eager);
    Outcome first;
    post(kAddress, first);  // answered inside get(), so held back for the event loop
    eager.result.body = "second";
    Outcome second;
    // Replaces the first request while its answer is still waiting in the event loop, so that
    // queued answer must be dropped when its turn comes.
    post(kAddress, second);
    scheduler.runPending();
    EXPECT_EQ(first.calls(), 0);
    EXPECT_EQ(second.results, std::vector<std::string>{"second"});
    // The first request had id 1 and is cancelled although it has already answered. The second, id
    // 2, is not.
    EXPECT_EQ(eager.cancelled, std::vector<device::HttpService::RequestId>{1});
    useService(&http);
}

}  // namespace
