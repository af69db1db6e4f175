/*
 * Covers reading files of the package, opening web addresses, and services that get their work
 * from a module loaded by path. The lazy services here are given a path that does not exist, and
 * callers must see an ordinary failure and not a crash or an endless wait. Answers never come
 * inside the call that asked; they are delivered when the test runs the scheduler. The services
 * are not handed a scheduler: a VirtualScheduler is the current one while it lives, so each test
 * has it in place before building a service.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "desktop/front/DesktopBrowser.h"
#include "desktop/loaders/LazyHttpService.h"
#include "desktop/loaders/LazyMicrophone.h"
#include "desktop/loaders/LazyRtmpService.h"
#include "desktop/loaders/LazySampleOutput.h"
#include "desktop/loaders/LazySoundService.h"
#include "desktop/store/DesktopPackageFiles.h"
#include "toolkit/VirtualScheduler.h"

namespace fs = std::filesystem;

namespace {

// The package is a subfolder of dir, with secret.txt beside it as a real file that must stay out
// of reach.
class DesktopPackageFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ce-package-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fs::create_directories(dir / "package" / "XML");
        // The non-ASCII character takes three bytes in UTF-8; the text must come back with the
        // same bytes.
        std::ofstream(dir / "package" / "XML" / "navigator.xml")
            << "<navigator>\xe4\xbd\xa0</navigator>";
        std::ofstream(dir / "secret.txt") << "outside";
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    tk::VirtualScheduler scheduler;
};

TEST_F(DesktopPackageFilesTest, ReadsCompleteOnTheSchedulerNotInsideTheCall) {
    desktop::DesktopPackageFiles package((dir / "package").string());
    // An absent text means that the read must answer with nothing; the same field tells below
    // whether exists() and localPath() should find the path.
    struct Case {
        std::string path;
        std::optional<std::string> text;
    };
    // Both paths to secret.txt lead to a file that exists, so nothing but its place outside the
    // package can make them fail.
    const std::vector<Case> cases = {
        {"XML/navigator.xml", std::string("<navigator>\xe4\xbd\xa0</navigator>")},
        {"XML/missing.xml", std::nullopt},
        {"XML", std::nullopt},
        {"../secret.txt", std::nullopt},
        {(dir / "secret.txt").string(), std::nullopt},
    };
    std::vector<std::optional<std::string>> got(cases.size());
    // Kept apart from got, because an empty optional is both the starting value and a valid
    // answer.
    std::vector<bool> done(cases.size(), false);
    // The callbacks run after this loop has ended, so each must copy its index; the vectors
    // already have their full size and are captured by reference.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        package.readText(cases[i].path, [&, i](std::optional<std::string> text) {
            got[i] = std::move(text);
            done[i] = true;
        });
    }
    EXPECT_EQ(std::count(done.begin(), done.end(), true), 0);
    scheduler.runPending();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].path);
        EXPECT_TRUE(done[i]);
        EXPECT_EQ(got[i], cases[i].text);
        // A folder counts as missing here: "XML" is on disk, yet exists() is false. The private
        // storage differs, as its exists() is true for a folder.
        EXPECT_EQ(package.exists(cases[i].path), cases[i].text.has_value());
        EXPECT_EQ(package.localPath(cases[i].path).has_value(), cases[i].text.has_value());
    }
    EXPECT_EQ(package.localPath("XML/navigator.xml"),
              fs::absolute(dir / "package" / "XML" / "navigator.xml").string());
}

TEST(DesktopBrowserTest, OpensOnlyWebAddressesAndRemembersTheLast) {
    desktop::DesktopBrowser browser(desktop::DesktopBrowser::Mode::TestMode);
    struct Case {
        std::string url;
        bool opens;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/store/app1.html", true},
        {"https://127.0.0.1/maker/index.html?x=1", true},
        {"HTTP://127.0.0.1/upper", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://127.0.0.1/x", false},
        {"127.0.0.1/no-scheme", false},
        {"http://", false},
        {"http://127.0.0.1/bad space", false},
        {"", false},
    };
    std::optional<std::string> last;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(browser.open(c.url), c.opens);
        if (c.opens) {
            last = c.url;
        }
        EXPECT_EQ(browser.lastOpened(), last);
    }
}

}  // namespace

TEST(LazyHttpServiceTest, WithoutItsModuleRequestsFailLaterAndCancelSilencesThem) {
    tk::VirtualScheduler scheduler;  // the current scheduler while it lives
    desktop::LazyHttpService http("/nonexistent/ce_net.so");
    std::vector<device::HttpResult> results;
    auto request = [&] {
        device::HttpService::Request r;
        r.url = "http://127.0.0.1:1/x";
        r.onDone = [&](const device::HttpResult& result) { results.push_back(result); };
        return r;
    };
    const auto first = http.get(request());
    const auto second = http.get(request());
    // Each request has its own id even though no module will serve it, so the caller can cancel
    // one and not the other.
    EXPECT_NE(first, second);
    http.cancel(second);
    EXPECT_TRUE(results.empty()) << "no answer inside the call";
    scheduler.runPending();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].ok);
    // Status 0 stands for no HTTP answer at all; the reason is in the error text.
    EXPECT_EQ(results[0].status, 0);
    EXPECT_FALSE(results[0].error.empty());
}

TEST(LazyHttpServiceTest, HeldRequestsWaitUntilOpenAndMayBeCancelledMeanwhile) {
    tk::VirtualScheduler scheduler;
    desktop::LazyHttpService http("/nonexistent/ce_net.so");
    http.hold();
    std::vector<std::string> answered;
    auto request = [&](std::string url) {
        device::HttpService::Request r;
        r.url = url;
        r.onDone = [&answered, url](const device::HttpResult&) { answered.push_back(url); };
        return r;
    };
    http.get(request("http://127.0.0.1:1/a"));
    const auto b = http.get(request("http://127.0.0.1:1/b"));
    const auto c = http.get(request("http://127.0.0.1:1/c"));
    http.cancel(b);
    // Moves virtual time far ahead and does not just run what is due, so a held request that
    // failed on a timer would show up too.
    scheduler.advance(60000);
    EXPECT_TRUE(answered.empty()) << "nothing goes out while held";
    // Of the three held requests b is already cancelled; a and c are passed on now, and their
    // answers wait for the scheduler.
    http.open();
    EXPECT_TRUE(answered.empty()) << "no answer inside open()";
    http.cancel(c);  // by the id its caller got before open()
    scheduler.runPending();
    EXPECT_EQ(answered, std::vector<std::string>{"http://127.0.0.1:1/a"});
    // After open() a request needs no second open() to be answered.
    http.get(request("http://127.0.0.1:1/d"));
    scheduler.runPending();
    EXPECT_EQ(answered.back(), "http://127.0.0.1:1/d") << "open: no longer held";
}

// Without the video module each connection fails on the next turn, unless the stream was closed
// or destroyed first; a closed stream stays closed.
TEST(LazyRtmpServiceTest, WithoutItsModuleConnectionsFailLaterUnlessClosedOrGone) {
    tk::VirtualScheduler scheduler;
    desktop::LazyRtmpService rtmp("/nonexistent/ce_video.so");
    std::vector<std::string> codes;
    auto open = [&] {
        auto stream = rtmp.createStream();
        stream->setOnStatus([&codes](const std::string& code) { codes.push_back(code); });
        stream->connect("rtmp://127.0.0.1:1/live");
        return stream;
    };
    // The stream has to be kept in a variable; destroying it would silence the answer, as the last
    // case below shows.
    auto failing = open();
    EXPECT_TRUE(codes.empty()) << "no answer inside the call";
    scheduler.runPending();
    EXPECT_EQ(codes, std::vector<std::string>{"NetConnection.Connect.Failed"});

    codes.clear();
    auto closed = open();
    closed->close();
    // A connect() after close() must not revive the stream, so no failure is reported for it
    // either.
    closed->connect("rtmp://127.0.0.1:1/live");
    open().reset();  // gone before its answer
    scheduler.runPending();
    EXPECT_TRUE(codes.empty());
}

// Without the media module there is no microphone and no generated sound: a recording step
// dims its button, a playback never starts, and nothing waits or crashes.
TEST(LazyMediaTest, WithoutItsModuleThereIsNoMicrophoneAndNoGeneratedSound) {
    tk::VirtualScheduler scheduler;
    desktop::LazySoundService media("/nonexistent/ce_media.so");
    // The microphone and the sample output share one media service and refer to the same module,
    // so media is declared before both.
    desktop::LazyMicrophone mic(media);
    desktop::LazySampleOutput out(media);
    mic.setGain(60);
    mic.setSilenceLevel(0, 0);
    int answers = 0;
    // Stays silent throughout: support was absent before the recheck and is absent after it, so
    // nothing has changed.
    mic.setOnSupportChange([&] { ++answers; });
    mic.recheck();
    EXPECT_FALSE(mic.isSupported());
    int blocks = 0;
    EXPECT_FALSE(mic.start([&](const float*, std::size_t) { ++blocks; }));
    EXPECT_DOUBLE_EQ(mic.activityLevel(), 0);
    mic.stop();
    int ends = 0;
    const auto sound =
        out.start([](float*, std::size_t) { return std::size_t{0}; }, [&] { ++ends; });
    // 0 is the id of a sound that did not start; running() and stop() must accept it.
    EXPECT_EQ(sound, 0u);
    EXPECT_FALSE(out.running(sound));
    out.stop(sound);
    scheduler.runPending();
    EXPECT_EQ(blocks, 0);
    // The end callback is not called for a sound that never started, so a caller must look at the
    // returned id and not wait for the end.
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(answers, 0);
}

// Without the media module a sound fails to load, later; one let go before then says nothing.
TEST(LazyMediaTest, WithoutItsModuleASoundFailsToLoadUnlessItIsGoneFirst) {
    tk::VirtualScheduler scheduler;
    desktop::LazySoundService media("/nonexistent/ce_media.so");
    std::vector<std::string> answers;
    auto kept = media.createSound();
    auto gone = media.createSound();
    // Each answer is recorded as its sound's name, with "!" in front when loading failed.
    kept->load("/nonexistent/a.mp3", [&](bool ok) { answers.push_back(ok ? "kept" : "!kept"); });
    gone->load("/nonexistent/b.mp3", [&](bool ok) { answers.push_back(ok ? "gone" : "!gone"); });
    EXPECT_TRUE(answers.empty()) << "an answer inside the call";
    // Destroyed after load() but before the scheduler runs, so its pending answer must be dropped
    // and not delivered as a failure.
    gone.reset();
    scheduler.runPending();
    EXPECT_EQ(answers, std::vector<std::string>{"!kept"});
    EXPECT_FALSE(kept->loaded());
}
