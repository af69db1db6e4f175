// Sound against an audio server that accepts connections and never answers (a stopped or wedged
// PulseAudio). The cases that play run in a child process of this program, which connects to
// nothing else, with PULSE_SERVER pointing at a socket this program listens on.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "desktop/GuiTestApp.h"
#include "desktop/media/AudioOutput.h"
#include "desktop/media/AudioServerProbe.h"
#include "desktop/media/FfmpegPulseSoundService.h"
#include "desktop/media/PulseConnection.h"
#include "desktop/media/PulseMicrophone.h"

namespace fs = std::filesystem;
using desktop::AudioServerProbe;

namespace {

constexpr int kDeadlineMs = desktop::PulseConnection::kDeadlineMs;

double nowMs() {
    return desktop::AudioOutput::monotonicMs();
}

// Sound timings are checked to a few milliseconds: the loop looks every 2 ms.
bool spin(const std::function<bool()>& done, int ms) {
    return ::spin(done, ms, 2);
}

// Listens on a Unix socket, accepts every connection and keeps it open, and never reads or
// writes a byte.
class MuteServer {
public:
    explicit MuteServer(const fs::path& path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (fd_ < 0 || path.string().size() >= sizeof address.sun_path) {
            return;
        }
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd_, 16) != 0) {
            return;
        }
        listening_ = true;
        thread_ = std::thread([this] { acceptAll(); });
    }
    ~MuteServer() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        for (int c : clients_) {
            close(c);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
        std::error_code ec;
        fs::remove(path_, ec);
    }
    bool listening() const { return listening_; }
    std::string address() const { return "unix:" + path_.string(); }
    int accepted() const { return accepted_; }

private:
    void acceptAll() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                const int c = accept(fd_, nullptr, nullptr);
                if (c >= 0) {
                    clients_.push_back(c);
                    ++accepted_;
                }
            }
        }
    }

    fs::path path_;
    int fd_ = -1;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::vector<int> clients_;  // only the accepting thread touches it until it is joined
    std::thread thread_;
};

class MuteAudioServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new fs::path(fs::temp_directory_path() /
                           ("ce-mute-server-" + std::to_string(::getpid())));
        fs::create_directories(*dir);
        fs::permissions(*dir, fs::perms::owner_all);
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(*dir, ec);
        delete dir;
        dir = nullptr;
    }
    static inline fs::path* dir = nullptr;
};

TEST_F(MuteAudioServerTest, TheProbeTellsAServerThatAnswersFromOneThatDoesNot) {
    MuteServer mute(*dir / "mute");
    ASSERT_TRUE(mute.listening());
    const char* realServer = std::getenv("PULSE_SERVER");
    const std::string real = realServer ? realServer : "";

    struct Case {
        const char* name;
        std::string server;
        AudioServerProbe::Answer answer;
        double minMs;
        double maxMs;
    };
    const int deadline = 400;  // shorter than the application's, to keep the test quick
    std::vector<Case> cases = {
        {"accepts, never answers", mute.address(), AudioServerProbe::Answer::NoAnswer, deadline,
         deadline + 200},
        {"no socket there", "unix:" + (*dir / "nobody").string(), AudioServerProbe::Answer::Failed,
         0, 100},
        {"a refused TCP port", "tcp:127.0.0.1:1", AudioServerProbe::Answer::Failed, 0, 100},
    };
    if (!real.empty()) {
        cases.push_back({"the test's server", real, AudioServerProbe::Answer::Ready, 0, 200});
    } else {
        std::printf("PULSE_SERVER is not set: the case of a server that answers is left out\n");
    }
    guiApp();
    int answers = 0;
    AudioServerProbe probe([&answers] { ++answers; }, deadline);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("PULSE_SERVER", c.server.c_str(), 1);
        // Asked without waiting; the answer comes through the event loop.
        const double before = nowMs();
        const int answered = answers;
        probe.start();
        EXPECT_LT(nowMs() - before, 20) << "start() waited for the server";
        EXPECT_TRUE(probe.running());
        ASSERT_TRUE(spin([&] { return answers > answered; }, deadline + 1000));
        EXPECT_EQ(answers, answered + 1);
        EXPECT_FALSE(probe.running());
        ASSERT_TRUE(probe.latest().has_value());
        const AudioServerProbe::Result r = *probe.latest();
        EXPECT_EQ(r.answer, c.answer) << r.error;
        EXPECT_GE(r.ms, c.minMs);
        EXPECT_LE(r.ms, c.maxMs);
        if (c.answer != AudioServerProbe::Answer::Ready) {
            EXPECT_FALSE(r.error.empty());
        }
        if (c.answer == AudioServerProbe::Answer::NoAnswer) {
            EXPECT_EQ(r.server, c.server) << "the server it waited for is named";
        }
    }
    EXPECT_EQ(mute.accepted(), 1) << "the mute server was never asked";
    if (realServer) {
        setenv("PULSE_SERVER", realServer, 1);
    } else {
        unsetenv("PULSE_SERVER");
    }
}

// Whether there is a microphone is answered at once from the server's last answer, never by
// waiting for it; asked again, the microphone follows the server that answers now, and each
// answer comes through the notice.
TEST_F(MuteAudioServerTest, TheMicrophoneAnswersAtOnceAndFollowsTheServerWhenAskedAgain) {
    const char* realServer = std::getenv("PULSE_SERVER");
    if (realServer == nullptr) {
        GTEST_SKIP() << "PULSE_SERVER is not set: no server that answers";
    }
    const std::string real = realServer;
    MuteServer mute(*dir / "mic");
    ASSERT_TRUE(mute.listening());
    guiApp();
    setenv("PULSE_SERVER", mute.address().c_str(), 1);
    desktop::PulseMicrophone mic;
    int notices = 0;
    mic.setOnSupportChange([&notices] { ++notices; });
    auto supportedAtOnce = [&mic] {
        const double before = nowMs();
        const bool supported = mic.isSupported();
        EXPECT_LT(nowMs() - before, 20) << "isSupported() waited for the server";
        return supported;
    };
    auto askAgain = [&mic] {
        const double before = nowMs();
        mic.recheck();
        EXPECT_LT(nowMs() - before, 20) << "recheck() waited for the server";
    };

    EXPECT_FALSE(supportedAtOnce()) << "no answer yet";
    ASSERT_TRUE(spin([&] { return notices == 1; }, kDeadlineMs + 1000));
    EXPECT_FALSE(supportedAtOnce()) << "the server never answered";

    // A server answers now: the last answer stands until the microphone is asked again.
    setenv("PULSE_SERVER", real.c_str(), 1);
    EXPECT_FALSE(supportedAtOnce());
    askAgain();
    EXPECT_FALSE(supportedAtOnce());
    ASSERT_TRUE(spin([&] { return notices == 2; }, 2000));
    EXPECT_TRUE(supportedAtOnce());
    int blocks = 0;
    mic.setSilenceLevel(0, 0);
    ASSERT_TRUE(mic.start([&blocks](const float*, std::size_t) { ++blocks; }));
    EXPECT_TRUE(spin([&] { return blocks > 2; }, 3000)) << "nothing captured";
    mic.stop();

    // And the other way: a server that stops answering takes the microphone away.
    setenv("PULSE_SERVER", mute.address().c_str(), 1);
    askAgain();
    EXPECT_TRUE(supportedAtOnce());
    ASSERT_TRUE(spin([&] { return notices == 3; }, kDeadlineMs + 1000));
    EXPECT_FALSE(supportedAtOnce());
    setenv("PULSE_SERVER", real.c_str(), 1);
}

// In the child: a generated tone loads and plays silently, on time, and its end notice comes.
void playAgainstAMuteServer(int waitBeforePlayMs) {
    const char* tone = std::getenv("CE_MUTE_TONE");
    ASSERT_NE(tone, nullptr);
    guiApp();
    const double madeAt = nowMs();
    desktop::FfmpegPulseSoundService service;
    auto sound = service.createSound();
    int loads = 0;
    bool loaded = false;
    int ends = 0;
    double endedAt = -1;
    sound->setOnEnd([&] {
        ++ends;
        endedAt = nowMs();
    });
    sound->load(tone, [&](bool ok) {
        ++loads;
        loaded = ok;
    });
    ASSERT_TRUE(spin([&] { return loads > 0; }, 5000)) << "the load never answered";
    ASSERT_TRUE(loaded);
    EXPECT_NEAR(sound->lengthMs(), 1000, 2);
    spin([] { return false; }, waitBeforePlayMs);

    // play() never waits for the server. While the first connection is on its way the sound
    // waits a moment for a stream; then, or at once once the server failed to answer, it plays
    // silently, timed from its start.
    const double before = nowMs();
    sound->play(0);
    const double playedAt = nowMs();
    EXPECT_LT(playedAt - before, 50) << "play() waited for the server";
    EXPECT_TRUE(sound->playing());
    if (waitBeforePlayMs > kDeadlineMs) {
        EXPECT_TRUE(service.silent());
    } else {
        EXPECT_TRUE(spin([&] { return service.silent(); }, desktop::AudioOutput::kWaitMs + 100));
    }
    ASSERT_TRUE(spin([&] { return ends > 0; }, 5000)) << "no end notice";
    EXPECT_NEAR(endedAt - playedAt, 1000, 60);

    // Later sounds do not wait either: the server is asked again behind them, and they play
    // silently while it gives no answer.
    const double again = nowMs();
    sound->play(500);
    EXPECT_LT(nowMs() - again, 50);
    ASSERT_TRUE(spin([&] { return ends == 2; }, 3000));
    EXPECT_NEAR(endedAt - again, 500, 60);
    // Past the connection's deadline, for the parent to see it asked again.
    spin([] { return false; },
         static_cast<int>(std::max(0.0, madeAt + kDeadlineMs + 200 - nowMs())));
}

TEST_F(MuteAudioServerTest, SoundsPlaySilentlyOnTime) {
    if (const char* wait = std::getenv("CE_MUTE_CHILD")) {
        playAgainstAMuteServer(std::atoi(wait));
        return;
    }
    const fs::path tone = *dir / "tone.mp3";
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -ac 2 "
        "-ar 44100 '" +
        tone.string() + "' 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    guiApp();

    struct Case {
        const char* name;
        int waitBeforePlayMs;
    };
    const std::vector<Case> cases = {
        {"played as soon as it is loaded", 0},
        {"played after the connection gave up", kDeadlineMs + 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MuteServer mute(*dir / "native");
        ASSERT_TRUE(mute.listening());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CE_MUTE_CHILD", QString::number(c.waitBeforePlayMs));
        env.insert("CE_MUTE_TONE", QString::fromStdString(tone.string()));
        env.insert("PULSE_SERVER", QString::fromStdString(mute.address()));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        const double startedAt = nowMs();
        child.start(
            QString::fromStdString(fs::read_symlink("/proc/self/exe").string()),
            {QStringLiteral("--gtest_filter=MuteAudioServerTest.SoundsPlaySilentlyOnTime")});
        const bool finished = child.waitForFinished(20000);
        if (!finished) {
            child.kill();
            child.waitForFinished(5000);
        }
        const std::string output = child.readAll().toStdString();
        ASSERT_TRUE(finished) << "the child hung:\n" << output;
        EXPECT_EQ(child.exitCode(), 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        EXPECT_LT(nowMs() - startedAt, 15000) << output;
        EXPECT_GE(mute.accepted(), 2) << "the child did not ask the server, and again";

        // One line says why.
        const std::string why = "sound: the audio server at " + mute.address() +
                                " gave no answer in " + std::to_string(kDeadlineMs) +
                                " ms; sounds play silently\n";
        EXPECT_NE(output.find(why), std::string::npos) << output;
        int lines = 0;
        for (auto at = output.find("sound:"); at != std::string::npos;
             at = output.find("sound:", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, 1) << output;
    }
}

}  // namespace
