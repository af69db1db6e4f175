#include "desktop/media/PulseMicrophone.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "desktop/GuiTestApp.h"
#include "desktop/media/AudioOutput.h"
#include "desktop/media/FfmpegPulseSoundService.h"
#include "desktop/media/PulseSampleOutput.h"

namespace fs = std::filesystem;

namespace {

double nowMs() {
    return desktop::AudioOutput::monotonicMs();
}

std::string run(const std::string& command, bool* ok = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, pipe)) {
            out += buf;
        }
    }
    const int status = pipe ? pclose(pipe) : -1;
    if (ok) {
        *ok = status == 0;
    }
    return out;
}

// What the microphone delivered, with the moments of its first and last blocks.
struct Captured {
    std::vector<float> samples;
    double firstMs = -1, lastMs = -1;
    int blocks = 0;
    int failures = 0;

    device::Microphone::Block sink() {
        return [this](const float* s, std::size_t n) {
            const double now = nowMs();
            if (firstMs < 0) {
                firstMs = now;
            }
            lastMs = now;
            ++blocks;
            samples.insert(samples.end(), s, s + n);
        };
    }
};

// The frequency of a steady tone, from its rising zero crossings, and its peak.
struct ToneReading {
    double hz = 0;
    float peak = 0;
};

ToneReading readTone(const std::vector<float>& samples, std::size_t from, std::size_t count) {
    ToneReading r;
    int crossings = 0;
    std::size_t first = 0, last = 0;
    const std::size_t end = std::min(samples.size(), from + count);
    for (std::size_t i = from + 1; i < end; ++i) {
        r.peak = std::max(r.peak, std::fabs(samples[i]));
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0) {
                first = i;
            }
            last = i;
            ++crossings;
        }
    }
    if (crossings > 1) {
        r.hz = (crossings - 1) * 44100.0 / static_cast<double>(last - first);
    }
    return r;
}

// The microphone answers whether there is an input once the server answered its question.
bool answered(const desktop::PulseMicrophone& mic) {
    return spin([&mic] { return mic.isSupported(); }, 3000);
}

bool haveServer() {
    return std::getenv("PULSE_SERVER") != nullptr;
}

#define REQUIRE_AUDIO_SERVER()                                                          \
    do {                                                                                \
        if (!haveServer()) {                                                            \
            GTEST_SKIP() << "PULSE_SERVER is not set: no audio server to capture from " \
                            "(./test starts one with scripts/pulse)";                   \
        }                                                                               \
    } while (0)

// The tests capture what the speaker plays, so they play into a server of their own: on the
// shared one they would hear every other test's sounds. Started before anything connects.
struct PrivateServer {
    fs::path prefix;
    std::string script;

    bool start(const fs::path& where) {
        const char* source = std::getenv("CE_SOURCE_DIR");
        if (source == nullptr) {
            return false;
        }
        prefix = where;
        script = (fs::path(source) / "scripts" / "pulse").string();
        bool ok = false;
        const std::string exports = run(command("start"), &ok);
        std::istringstream lines(exports);
        int found = 0;
        for (std::string line; std::getline(lines, line);) {
            for (const char* name : {"PULSE_SERVER", "XDG_RUNTIME_DIR"}) {
                const std::string head = std::string("export ") + name + "=";
                if (line.rfind(head, 0) == 0) {
                    setenv(name, line.substr(head.size()).c_str(), 1);
                    ++found;
                }
            }
        }
        return ok && found == 2;
    }
    std::string command(const char* what) const {
        return "PULSE_PREFIX='" + prefix.string() + "' '" + script + "' " + what + " 2>&1";
    }
    ~PrivateServer() {
        if (!script.empty()) {
            run(command("stop"));
            std::error_code ignored;
            fs::remove_all(prefix, ignored);
        }
    }
};

PrivateServer* privateServer = nullptr;

class PulseMicrophoneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (haveServer() && !std::getenv("CE_MIC_CHILD")) {
            privateServer = new PrivateServer;
            const fs::path where =
                fs::temp_directory_path() / ("ce-mic-pulse-" + std::to_string(::getpid()));
            if (!privateServer->start(where)) {
                std::fprintf(stderr, "could not start a private audio server\n");
            }
        }
        guiApp();
    }
    static void TearDownTestSuite() {
        delete privateServer;
        privateServer = nullptr;
    }
    void SetUp() override {
        dir = fs::temp_directory_path() / ("ce-mic-test-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

}  // namespace

// A tone played into the speaker comes back through the microphone (the speaker's monitor), at
// 44.1 kHz, mono, with the tone's frequency.
TEST_F(PulseMicrophoneTest, CapturesAToneAtItsFrequency) {
    REQUIRE_AUDIO_SERVER();
    const fs::path tone = dir / "tone.wav";
    bool ok = false;
    run("ffmpeg -v error -y -f lavfi -i sine=frequency=1000:duration=4 -ar 44100 -ac 1 '" +
            tone.string() + "' 2>&1",
        &ok);
    ASSERT_TRUE(ok);
    QProcess player;
    player.start("paplay", {QString::fromStdString(tone.string())});
    ASSERT_TRUE(player.waitForStarted(5000));
    spin([] { return false; }, 500);

    desktop::PulseMicrophone mic;
    ASSERT_TRUE(answered(mic));
    mic.setSilenceLevel(0, 0);
    // FFmpeg's sine has a peak of 1/8; a gain of 100 doubles it.
    mic.setGain(100);
    Captured got;
    ASSERT_TRUE(mic.start(got.sink()));
    spin([&] { return got.samples.size() >= 44100 * 2; }, 5000);
    mic.stop();
    player.kill();
    player.waitForFinished(3000);

    ASSERT_GE(got.samples.size(), 44100u * 2);
    // Samples arrive at the rate they are made: 44.1 kHz, within a block either way.
    const double seconds = (got.lastMs - got.firstMs) / 1000.0;
    EXPECT_NEAR(static_cast<double>(got.samples.size()) / seconds, 44100, 44100 * 0.08);
    EXPECT_GT(got.blocks, 20) << "blocks as they arrive, not in one lump";
    const ToneReading r = readTone(got.samples, 4410, 44100);
    EXPECT_NEAR(r.hz, 1000, 5);
    EXPECT_NEAR(r.peak, 0.25f, 0.01f);
    // Stopped, nothing more comes.
    const auto size = got.samples.size();
    spin([] { return false; }, 200);
    EXPECT_EQ(got.samples.size(), size);
}

// A silence level keeps quiet blocks back, but for one now and then after its time-out.
TEST_F(PulseMicrophoneTest, GainAndSilenceLevelAreApplied) {
    REQUIRE_AUDIO_SERVER();
    desktop::PulseMicrophone mic;
    ASSERT_TRUE(answered(mic));
    // The speaker is silent: every block is below any level above 0.
    mic.setSilenceLevel(5, 0);
    Captured quiet;
    ASSERT_TRUE(mic.start(quiet.sink()));
    spin([] { return false; }, 600);
    mic.stop();
    EXPECT_EQ(quiet.blocks, 0);
    // With a time-out a block still comes now and then.
    mic.setSilenceLevel(5, 200);
    Captured timedOut;
    ASSERT_TRUE(mic.start(timedOut.sink()));
    spin([] { return false; }, 700);
    mic.stop();
    EXPECT_GE(timedOut.blocks, 2);
    EXPECT_LE(timedOut.blocks, 5);
}

// The learner's samples go out through the generated sound and are heard on the speaker for as
// long as they last; the output never asks for no frames.
TEST_F(PulseMicrophoneTest, TheGeneratedSoundPlaysItsLengthAndIsHeard) {
    REQUIRE_AUDIO_SERVER();
    desktop::FfmpegPulseSoundService sound;
    desktop::PulseSampleOutput out(sound.output());
    desktop::PulseMicrophone mic;
    ASSERT_TRUE(answered(mic));
    mic.setSilenceLevel(0, 0);
    Captured heard;
    ASSERT_TRUE(mic.start(heard.sink()));
    spin([] { return false; }, 300);

    const std::size_t total = 44100 / 2;
    std::size_t given = 0;
    int emptyAsks = 0;
    double endedAt = -1;
    const double startedAt = nowMs();
    const auto voice = out.start(
        [&](float* interleaved, std::size_t frames) {
            emptyAsks += frames == 0;
            const std::size_t n = std::min(frames, total - given);
            for (std::size_t i = 0; i < n; ++i) {
                const float v =
                    0.5f * static_cast<float>(std::sin(2 * M_PI * 700.0 * (given + i) / 44100));
                interleaved[2 * i] = interleaved[2 * i + 1] = v;
            }
            given += n;
            return n;
        },
        [&] { endedAt = nowMs(); });
    ASSERT_NE(voice, 0u);
    EXPECT_TRUE(out.running(voice));
    ASSERT_TRUE(spin([&] { return endedAt >= 0; }, 3000)) << "the sound never ended";
    EXPECT_FALSE(out.running(voice));
    EXPECT_NEAR(endedAt - startedAt, 500, 60);
    EXPECT_EQ(given, total);
    EXPECT_EQ(emptyAsks, 0);
    spin([] { return false; }, 300);
    mic.stop();

    // Where it was loud in the capture: about half a second of the tone.
    std::size_t loud = 0, firstLoud = 0;
    for (std::size_t i = 0; i < heard.samples.size(); ++i) {
        if (std::fabs(heard.samples[i]) > 0.05f) {
            if (loud == 0) {
                firstLoud = i;
            }
            ++loud;
        }
    }
    EXPECT_NEAR(static_cast<double>(loud) / 44100, 0.5 * 0.9, 0.08);  // a sine is loud 90% of it
    EXPECT_NEAR(readTone(heard.samples, firstLoud + 2000, 15000).hz, 700, 5);
}

// Two generated sounds play on the one output at once, each named by its own handle: a stop of
// one leaves the other to play to its end and give its notice.
TEST_F(PulseMicrophoneTest, StoppingOneGeneratedSoundLeavesTheOtherPlaying) {
    REQUIRE_AUDIO_SERVER();
    desktop::FfmpegPulseSoundService sound;
    desktop::PulseSampleOutput out(sound.output());
    struct Tone {
        std::size_t total, given = 0;
        bool ended = false;
    } first{44100}, second{44100 / 5};
    auto start = [&out](Tone& tone) {
        return out.start(
            [&tone](float* interleaved, std::size_t frames) {
                const std::size_t n = std::min(frames, tone.total - tone.given);
                std::fill(interleaved, interleaved + 2 * n, 0.25f);
                tone.given += n;
                return n;
            },
            [&tone] { tone.ended = true; });
    };
    const auto one = start(first);
    const auto two = start(second);
    ASSERT_NE(one, 0u);
    ASSERT_NE(two, 0u);
    EXPECT_NE(one, two);
    EXPECT_TRUE(out.running(one));
    EXPECT_TRUE(out.running(two));
    out.stop(one);
    EXPECT_FALSE(out.running(one));
    EXPECT_TRUE(out.running(two));
    ASSERT_TRUE(spin([&] { return second.ended; }, 3000)) << "the other sound never ended";
    EXPECT_EQ(second.given, second.total);
    EXPECT_FALSE(out.running(two));
    out.stop(one);  // stopped already: nothing
    spin([] { return false; }, 200);
    EXPECT_FALSE(first.ended) << "a stopped sound gives no end notice";
}

// At the quit the capture ends and the source goes while everything still stands: tearing the
// microphone down afterwards runs nothing queued.
TEST_F(PulseMicrophoneTest, QuittingEndsTheCaptureBeforeTheTeardown) {
    REQUIRE_AUDIO_SERVER();
    auto mic = std::make_unique<desktop::PulseMicrophone>();
    ASSERT_TRUE(answered(*mic));
    mic->setSilenceLevel(0, 0);
    Captured got;
    ASSERT_TRUE(mic->start(got.sink()));
    QTimer::singleShot(300, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_GT(got.blocks, 0);
    const int blocks = got.blocks;
    bool ran = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
    EXPECT_FALSE(mic->isSupported()) << "a microphone after the quit";
    mic.reset();
    EXPECT_FALSE(ran) << "tearing the microphone down turned the event loop";
    spin([&] { return ran; }, 1000);
    EXPECT_EQ(got.blocks, blocks);
}

// The input stops sending while the stream and the server stay up (the source is suspended on
// the microphone's own server): the capture ends with one failure notice, however long the
// silence lasts.
TEST_F(PulseMicrophoneTest, AnInputThatStopsSendingEndsTheCaptureWithAFailure) {
    REQUIRE_AUDIO_SERVER();
    struct Resume {
        ~Resume() { run("pactl suspend-source @DEFAULT_SOURCE@ 0 2>&1"); }
    } resume;
    desktop::PulseMicrophone mic;
    ASSERT_TRUE(answered(mic));
    mic.setSilenceLevel(0, 0);
    Captured got;
    mic.setOnFailure([&] { ++got.failures; });
    ASSERT_TRUE(mic.start(got.sink()));
    ASSERT_TRUE(spin([&] { return got.blocks > 3; }, 3000));
    bool ok = false;
    const std::string said = run("pactl suspend-source @DEFAULT_SOURCE@ 1 2>&1", &ok);
    ASSERT_TRUE(ok) << said;
    ASSERT_TRUE(spin([&] { return got.failures > 0; }, 5000)) << "the silence was never noticed";
    EXPECT_EQ(mic.activityLevel(), 0) << "still capturing";
    spin([] { return false; }, 1500);
    EXPECT_EQ(got.failures, 1);
}

// The connections of ours the server lists (the probe's, the output's, the microphone's).
int ourClients() {
    bool ok = false;
    const std::string out = run("pactl list clients 2>&1", &ok);
    if (!ok) {
        return -1;
    }
    int n = 0;
    for (auto at = out.find("application.name = \"corvan-english\""); at != std::string::npos;
         at = out.find("application.name = \"corvan-english\"", at + 1)) {
        ++n;
    }
    return n;
}

// Playing and capturing, then tearing down, leaves the server with no connection of ours: each
// stream and connection is closed by its owner's destructor, none is left for the process's
// exit to break off.
TEST_F(PulseMicrophoneTest, TearingDownClosesEveryConnection) {
    REQUIRE_AUDIO_SERVER();
    auto clientsAre = [](int n) { return spin([n] { return ourClients() == n; }, 2000, 20); };
    ASSERT_TRUE(clientsAre(0)) << ourClients();
    {
        desktop::FfmpegPulseSoundService sound;
        desktop::PulseSampleOutput out(sound.output());
        desktop::PulseMicrophone mic;
        ASSERT_TRUE(answered(mic));
        mic.setSilenceLevel(0, 0);
        Captured got;
        ASSERT_TRUE(mic.start(got.sink()));
        bool ended = false;
        std::size_t given = 0;
        const auto voice = out.start(
            [&given](float* interleaved, std::size_t frames) {
                const std::size_t n = std::min(frames, 4410 - given);
                std::fill(interleaved, interleaved + 2 * n, 0.25f);
                given += n;
                return n;
            },
            [&ended] { ended = true; });
        ASSERT_NE(voice, 0u);
        EXPECT_FALSE(sound.silent());
        ASSERT_TRUE(spin([&] { return ended && got.blocks > 3; }, 3000));
        EXPECT_TRUE(clientsAre(2))
            << "the output's and the microphone's connections: " << ourClients();
    }
    EXPECT_TRUE(clientsAre(0)) << "left connected: " << ourClients();
}

// --- Without a server, and a server that goes away: each in a process of its own, whose
// server is set before anything connects.

namespace {

struct Child {
    int exitCode = -1;
    bool finished = false;
    std::string output;
};

Child runChild(const char* test, const QProcessEnvironment& env) {
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QString::fromStdString(fs::read_symlink("/proc/self/exe").string()),
                QStringList{QStringLiteral("--gtest_filter=PulseMicrophoneTest.") +
                            QString::fromLatin1(test)});
    Child result;
    result.finished = child.waitForFinished(30000);
    if (!result.finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    result.exitCode = child.exitCode();
    result.output = child.readAll().toStdString();
    return result;
}

void expectPassed(const Child& child) {
    ASSERT_TRUE(child.finished) << "hung:\n" << child.output;
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

}  // namespace

TEST_F(PulseMicrophoneTest, WithoutAServerThereIsNoMicrophone) {
    if (std::getenv("CE_MIC_CHILD")) {
        desktop::PulseMicrophone mic;
        const double before = nowMs();
        EXPECT_FALSE(mic.isSupported());
        Captured got;
        EXPECT_FALSE(mic.start(got.sink()));
        EXPECT_LT(nowMs() - before, 3000);
        spin([] { return false; }, 300);
        EXPECT_EQ(got.blocks, 0);
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CE_MIC_CHILD", "1");
    env.insert("PULSE_SERVER", "unix:/nonexistent/ce-mic/native");
    expectPassed(runChild("WithoutAServerThereIsNoMicrophone", env));
}

TEST_F(PulseMicrophoneTest, AServerThatDiesMidCaptureEndsItWithAFailure) {
    if (std::getenv("CE_MIC_CHILD")) {
        const char* pid = std::getenv("CE_MIC_SERVER_PID");
        ASSERT_NE(pid, nullptr);
        desktop::PulseMicrophone mic;
        ASSERT_TRUE(answered(mic));
        mic.setSilenceLevel(0, 0);
        Captured got;
        mic.setOnFailure([&] { ++got.failures; });
        ASSERT_TRUE(mic.start(got.sink()));
        ASSERT_TRUE(spin([&] { return got.blocks > 3; }, 3000));
        kill(std::atoi(pid), SIGKILL);
        const double killedAt = nowMs();
        ASSERT_TRUE(spin([&] { return got.failures > 0; }, 5000)) << "no failure notice";
        EXPECT_LT(nowMs() - killedAt, 2000);
        // The server is asked again: it is gone, and with it the microphone.
        EXPECT_TRUE(spin([&] { return !mic.isSupported(); }, 3000)) << "not asked again";
        const int blocks = got.blocks;
        spin([] { return false; }, 500);
        EXPECT_EQ(got.blocks, blocks);
        EXPECT_EQ(got.failures, 1);
        mic.stop();
        return;
    }
    REQUIRE_AUDIO_SERVER();
    const char* source = std::getenv("CE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const fs::path prefix = dir / "pulse";
    const std::string script = (fs::path(source) / "scripts" / "pulse").string();
    const std::string envPrefix = "PULSE_PREFIX='" + prefix.string() + "' ";
    bool ok = false;
    const std::string exports = run(envPrefix + "'" + script + "' start", &ok);
    ASSERT_TRUE(ok) << exports;
    std::string pid;
    std::ifstream(prefix / "pulseaudio.pid") >> pid;
    std::string server;
    std::istringstream lines(exports);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("export PULSE_SERVER=", 0) == 0) {
            server = line.substr(std::string("export PULSE_SERVER=").size());
        }
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CE_MIC_CHILD", "1");
    env.insert("PULSE_SERVER", QString::fromStdString(server));
    env.insert("CE_MIC_SERVER_PID", QString::fromStdString(pid));
    Child child = runChild("AServerThatDiesMidCaptureEndsItWithAFailure", env);
    run(envPrefix + "'" + script + "' stop 2>&1");
    expectPassed(child);
}
