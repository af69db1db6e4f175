// The fakes stand in for the device in every unit test, so they must keep the device's contract:
// answers later on the scheduler, never inside the call; nothing after a cancel or a close.
#include "support/FakeDevice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Answer = FakeHttp::Answer;

// Building the member FakeDevice installs the fakes as the current services, so each test starts
// with fresh ones. Tests script and inspect them through device, and often reach them through
// device::Services::current(), the way application code does.
class FakeDeviceTest : public ::testing::Test {
protected:
    FakeDevice device;

    // Filled by the callbacks through a reference, so an Outcome must stay alive until its request
    // has ended or been cancelled. An empty result means onDone has not run.
    struct Outcome {
        std::optional<device::HttpResult> result;
        std::vector<std::pair<std::int64_t, std::int64_t>> progress;
        // Virtual milliseconds. The clock starts at 0, so -1 can't be mistaken for a real
        // finishing time.
        double doneAt = -1;
    };
    // Sends the request through the installed service and wires both callbacks to out. The
    // returned id is what cancel(), find() and finish() take. The default limits, 30 seconds and 1
    // MiB, are far above what the tests using them need, so neither gets in the way.
    device::HttpService::RequestId get(const std::string& url, Outcome& out,
                                       double timeoutMs = 30000, std::int64_t maxBytes = 1 << 20) {
        device::HttpService::Request r;
        r.url = url;
        r.timeoutMs = timeoutMs;
        r.maxBytes = maxBytes;
        r.onProgress = [&out](std::int64_t got, std::int64_t total) {
            out.progress.emplace_back(got, total);
        };
        r.onDone = [this, &out](const device::HttpResult& res) {
            out.result = res;
            // Read inside the callback, this is the moment of delivery, not the time at which the
            // test's advance() stops.
            out.doneAt = device.scheduler.now();
        };
        return device::Services::current().http->get(std::move(r));
    }
};

// A plain TEST, because the fixture would already have installed a FakeDevice and there would be
// no clean before and after to compare.
TEST(FakeDeviceInstall, InstallsEveryServiceAndPutsBackThePreviousOnes) {
    // A copy, not a reference, so the old pointers are still there to compare once the inner block
    // has swapped the services and put them back.
    const device::Services before = device::Services::current();
    {
        FakeDevice fake;
        const device::Services& s = device::Services::current();
        EXPECT_EQ(s.http, &fake.http);
        EXPECT_EQ(s.storage, &fake.storage);
        EXPECT_EQ(s.settings, &fake.settings);
        // The services have unrelated types; as const void* they fit in one array for the null
        // check.
        const void* all[] = {s.package,     s.sound,        s.sampleOutput, s.microphone, s.rtmp,
                             s.orientation, s.browser,      s.reachability, s.ads,        s.images,
                             s.deviceInfo,  s.textMeasurer, s.random};
        for (const void* p : all) {
            EXPECT_NE(p, nullptr);
        }
        EXPECT_EQ(&tk::Scheduler::current(), &fake.scheduler);
        EXPECT_EQ(tk::Store::shared(), fake.store);
    }
    EXPECT_EQ(device::Services::current().http, before.http);
    EXPECT_EQ(device::Services::current().storage, before.storage);
    EXPECT_EQ(tk::Store::shared(), nullptr);

    // On a scheduler the test already has.
    tk::VirtualScheduler own;
    // The fake uses the scheduler it is given instead of one of its own. own is declared first and
    // so is destroyed last, after the fake that refers to it.
    FakeDevice onOwn(own);
    EXPECT_EQ(&onOwn.scheduler, &own);
    EXPECT_EQ(&tk::Scheduler::current(), &own);
}

TEST_F(FakeDeviceTest, StoreSurvivesAReopen) {
    device.store->set("counter", tk::Value(7));
    ASSERT_TRUE(device.store->save());
    // Reopening also changes the shared store: the last check expects Store::shared() to be the
    // new one, so code that asks for the shared store sees the reloaded data.
    auto reopened = device.reopenStore();
    EXPECT_EQ(reopened->get("counter").asInt(), 7);
    EXPECT_EQ(tk::Store::shared(), reopened);
}

TEST_F(FakeDeviceTest, HttpAnswersLaterNeverInsideGet) {
    device.http.answer("http://127.0.0.1:8080/a", Answer::ok("hello").after(250));
    Outcome out;
    get("http://127.0.0.1:8080/a", out);
    EXPECT_FALSE(out.result);
    // Stops one millisecond short of the 250 ms delay; the next single step must deliver. Together
    // the two checks pin the delay exactly.
    device.advance(249);
    EXPECT_FALSE(out.result);
    device.advance(1);
    ASSERT_TRUE(out.result);
    EXPECT_TRUE(out.result->ok);
    EXPECT_EQ(out.result->status, 200);
    EXPECT_EQ(out.result->body, "hello");
    EXPECT_EQ(out.doneAt, 250);

    // Even an immediate answer waits for the current callback to return.
    device.http.answer("http://127.0.0.1:8080/now", Answer::ok("x"));
    Outcome now;
    get("http://127.0.0.1:8080/now", now);
    EXPECT_FALSE(now.result);
    // A zero delay still goes through the scheduler, so the answer arrives when pending work is
    // run, with no time to wait for.
    device.runPending();
    EXPECT_TRUE(now.result);
}

TEST_F(FakeDeviceTest, HttpOutcomes) {
    // One scripted answer, the request's limits and the expected result. doneAt counts from the
    // start of that request, not from the start of the clock.
    struct Case {
        const char* name;
        Answer answer;
        double timeoutMs;
        std::int64_t maxBytes;
        bool ok;
        int status;
        bool timedOut;
        double doneAt;
        std::string body;
    };
    // Progress steps split the delay evenly. Ten steps over 1500 ms come 150 ms apart, one byte
    // each; the time-out at 1000 ms falls after the sixth, at 900 ms, so the partial body is
    // "012345". With two steps over 20 ms, the first report at 10 ms announces 5000 bytes against
    // a limit of 100, and the request ends there instead of at 20. A body of 101 bytes with no
    // progress is refused only on arrival. Both size failures keep status 200 but drop the body.
    const Case cases[] = {
        {"ok", Answer::ok("body").after(10), 1000, 100, true, 200, false, 10, "body"},
        {"404 keeps its body", Answer::withStatus(404, "nope"), 1000, 100, false, 404, false, 0,
         "nope"},
        {"500", Answer::withStatus(500), 1000, 100, false, 500, false, 0, ""},
        {"no connection", Answer::failed("connection refused"), 1000, 100, false, 0, false, 0, ""},
        {"cut short", Answer::failed("cut short", "par").withProgress(1, 10).after(5), 1000, 100,
         false, 0, false, 5, "par"},
        {"slower than the time-out", Answer::ok("late").after(1500), 1000, 100, false, 0, true,
         1000, ""},
        {"progress does not extend the time-out",
         Answer::ok("0123456789").after(1500).withProgress(10), 1000, 100, false, 0, true, 1000,
         "012345"},
        {"stalled", Answer::stalled(), 400, 100, false, 0, true, 400, ""},
        {"too large", Answer::ok(std::string(101, 'x')).after(20), 1000, 100, false, 200, false, 20,
         ""},
        {"announced too large", Answer::ok("x").after(20).withProgress(2, 5000), 1000, 100, false,
         200, false, 10, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own address, so an answer scripted for one can't serve another.
        const std::string url = std::string("http://127.0.0.1:8080/") + c.name;
        device.http.answer(url, c.answer);
        Outcome out;
        // The clock is shared and each case moves it on by 5000 ms, so the second case starts at
        // 5000 and its finishing time has to be taken relative to that.
        const double start = device.scheduler.now();
        get(url, out, c.timeoutMs, c.maxBytes);
        // Runs well past the longest delay, 1500 ms. If a late answer were still delivered after
        // the time-out at 1000, it would overwrite result and doneAt and fail the checks.
        device.advance(5000);
        // ASSERT rather than EXPECT, because the lines below dereference the optional. A failure
        // here also ends the remaining cases.
        ASSERT_TRUE(out.result);
        EXPECT_EQ(out.result->ok, c.ok);
        EXPECT_EQ(out.result->status, c.status);
        EXPECT_EQ(out.result->timedOut, c.timedOut);
        EXPECT_EQ(out.result->body, c.body);
        EXPECT_EQ(out.doneAt - start, c.doneAt);
        // An error text is present exactly when the request failed; the text is printed if the two
        // disagree.
        EXPECT_EQ(out.result->ok, out.result->error.empty()) << out.result->error;
    }
}

// Eight bytes in four steps over 400 ms give 2 bytes each 100 ms; four bytes in two steps over 200
// ms give the same pace. A total of -1 reaches the callback unchanged, for a length that is not
// known.
TEST_F(FakeDeviceTest, HttpProgressIsSpreadOverTheDelay) {
    device.http.answer("http://127.0.0.1:8080/p",
                       Answer::ok("abcdefgh").after(400).withProgress(4));
    device.http.answer("http://127.0.0.1:8080/u",
                       Answer::ok("abcd").after(200).withProgress(2, -1));
    Outcome known, unknown;
    get("http://127.0.0.1:8080/p", known);
    get("http://127.0.0.1:8080/u", unknown);
    device.advance(100);
    // The extra parentheses are needed: the preprocessor doesn't treat braces as grouping, so the
    // commas inside them would split the macro's arguments.
    EXPECT_EQ(known.progress, (decltype(known.progress){{2, 8}}));
    EXPECT_EQ(unknown.progress, (decltype(unknown.progress){{2, -1}}));
    device.advance(300);
    // The last step falls at the full delay, together with the answer, and is still reported: {8,
    // 8} at 400 ms.
    EXPECT_EQ(known.progress, (decltype(known.progress){{2, 8}, {4, 8}, {6, 8}, {8, 8}}));
    EXPECT_EQ(unknown.progress, (decltype(unknown.progress){{2, -1}, {4, -1}}));
    EXPECT_TRUE(known.result && known.result->ok);
    // The fake keeps its own record of the progress it reported. front() is the first request
    // made, the one for known.
    EXPECT_EQ(device.http.requests().front().progress, known.progress);
}

TEST_F(FakeDeviceTest, HttpCancelStopsEveryCallback) {
    device.http.answer("http://127.0.0.1:8080/c", Answer::ok("abcd").after(100).withProgress(4));
    Outcome out;
    auto id = get("http://127.0.0.1:8080/c", out);
    // Four steps over 100 ms fall at 25, 50, 75 and 100, so at 30 exactly one has been reported
    // and the cancel comes between two steps.
    device.advance(30);
    ASSERT_EQ(out.progress.size(), 1u);
    device.http.cancel(id);
    device.http.cancel(id);  // twice, and after the end: nothing
    device.advance(1000);
    EXPECT_EQ(out.progress.size(), 1u);
    EXPECT_FALSE(out.result);
    // A cancelled request leaves pending() but stays in the record, where find() still returns it.
    EXPECT_TRUE(device.http.find(id)->cancelled);
    EXPECT_TRUE(device.http.pending().empty());

    // Cancelling from inside a progress report.
    Outcome inner;
    device::HttpService::Request r;
    r.url = "http://127.0.0.1:8080/c";
    // Declared before the lambda that captures it and set only when get() returns. This works
    // because no progress is reported inside get(); otherwise the callback would cancel id 0.
    device::HttpService::RequestId self = 0;
    r.onProgress = [&](std::int64_t got, std::int64_t total) {
        inner.progress.emplace_back(got, total);
        device.http.cancel(self);
    };
    r.onDone = [&](const device::HttpResult& res) { inner.result = res; };
    self = device.http.get(std::move(r));
    // Long enough for the other three steps and the answer, had the cancel from inside the
    // callback not stopped them.
    device.advance(1000);
    EXPECT_EQ(inner.progress.size(), 1u);
    EXPECT_FALSE(inner.result);
}

TEST_F(FakeDeviceTest, HttpScriptsRecordsAndOfflineMode) {
    const std::string url = "http://127.0.0.1:8080/s";
    device.http.answer(url, Answer::ok("standing"));
    // A one-time answer is used before the standing one, although it was scripted later: the first
    // request gets 503 and the second gets "standing".
    device.http.answerOnce(url, Answer::withStatus(503));
    Outcome first, second, unscripted, handled;
    get(url, first);
    get(url, second);
    get("http://127.0.0.1:8080/none", unscripted);
    // Computes answers from the address: "/h/7" gives "handled 7", the part after the last slash.
    // For other addresses it returns nullopt, and the unscripted request still ends as a 404.
    device.http.setHandler([](const std::string& u) -> std::optional<Answer> {
        if (u.find("/h/") != std::string::npos) {
            return Answer::ok("handled " + u.substr(u.rfind('/') + 1));
        }
        return std::nullopt;
    });
    get("http://127.0.0.1:8080/h/7", handled);
    device.runPending();
    EXPECT_EQ(first.result->status, 503);
    EXPECT_EQ(second.result->body, "standing");
    EXPECT_EQ(unscripted.result->status, 404);
    EXPECT_EQ(handled.result->body, "handled 7");
    EXPECT_EQ(device.http.countOf(url), 2);
    EXPECT_EQ(device.http.urls().back(), "http://127.0.0.1:8080/h/7");

    // Being offline wins over the standing answer for this address. The result looks like a failed
    // connection, with status 0 rather than an HTTP error.
    device.http.setOnline(false);
    Outcome offline;
    get(url, offline);
    device.runPending();
    ASSERT_TRUE(offline.result);
    EXPECT_FALSE(offline.result->ok);
    EXPECT_EQ(offline.result->status, 0);

    // finish() ends a stalled request at the test's moment.
    device.http.setOnline(true);
    device.http.answer(url, Answer::stalled());
    Outcome stalled;
    // A time-out of 0 means none: the stalled request is still open after 100000 ms, where the
    // default would have ended it at 30000.
    auto id = get(url, stalled, 0);
    device.advance(100000);
    EXPECT_FALSE(stalled.result);
    // Unlike a scripted answer, finish() delivers before it returns, so the result is checked
    // without running the scheduler.
    device.http.finish(id, Answer::ok("at last"));
    ASSERT_TRUE(stalled.result);
    EXPECT_EQ(stalled.result->body, "at last");
}

// The scheduler belongs to the fixture and outlives this FakeHttp, so the time of the answer, 10
// ms, passes after its owner is gone. The callback must not run then.
TEST_F(FakeDeviceTest, HttpDestroyedWithRequestsOnTheirWay) {
    bool called = false;
    {
        FakeHttp http;
        http.answer("http://127.0.0.1:8080/x", Answer::ok("x").after(10));
        device::HttpService::Request r;
        r.url = "http://127.0.0.1:8080/x";
        r.onDone = [&](const device::HttpResult&) { called = true; };
        http.get(std::move(r));
    }
    device.advance(100);
    EXPECT_FALSE(called);
}

TEST_F(FakeDeviceTest, SoundLoadsLaterPlaysInVirtualTimeAndEnds) {
    device.sound.setLoadable("/a.mp3", 1000);
    auto clip = device::Services::current().sound->createSound();
    // Optional, so that "no answer yet" can be told apart from a load that failed.
    std::optional<bool> loaded;
    int ends = 0;
    clip->setOnEnd([&] { ++ends; });
    clip->load("/a.mp3", [&](bool ok) { loaded = ok; });
    EXPECT_FALSE(loaded);
    device.runPending();
    ASSERT_EQ(loaded, true);
    EXPECT_EQ(clip->lengthMs(), 1000);

    // Starts 200 ms into the clip, so 300 ms later the position is 500. Stopping keeps that
    // position, and the end that was due 500 ms later must not be reported.
    clip->play(200);
    device.advance(300);
    EXPECT_EQ(clip->positionMs(), 500);
    clip->stop();
    device.advance(1000);
    EXPECT_EQ(ends, 0) << "no end notice after stop";
    EXPECT_EQ(clip->positionMs(), 500);

    clip->play(0);
    device.advance(999);
    EXPECT_TRUE(clip->playing());
    device.advance(1);
    EXPECT_FALSE(clip->playing());
    EXPECT_EQ(ends, 1);

    clip->play(0);
    // finish() ends the playing clip at once and returns how many it ended. The end notice has run
    // by the time it returns.
    EXPECT_EQ(device.sound.finish("/a.mp3"), 1);
    EXPECT_EQ(ends, 2);
    // Passes the 1000 ms at which this play would have ended by itself; that end must have been
    // dropped, or it would be counted twice.
    device.advance(2000);
    EXPECT_EQ(ends, 2) << "the finished play does not end again";

    using K = FakeSound::Entry::Kind;
    std::vector<K> kinds;
    for (const auto& e : device.sound.log()) {
        kinds.push_back(e.kind);
    }
    // A natural end and one forced by finish() are both logged as End, while a stop is logged as
    // Stop with no End after it.
    EXPECT_EQ(kinds, (std::vector<K>{K::Load, K::Loaded, K::Play, K::Stop, K::Play, K::End, K::Play,
                                     K::End}));
    EXPECT_EQ(device.sound.played(), (std::vector<std::string>{"/a.mp3", "/a.mp3", "/a.mp3"}));
}

TEST_F(FakeDeviceTest, SoundFailuresAndLifetimes) {
    device.sound.setUnloadable("/bad.mp3");
    auto clip = device.sound.createSound();
    std::optional<bool> loaded;
    clip->load("/bad.mp3", [&](bool ok) { loaded = ok; });
    device.runPending();
    EXPECT_EQ(loaded, false);
    // Playing a clip whose load failed has no effect.
    clip->play(0);
    EXPECT_FALSE(clip->playing());
    // Cleared because the first load already left false here, which would let the next check pass
    // without any answer.
    loaded.reset();
    clip->load("/unknown.mp3", [&](bool ok) { loaded = ok; });
    device.runPending();
    EXPECT_EQ(loaded, false) << "unscripted paths fail by default";

    // A second load replaces the first; a clip destroyed while loading or playing is never called.
    device.sound.setDefault(true, 500);
    int firstDone = 0, secondDone = 0;
    clip->load("/one.mp3", [&](bool) { ++firstDone; });
    clip->load("/two.mp3", [&](bool) { ++secondDone; });
    device.runPending();
    EXPECT_EQ(firstDone, 0);
    EXPECT_EQ(secondDone, 1);
    clip->play(0);
    int ends = 0;
    clip->setOnEnd([&] { ++ends; });
    // The clip is destroyed in the middle of a play that would end at 500 ms. The clip also leaves
    // clips(), which therefore lists living ones.
    clip.reset();
    device.advance(1000);
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(device.sound.clips().empty());

    // The end notice may destroy the clip it belongs to.
    std::unique_ptr<device::Sound> self = device.sound.createSound();
    self->load("/x.mp3", [](bool) {});
    device.runPending();
    // The clip holds this callback, and the callback destroys the clip. The fake must therefore
    // not touch the clip, or the stored callback, after calling it.
    self->setOnEnd([&] { self.reset(); });
    self->play(0);
    device.advance(600);
    EXPECT_EQ(self, nullptr);
}

TEST_F(FakeDeviceTest, RtmpScriptsConnectPlayAndDropsRepliesAfterClose) {
    device.rtmp.scriptPlay("talk.flv", {"NetStream.Play.Reset", "NetStream.Play.Start"},
                           {{"duration", 42}, {"width", 640}});
    device.rtmp.scriptConnect("rtmp://127.0.0.1:1935/down", {"NetConnection.Connect.Failed"});
    auto stream = device::Services::current().rtmp->createStream();
    std::vector<std::string> codes;
    FakeRtmp::MetaData meta;
    stream->setOnStatus([&](const std::string& c) { codes.push_back(c); });
    stream->setOnMetaData([&](const FakeRtmp::MetaData& m) { meta = m; });
    // No script exists for this address, and an unscripted connect succeeds by default.
    stream->connect("rtmp://127.0.0.1:1935/chapter5");
    EXPECT_TRUE(codes.empty());
    device.runPending();
    stream->play("talk.flv");
    device.runPending();
    EXPECT_EQ(codes, (std::vector<std::string>{"NetConnection.Connect.Success",
                                               "NetStream.Play.Reset", "NetStream.Play.Start"}));
    EXPECT_EQ(meta.at("duration"), 42);
    // The clock counts milliseconds but the stream's time is in seconds: 2000 ms gives 2.0. A
    // pause freezes it while the clock goes on.
    device.advance(2000);
    EXPECT_DOUBLE_EQ(stream->time(), 2.0);
    stream->pause();
    device.advance(1000);
    EXPECT_DOUBLE_EQ(stream->time(), 2.0);
    // A seek during a pause moves the position, and resume continues from there: 10 plus 500 ms is
    // 10.5.
    stream->seek(10);
    stream->resume();
    device.advance(500);
    EXPECT_DOUBLE_EQ(stream->time(), 10.5);

    codes.clear();
    stream->play("missing.flv");
    // Closes before the reply to play() has been run, so that reply must be dropped.
    stream->close();
    device.runPending();
    EXPECT_TRUE(codes.empty());

    auto down = device.rtmp.createStream();
    std::vector<std::string> downCodes;
    down->setOnStatus([&](const std::string& c) { downCodes.push_back(c); });
    down->connect("rtmp://127.0.0.1:1935/down");
    device.runPending();
    // The file is scripted, but the connection failed, so play() brings no status at all.
    down->play("talk.flv");
    device.runPending();
    EXPECT_EQ(downCodes, (std::vector<std::string>{"NetConnection.Connect.Failed"}));
    // One log for both streams, in call order. It records what was called, not what worked: the
    // plays that brought no status are in it too.
    EXPECT_EQ(device.rtmp.calls(),
              (std::vector<std::string>{"connect rtmp://127.0.0.1:1935/chapter5", "play talk.flv",
                                        "pause", "seek 10", "resume", "play missing.flv", "close",
                                        "connect rtmp://127.0.0.1:1935/down", "play talk.flv"}));
}

TEST_F(FakeDeviceTest, ReachabilityReportsFirstCheckThenChanges) {
    std::vector<bool> reports;
    device.reachability.setNetwork(false);
    device.reachability.start("http://127.0.0.1:8080/ping", 4000,
                              [&](bool up) { reports.push_back(up); });
    EXPECT_FALSE(device.reachability.reachable());
    EXPECT_TRUE(reports.empty());
    // The first check is reported even though nothing changed since start(). Later changes are
    // reported inside setNetwork(), without running the scheduler.
    device.runPending();
    EXPECT_EQ(reports, (std::vector<bool>{false}));
    device.reachability.setNetwork(true);
    // Setting the same state again gives no report, so three reports come from four states: false,
    // true, true, false.
    device.reachability.setNetwork(true);
    EXPECT_TRUE(device.reachability.reachable());
    device.reachability.setNetwork(false);
    EXPECT_EQ(reports, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(device.reachability.interval(), 4000);
    device.reachability.stop();
    device.reachability.setNetwork(true);
    EXPECT_EQ(reports.size(), 3u);
}

TEST_F(FakeDeviceTest, PackageReadsSeeTheFileWhenTheyComplete) {
    device.package.provide("XML/navigator.xml", "<n/>");
    std::vector<std::optional<std::string>> got;
    auto* package = device::Services::current().package;
    package->readText("XML/navigator.xml", [&](std::optional<std::string> t) { got.push_back(t); });
    package->readText("XML/01.xml", [&](std::optional<std::string> t) { got.push_back(t); });
    package->readText("XML/navigator.xml", [&](std::optional<std::string> t) { got.push_back(t); });
    // Removed after the reads were asked for but before they complete. The file is looked up on
    // completion, so both reads of it give nullopt, like the read of the file that was never
    // provided.
    device.package.remove("XML/navigator.xml");
    EXPECT_TRUE(got.empty());
    device.runPending();
    EXPECT_EQ(got,
              (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, std::nullopt}));
    device.package.provide("XML/navigator.xml", "<n/>");
    package->readText("XML/navigator.xml", [&](std::optional<std::string> t) { got.push_back(t); });
    device.runPending();
    EXPECT_EQ(got.back(), "<n/>");
    EXPECT_TRUE(package->localPath("XML/navigator.xml").has_value());
    EXPECT_FALSE(package->localPath("XML/01.xml").has_value());
}

TEST_F(FakeDeviceTest, PrivateStorageRefusesWhatTheDeviceWould) {
    auto* storage = device::Services::current().storage;
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    EXPECT_TRUE(storage->writeFile("VozidaDivezod/01/a.mp3", bytes));
    // Folders are not created separately; one exists once a file has been written below it.
    EXPECT_TRUE(storage->exists("VozidaDivezod/01"));
    EXPECT_EQ(storage->readFile("VozidaDivezod/01/a.mp3"), bytes);
    // Paths must be relative and made of plain segments: no climbing up, leading slash, backslash,
    // empty segment or "." segment.
    for (const char* bad : {"../x", "/abs", "a\\b", "a//b", "a/./b", ""}) {
        EXPECT_FALSE(storage->writeFile(bad, bytes)) << bad;
    }
    EXPECT_FALSE(storage->writeFile("VozidaDivezod/01/a.mp3/under", bytes)) << "under a file";
    // Fails writes by path. The .png write reports Failed and leaves no file, while the .mp3 write
    // below still succeeds.
    device.storage.setWriteFailure([](const std::string& p) { return p.ends_with(".png"); });
    using Status = device::PrivateStorage::WriteResult::Status;
    EXPECT_EQ(storage->writeFile("p.png", bytes).status(), Status::Failed);
    EXPECT_FALSE(storage->exists("p.png"));
    EXPECT_TRUE(storage->writeFile("VozidaDivezod/01/a.mp3", {9}));
    device.storage.setFull(true);
    // A full storage has its own status, distinct from Failed. The content stays the byte 9 from
    // the write before, not 7.
    EXPECT_EQ(storage->writeFile("VozidaDivezod/01/a.mp3", {7}).status(), Status::NoSpace);
    EXPECT_EQ(device.storage.text("VozidaDivezod/01/a.mp3"), std::string(1, '\x09'))
        << "a failed write leaves the old file";
    EXPECT_TRUE(storage->removeFile("VozidaDivezod/01/a.mp3"));
    EXPECT_FALSE(storage->removeFile("VozidaDivezod/01/a.mp3"));
}

TEST_F(FakeDeviceTest, AStorageAddressNamesItsLocalFileAndNothingOutside) {
    auto* storage = device::Services::current().storage;
    // The scheme is replaced by the local root and the rest of the path is kept.
    EXPECT_EQ(storage->localFileOf("app-storage:/VozidaDivezod/01/a.mp3"),
              std::string(FakePrivateStorage::kLocalRoot) + "VozidaDivezod/01/a.mp3");
    // Refused in turn: a path that climbs out, a scheme with no file, a path without the scheme,
    // and another scheme.
    for (const char* bad : {"app-storage:/../x", "app-storage:/", "VozidaDivezod/01/a.mp3",
                            "http://127.0.0.1/a.mp3", ""}) {
        EXPECT_FALSE(storage->localFileOf(bad)) << bad;
    }
}

TEST_F(FakeDeviceTest, TextWidthCountsNarrowAndWideCharacters) {
    struct Case {
        std::string text;
        double size;
        double width;
    };
    // A narrow character takes 0.55 of the size and a wide one the full size, counted by
    // character, not by byte. "Hi 你好!" at size 10 has four narrow ones, the space included, and
    // two wide ones: 22 + 20 = 42.
    const Case cases[] = {
        {"", 20, 0},
        {"Hello", 20, 5 * 0.55 * 20},
        {"你好", 20, 2 * 20},
        {"Hi 你好!", 10, 4 * 0.55 * 10 + 2 * 10},
        {"\xe4\xbd", 10, 2 * 10},  // a cut-off character: each stray byte counts wide
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(device.textMeasurer.textWidth(c.text, c.size, false), c.width) << c.text;
    }
    EXPECT_DOUBLE_EQ(device.textMeasurer.lineHeight(20), 25);
}

TEST_F(FakeDeviceTest, SmallServices) {
    // Random: the sequence, repeated.
    device.random.setSequence({0.1, 0.9});
    EXPECT_EQ(device.random.next(), 0.1);
    EXPECT_EQ(device.random.next(), 0.9);
    // The third draw starts the sequence again, yet draws() goes on counting and gives 3.
    EXPECT_EQ(device.random.next(), 0.1);
    EXPECT_EQ(device.random.draws(), 3u);

    // Orientation: a request turns the display later.
    std::vector<device::ScreenOrientation> turns;
    device.orientation.setOnChange([&](device::ScreenOrientation o) { turns.push_back(o); });
    device.orientation.request(device::ScreenOrientation::Landscape);
    EXPECT_TRUE(turns.empty());
    device.runPending();
    EXPECT_EQ(turns,
              (std::vector<device::ScreenOrientation>{device::ScreenOrientation::Landscape}));
    device.orientation.request(device::ScreenOrientation::Landscape);
    device.runPending();
    EXPECT_EQ(turns.size(), 1u) << "no change, no report";

    // Sample output: pulled by the test; a short fill ends it.
    int ends = 0;
    int left = 5;
    // Five frames are available and each pull asks for three. The first fills 3 frames; the second
    // gets only 2, and that short count marks the end, so the end notice runs within that pull.
    device.sampleOutput.start(
        [&](float* out, std::size_t frames) {
            std::size_t n = std::min<std::size_t>(frames, static_cast<std::size_t>(left));
            // Two floats for each frame, which is why 3 frames come back as 6 values and 2 frames
            // as 4.
            for (std::size_t i = 0; i < n * 2; ++i) {
                out[i] = 0.5f;
            }
            left -= static_cast<int>(n);
            return n;
        },
        [&] { ++ends; });
    EXPECT_EQ(device.sampleOutput.pull(3).size(), 6u);
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(device.sampleOutput.pull(3).size(), 4u);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(device.sampleOutput.running());
    EXPECT_TRUE(device.sampleOutput.pull(3).empty());

    // Microphone: blocks pushed by the test, only while started.
    std::size_t heard = 0;
    EXPECT_FALSE(device.microphone.push({0.1f}));
    device.microphone.start([&](const float*, std::size_t n) { heard += n; });
    EXPECT_TRUE(device.microphone.pushConstant(441, -0.5f));
    EXPECT_EQ(heard, 441u);
    // The level is the amplitude on a scale of 100, whatever its sign: -0.5 gives 50.
    EXPECT_DOUBLE_EQ(device.microphone.activityLevel(), 50);

    // Ads: answered by the test, to whoever listens.
    EXPECT_FALSE(device.ads.bannerArrives(320, 50)) << "nobody listens yet";
    std::optional<std::pair<double, double>> banner;
    device.ads.onBannerReceived([&](double w, double h) { banner = {w, h}; });
    device.ads.setIds("house-banner-1", "house-interstitial-1");
    EXPECT_EQ(device.ads.interstitialId(), "house-interstitial-1");
    device.ads.showBanner(device::AdNetwork::kStandardBanner, device::AdPosition::BottomCenter);
    EXPECT_TRUE(device.ads.bannerVisible());
    EXPECT_TRUE(device.ads.bannerArrives(320, 50));
    EXPECT_EQ(banner, std::make_pair(320.0, 50.0));
    device.ads.hideBanner();
    EXPECT_FALSE(device.ads.bannerVisible());
    // With no interstitial loaded this shows nothing and counts nothing, so the next show is
    // counted as the first.
    device.ads.showInterstitial();
    EXPECT_EQ(device.ads.interstitialsShown(), 0) << "nothing ready";
    device.ads.setInterstitialReady(true);
    device.ads.showInterstitial();
    EXPECT_EQ(device.ads.interstitialsShown(), 1);
    EXPECT_FALSE(device.ads.isInterstitialReady()) << "one load, one show";
    device.ads.setSupported(false);
    device.ads.showBanner(device::AdNetwork::kStandardBanner, device::AdPosition::TopCenter);
    EXPECT_FALSE(device.ads.bannerVisible()) << "an unsupported network shows nothing";
    // Still the one earlier show: a call on an unsupported network is not recorded either.
    EXPECT_EQ(device.ads.bannerShows().size(), 1u);

    // Browser: records.
    device.browser.open("http://127.0.0.1:8080/store/app1.html");
    EXPECT_EQ(device.browser.last(), "http://127.0.0.1:8080/store/app1.html");
}

}  // namespace
