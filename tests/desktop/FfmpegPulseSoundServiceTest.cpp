#include "desktop/media/FfmpegPulseSoundService.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop/GuiTestApp.h"
#include "desktop/ParecMonitor.h"
#include "desktop/media/AudioOutput.h"
#include "desktop/media/FfmpegDecoder.h"
#include "desktop/media/PulseSampleOutput.h"
#include "desktop/media/TempoStretch.h"

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

// Runs a shell command; its standard output, or nothing when it failed.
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

double probeDurationMs(const fs::path& file) {
    bool ok = false;
    std::string out = run(
        "ffprobe -v error -show_entries format=duration -of csv=p=0 " + quoted(file.string()), &ok);
    return ok ? std::stod(out) * 1000.0 : -1;
}

// Sound timings are checked to a few milliseconds: the loop looks every 2 ms.
bool spin(const std::function<bool()>& done, int ms) {
    return ::spin(done, ms, 2);
}

void spinFor(int ms) {
    spin([] { return false; }, ms);
}

double nowMs() {
    return desktop::AudioOutput::monotonicMs();
}

// Sound files made once for all the tests, each with the length it must decode to.
struct Library {
    fs::path dir;
    fs::path line;       // speech, LAME VBR with its tag: exactly the speech's length
    fs::path line64;     // the same speech as the lessons have it: CBR 64 kb/s with an Info tag
    fs::path untagged;   // no tag: the encoder's padding cannot be known and stays
    fs::path tone;       // 1.5 s, 44.1 kHz stereo, written by FFmpeg with its own Info tag
    fs::path shortTone;  // 0.4 s
    fs::path chord;      // 6 s, 44.1 kHz stereo, two tones
    double speechMs = 0;
    std::string error;

    bool make() {
        dir = fs::temp_directory_path() / ("ce-sound-test-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const fs::path wav = dir / "line.wav";
        line = dir / "line.mp3";
        line64 = dir / "line64.mp3";
        untagged = dir / "untagged.mp3";
        tone = dir / "tone.mp3";
        shortTone = dir / "short.mp3";
        chord = dir / "chord.mp3";
        const std::vector<std::string> commands = {
            "espeak-ng -w " + quoted(wav.string()) +
                " 'Good morning. Could you tell me the way to the station, please?'",
            "lame --quiet -V 5 " + quoted(wav.string()) + " " + quoted(line.string()),
            "lame --quiet -m m -b 64 --noreplaygain " + quoted(wav.string()) + " " +
                quoted(line64.string()),
            "lame --quiet -t " + quoted(wav.string()) + " " + quoted(untagged.string()),
            "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1.5 -ac 2 -ar 44100 " +
                quoted(tone.string()),
            "ffmpeg -v error -y -f lavfi -i sine=frequency=660:duration=0.4 -ar 22050 " +
                quoted(shortTone.string()),
            "ffmpeg -v error -y -f lavfi -i sine=frequency=330:duration=6 -f lavfi -i "
            "sine=frequency=495:duration=6 -filter_complex amerge=inputs=2 -ar 44100 " +
                quoted(chord.string()),
        };
        for (const auto& c : commands) {
            bool ok = false;
            run(c + " 2>&1", &ok);
            if (!ok) {
                error = "failed: " + c;
                return false;
            }
        }
        speechMs = probeDurationMs(wav);  // a WAV's duration is exact
        if (speechMs <= 0) {
            error = "ffprobe could not measure " + wav.string();
            return false;
        }
        return true;
    }
    ~Library() {
        std::error_code ec;
        if (!dir.empty()) {
            fs::remove_all(dir, ec);
        }
    }
};

Library* library = nullptr;

// One sound of a service, with its notices counted.
struct Probe {
    std::unique_ptr<device::Sound> sound;
    int loads = 0;
    bool ok = false;
    int ends = 0;
    double endedAt = -1;

    explicit Probe(device::SoundService& service) : sound(service.createSound()) {
        sound->setOnEnd([this] {
            ++ends;
            endedAt = nowMs();
        });
    }
    bool load(const fs::path& file, int timeoutMs = 10000) {
        const int before = loads;
        sound->load(file.string(), [this](bool result) {
            ++loads;
            ok = result;
        });
        EXPECT_EQ(loads, before) << "the load answered inside the call";
        return spin([&] { return loads > before; }, timeoutMs) && ok;
    }
};

// Records the default sink's monitor with parec, noting when the first and the last loud
// samples arrived (steady clock, the clock of the sound log).
class MonitorRecorder {
public:
    struct Heard {
        double onsetMs = -1;
        double offsetMs = -1;
    };

    bool start() {
        return parec_.start([this](const float* samples, std::size_t n, double arrived) {
            for (std::size_t i = 0; i < n; ++i) {
                if (std::abs(samples[i]) > 0.05f) {
                    const double at = arrived - static_cast<double>(n - 1 - i) * 1000.0 / 44100;
                    if (heard_.onsetMs < 0) {
                        heard_.onsetMs = at;
                    }
                    heard_.offsetMs = at;
                }
            }
        });
    }

    Heard stop() {
        parec_.stop();
        return heard_;
    }

private:
    Heard heard_;
    ParecMonitor parec_;  // last: its reads stop before what they write to goes
};

class FfmpegPulseSoundServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        guiApp();
        library = new Library;
        if (!library->make()) {
            std::fprintf(stderr, "could not make the test sounds: %s\n", library->error.c_str());
        }
    }
    static void TearDownTestSuite() {
        delete library;
        library = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(library->error.empty()) << library->error; }

    static bool haveServer() { return std::getenv("PULSE_SERVER") != nullptr; }
};

#define REQUIRE_AUDIO_SERVER()                                                          \
    do {                                                                                \
        if (!haveServer()) {                                                            \
            GTEST_SKIP() << "PULSE_SERVER is not set: no audio server to play against " \
                            "(./test starts one with scripts/pulse)";                   \
        }                                                                               \
    } while (0)

TEST_F(FfmpegPulseSoundServiceTest, DecodesEachFileToItsLength) {
    struct Case {
        const char* name;
        fs::path file;
        double expectedMs;
    };
    const std::vector<Case> cases = {
        {"LAME VBR tag", library->line, library->speechMs},
        {"LAME CBR 64 kb/s tag", library->line64, library->speechMs},
        {"FFmpeg Info tag", library->tone, 1500},
        {"FFmpeg Info tag, 22.05 kHz", library->shortTone, 400},
        {"no tag: as long as ffprobe says", library->untagged, probeDurationMs(library->untagged)},
        {"FFmpeg Info tag, stereo", library->chord, 6000},
    };
    desktop::FfmpegPulseSoundService service;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe(service);
        ASSERT_TRUE(probe.load(c.file));
        EXPECT_TRUE(probe.sound->loaded());
        EXPECT_NEAR(probe.sound->lengthMs(), c.expectedMs, 2.0);
        EXPECT_FALSE(probe.sound->playing());
        EXPECT_EQ(probe.sound->positionMs(), 0);
    }
    // The tags matter: without one the same speech is longer by the encoder's delay and padding.
    EXPECT_GT(probeDurationMs(library->untagged), library->speechMs + 20);
}

// A tone's frequency from its rising zero crossings over the middle half of the first channel.
double toneHz(const desktop::FfmpegDecoder::Pcm& pcm) {
    const std::size_t frames = pcm.frames(), step = static_cast<std::size_t>(pcm.channels);
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = frames / 4 + 1; i < frames * 3 / 4; ++i) {
        const float a = pcm.samples[(i - 1) * step], b = pcm.samples[i * step];
        if (a < 0 && b >= 0) {
            const double t = static_cast<double>(i - 1) + a / (a - b);
            crossings += first >= 0 ? 1 : 0;
            first = first < 0 ? t : first;
            last = t;
        }
    }
    return crossings > 0 ? crossings * pcm.sampleRate / (last - first) : 0;
}

TEST_F(FfmpegPulseSoundServiceTest, ASlowerTempoLengthensEachSoundAndKeepsItsPitch) {
    struct Case {
        const char* name;
        fs::path file;
        double lengthMs;
        double hz;  // 0: not a tone
    };
    const std::vector<Case> cases = {
        {"speech", library->line64, library->speechMs, 0},
        {"440 Hz stereo", library->tone, 1500, 440},
        {"660 Hz at 22.05 kHz", library->shortTone, 400, 660},
    };
    desktop::FfmpegPulseSoundService service;
    for (const double tempo : {0.5, 0.6, 0.75, 0.9, 1.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(tempo));
            Probe probe(service);
            probe.sound->setTempo(tempo);
            ASSERT_TRUE(probe.load(c.file));
            EXPECT_NEAR(probe.sound->lengthMs(), c.lengthMs / tempo, 2.0);
            if (c.hz > 0) {
                const auto decoded = desktop::FfmpegDecoder::decodeFile(c.file.string());
                const auto stretched = desktop::TempoStretch::apply(decoded.pcm, tempo);
                ASSERT_TRUE(stretched);
                EXPECT_NEAR(toneHz(*stretched), c.hz, c.hz * 0.01);
                EXPECT_EQ(stretched->channels, decoded.pcm->channels);
                EXPECT_EQ(stretched->sampleRate, decoded.pcm->sampleRate);
            }
        }
    }
}

TEST_F(FfmpegPulseSoundServiceTest, ASoundTooShortToStretchPlaysAsItIs) {
    auto pcm = std::make_shared<desktop::FfmpegDecoder::Pcm>();
    pcm->sampleRate = 44100;
    pcm->channels = 1;
    pcm->samples.assign(44100 * 40 / 1000, 0.25f);  // 40 ms
    const auto same = desktop::TempoStretch::apply(pcm, 0.5);
    EXPECT_EQ(same.get(), pcm.get());
}

// A long file is decoded as two halves at once; the seam must not show.
TEST_F(FfmpegPulseSoundServiceTest, DecodingInHalvesGivesTheSameSoundAsOnePass) {
    for (const auto& file : {library->line, library->line64, library->chord}) {
        SCOPED_TRACE(file.filename().string());
        auto whole = desktop::FfmpegDecoder::decodeFile(file.string(), 2, 1);
        auto halves = desktop::FfmpegDecoder::decodeFile(file.string(), 2, 2);
        ASSERT_TRUE(whole.ok()) << whole.error;
        ASSERT_TRUE(halves.ok()) << halves.error;
        EXPECT_EQ(halves.pcm->sampleRate, whole.pcm->sampleRate);
        EXPECT_EQ(halves.pcm->channels, whole.pcm->channels);
        ASSERT_EQ(halves.pcm->samples.size(), whole.pcm->samples.size());
        EXPECT_TRUE(halves.pcm->samples == whole.pcm->samples);
    }
    // Long enough to be split, or the comparison above would prove nothing.
    bool ok = false;
    const std::string packets =
        run("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " +
                quoted(library->line.string()),
            &ok);
    ASSERT_TRUE(ok);
    EXPECT_GE(std::stoul(packets), desktop::FfmpegDecoder::kPacketsToSplit);
}

TEST_F(FfmpegPulseSoundServiceTest, FilesThatCannotBeReadOrDecodedFailToLoadWithoutHanging) {
    const fs::path dir = library->dir / "bad";
    fs::create_directories(dir);
    auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    };
    std::string noise(64 * 1024, '\0');
    unsigned x = 12345;
    for (char& c : noise) {
        x = x * 1103515245 + 12345;
        c = static_cast<char>(x >> 16);
    }
    std::ifstream real(library->line, std::ios::binary);
    std::string head(600, '\0');
    real.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A few bytes that name a real sound many times over: packets far beyond the file's size.
    fs::copy_file(library->line, dir / "line.mp3", fs::copy_options::overwrite_existing);
    std::string list = "ffconcat version 1.0\n";
    for (int i = 0; i < 100; ++i) {
        list += "file line.mp3\n";
    }

    struct Case {
        const char* name;
        fs::path file;
    };
    const std::vector<Case> cases = {
        {"missing", dir / "missing.mp3"},
        {"a folder", dir},
        {"empty", write("empty.mp3", "")},
        {"text", write("text.mp3", "This is not a sound at all.\n")},
        {"noise", write("noise.mp3", noise)},
        {"a real header, then noise", write("torn.mp3", head + noise)},
        {"a list naming a sound 100 times", write("list.mp3", list)},
    };
    desktop::FfmpegPulseSoundService service;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe(service);
        EXPECT_FALSE(probe.load(c.file, 5000));
        EXPECT_EQ(probe.loads, 1) << "no answer: the load hung";
        EXPECT_FALSE(probe.sound->loaded());
        EXPECT_EQ(probe.sound->lengthMs(), 0);
        probe.sound->play(0);
        EXPECT_FALSE(probe.sound->playing());
    }
}

// Sets the big-endian number of `width` bytes found `skip` bytes after the first `tag` in `bytes`.
bool patchAfter(std::string& bytes, const std::string& tag, std::size_t skip, int width,
                std::uint64_t value) {
    const std::size_t at = bytes.find(tag);
    if (at == std::string::npos || at + tag.size() + skip + width > bytes.size()) {
        return false;
    }
    for (int i = 0; i < width; ++i) {
        bytes[at + tag.size() + skip + i] = static_cast<char>(value >> (8 * (width - 1 - i)));
    }
    return true;
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A header may claim any length; what the decoder sets aside follows what the file holds, and
// the sound is as long as its packets.
TEST_F(FfmpegPulseSoundServiceTest, AHeaderClaimingAnyLengthCostsOnlyWhatTheFileHolds) {
    const fs::path m4a = library->dir / "short.m4a";
    bool made = false;
    run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.3 -ac 2 -ar 44100 -c:a aac " +
            quoted(m4a.string()) + " 2>&1",
        &made);
    ASSERT_TRUE(made);
    // An MP4's movie and track headers (version 0) hold their time scale and length 12 bytes
    // after the box name: the movie's is set to seconds, the track's to its longest. An MP3's
    // Info or Xing tag holds its frame count after 4 bytes of flags.
    auto mp4Claiming = [&](std::uint32_t seconds) {
        std::string bytes = readAll(m4a);
        for (const char* box : {"mvhd", "mdhd"}) {
            EXPECT_EQ(bytes[bytes.find(box) + 4], 0) << box << " is not version 0";
        }
        EXPECT_TRUE(patchAfter(bytes, "mvhd", 12, 4, 1));
        EXPECT_TRUE(patchAfter(bytes, "mvhd", 16, 4, seconds));
        EXPECT_TRUE(patchAfter(bytes, "mdhd", 16, 4, 0xFFFFFFFF));
        return bytes;
    };
    auto mp3Claiming = [&](const fs::path& file, const std::string& tag, std::uint32_t frames) {
        std::string bytes = readAll(file);
        EXPECT_TRUE(patchAfter(bytes, tag, 4, 4, frames)) << "no " << tag << " tag";
        return bytes;
    };
    struct Case {
        const char* name;
        fs::path original;
        std::string hostile;
    };
    const std::vector<Case> cases = {
        {"MP4 of 0.3 s saying 4.3e9 s", m4a, mp4Claiming(0xFFFFFFFF)},
        {"MP4 of 0.3 s saying an hour", m4a, mp4Claiming(3600)},
        {"MP3 Info tag saying 2^32 frames", library->tone,
         mp3Claiming(library->tone, "Info", 0xFFFFFFFF)},
    };
    desktop::FfmpegPulseSoundService service;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file =
            library->dir / ("claims" + std::to_string(++n) + c.original.extension().string());
        std::ofstream(file, std::ios::binary) << c.hostile;
        for (int threads : {1, 2}) {
            auto honest = desktop::FfmpegDecoder::decodeFile(c.original.string(), 2, threads);
            auto claimed = desktop::FfmpegDecoder::decodeFile(file.string(), 2, threads);
            ASSERT_TRUE(honest.ok()) << honest.error;
            ASSERT_TRUE(claimed.ok()) << claimed.error;
            // The same packets; a tag's frame count also sets where its padding ends.
            EXPECT_NEAR(claimed.pcm->lengthMs(), honest.pcm->lengthMs(), 60);
            // Recycled buffers are at most 16 MB; an hour would have asked for 1.3 GB.
            EXPECT_LE(claimed.pcm->samples.capacity() * sizeof(float), std::size_t{32} << 20);
        }
        Probe probe(service);
        ASSERT_TRUE(probe.load(file));
        EXPECT_GT(probe.sound->lengthMs(), 250);
        EXPECT_LT(probe.sound->lengthMs(), 10000);
    }
}

// What a sound may hold is bounded, in one pass and in halves alike.
TEST_F(FfmpegPulseSoundServiceTest, ASoundBeyondItsLimitFailsToDecode) {
    const auto whole = desktop::FfmpegDecoder::decodeFile(library->chord.string(), 2, 1);
    ASSERT_TRUE(whole.ok()) << whole.error;
    const std::size_t size = whole.pcm->samples.size();
    for (int threads : {1, 2}) {
        for (std::size_t limit : {size / 4, size - 1, size}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, limit " + std::to_string(limit));
            const auto got =
                desktop::FfmpegDecoder::decodeFile(library->chord.string(), 2, threads, limit);
            EXPECT_EQ(got.ok(), limit >= size) << got.error;
        }
    }
}

// Memory that runs out while a sound decodes makes that sound fail, not the program. Run in a
// child whose address space is capped a little above what it uses; the sanitizer build reports
// a failed allocation itself instead of throwing, so it has nothing to check.
TEST_F(FfmpegPulseSoundServiceTest, RunningOutOfMemoryWhileDecodingIsAFailure) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer ends the program at a failed allocation";
#else
    const fs::path longFile = library->dir / "minutes.mp3";
    bool made = false;
    run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=240 -ac 2 -ar 44100 -b:a 32k " +
            quoted(longFile.string()) + " 2>&1",
        &made);
    ASSERT_TRUE(made);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        // Four minutes of stereo are 85 MB of samples: more than the cap and the heap's free
        // memory together.
        if (mallinfo2().fordblks > (48 << 20)) {
            _exit(5);
        }
        const rlim_t cap = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (16 << 20);
        const rlimit limit{cap, cap};
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            _exit(3);
        }
        try {
            const auto got = desktop::FfmpegDecoder::decodeFile(longFile.string(), 2, 1);
            _exit(got.ok() ? 1 : got.error.find("out of memory") != std::string::npos ? 0 : 2);
        } catch (...) {
            _exit(4);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: decoded anyway, 2: failed otherwise, 3: no cap, 4: threw, 5: too much free heap";
#endif
}

// A WAV file of 16-bit mono samples at `rate`.
std::string wav(std::uint32_t rate, std::uint32_t frames) {
    std::string out;
    auto put = [&out](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out += static_cast<char>(value >> (8 * i));
        }
    };
    out += "RIFF";
    put(36 + 2 * frames, 4);
    out += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    out += "data";
    put(2 * frames, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        put(static_cast<std::uint32_t>(8000 * std::sin(i * 0.1)), 2);
    }
    return out;
}

// A header's sample rate is a number like any other: one no sound has fails like a broken file
// and is never handed to the player's resampler.
TEST_F(FfmpegPulseSoundServiceTest, ASampleRateNoSoundHasFailsToLoad) {
    struct Case {
        std::uint32_t rate;
        bool loads;
    };
    const std::vector<Case> cases = {
        {8000, true}, {192000, true}, {100, false}, {5000000, false}, {2000000000, false}};
    desktop::FfmpegPulseSoundService service;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const fs::path file = library->dir / ("rate" + std::to_string(c.rate) + ".wav");
        std::ofstream(file, std::ios::binary) << wav(c.rate, 4000);
        Probe probe(service);
        EXPECT_EQ(probe.load(file), c.loads);
        EXPECT_EQ(probe.loads, 1);
    }
}

TEST_F(FfmpegPulseSoundServiceTest, ALaterLoadReplacesOneOnItsWay) {
    desktop::FfmpegPulseSoundService service;
    auto sound = service.createSound();
    std::vector<std::string> answers;
    sound->load(library->tone.string(), [&](bool ok) { answers.push_back(ok ? "tone" : "!tone"); });
    sound->load(library->shortTone.string(),
                [&](bool ok) { answers.push_back(ok ? "short" : "!short"); });
    ASSERT_TRUE(spin([&] { return !answers.empty(); }, 10000));
    spinFor(100);
    EXPECT_EQ(answers, std::vector<std::string>{"short"});
    EXPECT_NEAR(sound->lengthMs(), 400, 2);
}

TEST_F(FfmpegPulseSoundServiceTest, EveryWayOfDecodingAnswersLater) {
    using Decoding = desktop::FfmpegPulseSoundService::Decoding;
    for (Decoding decoding : {Decoding::BySize, Decoding::OnWorker, Decoding::Inline}) {
        SCOPED_TRACE(static_cast<int>(decoding));
        desktop::FfmpegPulseSoundService service(decoding);
        Probe probe(service);  // Probe::load checks that the answer comes after the call
        ASSERT_TRUE(probe.load(library->tone));
        EXPECT_NEAR(probe.sound->lengthMs(), 1500, 2);
        Probe missing(service);
        EXPECT_FALSE(missing.load(library->dir / "missing.mp3"));
    }
}

// A sound let go while its file is decoded never answers, however it is decoded; one loading
// beside it, asked after it, answers as usual, so the first one's answer was due by then.
TEST_F(FfmpegPulseSoundServiceTest, ASoundGoneWhileItLoadsNeverAnswers) {
    using Decoding = desktop::FfmpegPulseSoundService::Decoding;
    for (Decoding decoding : {Decoding::BySize, Decoding::OnWorker, Decoding::Inline}) {
        SCOPED_TRACE(static_cast<int>(decoding));
        desktop::FfmpegPulseSoundService service(decoding);
        int goneAnswers = 0;
        auto gone = service.createSound();
        gone->load(library->tone.string(), [&](bool) { ++goneAnswers; });
        Probe witness(service);
        witness.sound->load(library->tone.string(), [&](bool) { ++witness.loads; });
        gone.reset();
        ASSERT_TRUE(spin([&] { return witness.loads > 0; }, 10000));
        spinFor(100);
        EXPECT_EQ(goneAnswers, 0);
    }
}

// Plays against the real audio server (PulseAudio's null sink in ./test) and checks the moments
// on the output's clock, as written to the sound log.
class FfmpegPulseSoundServicePlayTest : public FfmpegPulseSoundServiceTest {
protected:
    void SetUp() override {
        FfmpegPulseSoundServiceTest::SetUp();
        logFile = library->dir / ("sound-" + std::to_string(++counter) + ".log");
        setenv("CE_SOUND_LOG", logFile.c_str(), 1);
        service = std::make_unique<desktop::FfmpegPulseSoundService>();
        unsetenv("CE_SOUND_LOG");
    }
    void TearDown() override { service.reset(); }

    struct LogLine {
        std::string what;
        double atMs;
        std::string path;
    };
    std::vector<LogLine> readLog() const {
        std::vector<LogLine> lines;
        std::ifstream in(logFile);
        std::string what, path;
        double at = 0;
        while (in >> what >> at >> path) {
            lines.push_back({what, at, path});
        }
        return lines;
    }

    static inline int counter = 0;
    fs::path logFile;
    std::unique_ptr<desktop::FfmpegPulseSoundService> service;
};

TEST_F(FfmpegPulseSoundServicePlayTest, PlaysToTheEndOnTheOutputClock) {
    REQUIRE_AUDIO_SERVER();
    Probe probe(*service);
    ASSERT_TRUE(probe.load(library->tone));
    const double playedAt = nowMs();
    probe.sound->play(0);
    EXPECT_TRUE(probe.sound->playing());
    EXPECT_FALSE(service->silent()) << "no audio output although a server is set";
    EXPECT_EQ(probe.ends, 0);

    // The position follows the clock of the output: from 0, never back, at the real rate.
    std::vector<std::pair<double, double>> samples;  // (wall ms, position ms)
    spin(
        [&] {
            if (probe.ends == 0) {
                samples.emplace_back(nowMs(), probe.sound->positionMs());
            }
            return probe.ends > 0;
        },
        5000);
    ASSERT_EQ(probe.ends, 1);
    EXPECT_FALSE(probe.sound->playing());
    EXPECT_DOUBLE_EQ(probe.sound->positionMs(), probe.sound->lengthMs());
    ASSERT_GT(samples.size(), 20u);
    for (std::size_t i = 1; i < samples.size(); ++i) {
        ASSERT_GE(samples[i].second, samples[i - 1].second) << "the position went back";
    }
    EXPECT_LT(samples.front().second, 30);
    EXPECT_LE(samples.back().second, 1500);
    // The end came when the last sample had been heard: the sound's length after its start.
    spinFor(300);
    EXPECT_EQ(probe.ends, 1) << "more than one end notice";
    auto log = readLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].what, "start");
    EXPECT_EQ(log[1].what, "end");
    EXPECT_EQ(log[0].path, library->tone.string());
    EXPECT_NEAR(log[1].atMs - log[0].atMs, 1500, 15);
    EXPECT_GE(log[0].atMs, playedAt);
    EXPECT_LT(log[0].atMs - playedAt, 250) << "the sound started late";
    EXPECT_NEAR(probe.endedAt, log[1].atMs, 25) << "the end notice came late";

    // In between, the position is the time since the sound was heard to start, within a few
    // milliseconds (a busy machine may make the sound stumble now and then; a wrong rate, a
    // stale clock or a clock that leaps ahead put many samples far off).
    std::vector<double> errors;
    for (const auto& [wall, position] : samples) {
        if (wall > log[0].atMs + 50 && wall < log[1].atMs - 50) {
            errors.push_back(std::abs(position - (wall - log[0].atMs)));
        }
    }
    ASSERT_GT(errors.size(), 20u);
    std::sort(errors.begin(), errors.end());
    EXPECT_LT(errors[errors.size() / 2], 10) << "median error of the position";
    EXPECT_LT(errors[errors.size() * 9 / 10], 30) << "90th percentile error of the position";
}

// A repeating line, ended thirty times with lengths a tenth of a tick apart: on the sink's clock
// each is heard for its length, and its end is told once its last sample has been played (not
// over 1 ms before, by the sink's clock), for nearly all within 2 ms (on the tick aimed at it; a
// tick every 10 ms, not aimed, tells them 5 ms late on average). Normally every one is within 0.2
// ms of both.
TEST_F(FfmpegPulseSoundServicePlayTest, EachEndIsToldAsSoonAsItsLastSampleIsPlayed) {
    REQUIRE_AUDIO_SERVER();
    Probe probe(*service);
    ASSERT_TRUE(probe.load(library->tone));
    constexpr int kPlays = 30;
    auto startOf = [](std::size_t play) { return 1400 - static_cast<double>(play % 10) * 1.1; };
    std::vector<double> toldAt;
    probe.sound->setOnEnd([&] {
        toldAt.push_back(nowMs());
        if (toldAt.size() < kPlays) {
            probe.sound->play(startOf(toldAt.size()));
        }
    });
    probe.sound->play(startOf(0));
    ASSERT_TRUE(spin([&] { return toldAt.size() == kPlays; }, 30000));
    std::vector<double> startedAt, endedAt;  // as the log has them, on the sink's clock
    for (const auto& l : readLog()) {
        (l.what == "start" ? startedAt : endedAt).push_back(l.atMs);
    }
    ASSERT_EQ(startedAt.size(), kPlays);
    ASSERT_EQ(endedAt.size(), kPlays);
    int early = 0, late = 0, offLength = 0;
    for (std::size_t i = 0; i < kPlays; ++i) {
        // The sink's clock is read by a timing update: under load it may be a little ahead of
        // what was played; an end told early for want of slack is several ms early.
        early += toldAt[i] + 1 < endedAt[i];
        late += toldAt[i] > endedAt[i] + 2;
        const double length = probe.sound->lengthMs() - startOf(i);
        offLength += std::abs(endedAt[i] - startedAt[i] - length) > 2;
    }
    EXPECT_LE(early, kPlays / 10) << "ends told over 1 ms before the sink played the last sample";
    EXPECT_LE(late, kPlays / 3) << "ends told over 2 ms after the last sample was played";
    EXPECT_LE(offLength, kPlays / 3) << "sounds heard over 2 ms longer or shorter than they are";
}

TEST_F(FfmpegPulseSoundServicePlayTest, PlaysFromAStartPosition) {
    REQUIRE_AUDIO_SERVER();
    Probe probe(*service);
    ASSERT_TRUE(probe.load(library->tone));
    probe.sound->play(1100);
    EXPECT_GE(probe.sound->positionMs(), 1100);
    ASSERT_TRUE(spin([&] { return probe.ends > 0; }, 3000));
    auto log = readLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NEAR(log[1].atMs - log[0].atMs, 400, 15);

    // Past the end: it ends at once, but still later than the call.
    probe.sound->play(5000);
    EXPECT_EQ(probe.ends, 1);
    EXPECT_DOUBLE_EQ(probe.sound->positionMs(), 1500);
    ASSERT_TRUE(spin([&] { return probe.ends == 2; }, 2000));
}

TEST_F(FfmpegPulseSoundServicePlayTest, StopSilencesWithoutAnEndNotice) {
    REQUIRE_AUDIO_SERVER();
    Probe probe(*service);
    ASSERT_TRUE(probe.load(library->tone));
    probe.sound->play(0);
    spinFor(500);
    probe.sound->stop();
    EXPECT_FALSE(probe.sound->playing());
    const double stoppedAt = probe.sound->positionMs();
    EXPECT_GT(stoppedAt, 200);
    EXPECT_LT(stoppedAt, 600);
    spinFor(1300);
    EXPECT_EQ(probe.ends, 0);
    EXPECT_EQ(probe.sound->positionMs(), stoppedAt);
    probe.sound->stop();  // twice is fine

    // It plays again, from where it is asked to, and this time to its end.
    probe.sound->play(stoppedAt);
    ASSERT_TRUE(spin([&] { return probe.ends == 1; }, 3000));
    auto log = readLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].what, "start");
    EXPECT_EQ(log[1].what, "stop");
    EXPECT_EQ(log[2].what, "start");
    EXPECT_EQ(log[3].what, "end");
    EXPECT_NEAR(log[3].atMs - log[2].atMs, 1500 - stoppedAt, 15);
}

TEST_F(FfmpegPulseSoundServicePlayTest, SoundsFollowOneAnotherAndOverlap) {
    REQUIRE_AUDIO_SERVER();
    Probe first(*service);
    Probe second(*service);
    ASSERT_TRUE(first.load(library->shortTone));
    ASSERT_TRUE(second.load(library->line));

    // Replayed from its own end notice, the way a repeating line does, three times.
    int replays = 0;
    first.sound->setOnEnd([&] {
        ++first.ends;
        if (++replays < 3) {
            first.sound->play(0);
        }
    });
    first.sound->play(0);
    spinFor(100);
    second.sound->play(0);  // mixed in while the first plays
    ASSERT_TRUE(spin([&] { return first.ends == 3 && second.ends == 1; }, 10000));
    spinFor(200);
    EXPECT_EQ(first.ends, 3);
    EXPECT_EQ(second.ends, 1);

    double firstHeard = 0;
    double startAt = 0;
    for (const auto& l : readLog()) {
        if (l.path != library->shortTone.string()) {
            continue;
        }
        if (l.what == "start") {
            startAt = l.atMs;
        } else if (l.what == "end") {
            firstHeard += l.atMs - startAt;
        }
    }
    EXPECT_NEAR(firstHeard, 3 * 400, 30);
}

TEST_F(FfmpegPulseSoundServicePlayTest, ASoundGoneOrReloadedWhilePlayingSaysNothing) {
    REQUIRE_AUDIO_SERVER();
    auto doomed = std::make_unique<Probe>(*service);
    int doomedEnds = 0;
    doomed->sound->setOnEnd([&] { ++doomedEnds; });
    ASSERT_TRUE(doomed->load(library->shortTone));
    doomed->sound->play(0);

    Probe reloaded(*service);
    ASSERT_TRUE(reloaded.load(library->shortTone));
    reloaded.sound->play(0);
    spinFor(100);
    doomed.reset();
    ASSERT_TRUE(reloaded.load(library->tone));
    EXPECT_FALSE(reloaded.sound->playing());
    spinFor(600);
    EXPECT_EQ(doomedEnds, 0);
    EXPECT_EQ(reloaded.ends, 0);
    reloaded.sound->play(1300);
    ASSERT_TRUE(spin([&] { return reloaded.ends == 1; }, 2000));
}

// At the application's quit the output lets its stream and connection go while everything still
// stands, and tearing it down later (after exec() has returned, once other objects are gone)
// runs nothing queued for them.
TEST_F(FfmpegPulseSoundServicePlayTest, QuittingLetsTheSinkGoBeforeTheTeardown) {
    REQUIRE_AUDIO_SERVER();
    Probe probe(*service);
    ASSERT_TRUE(probe.load(library->tone));
    probe.sound->play(0);
    EXPECT_FALSE(service->silent());
    QTimer::singleShot(300, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_TRUE(service->silent()) << "the sink outlived the quit";
    EXPECT_TRUE(probe.sound->playing()) << "the sound goes on, silently";

    bool ran = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
    probe.sound.reset();
    service.reset();
    EXPECT_FALSE(ran) << "tearing the output down turned the event loop";
    spin([&] { return ran; }, 1000);
}

// Cases run in a child process of their own, with no audio server or a private one: a private
// server hears no other test's sounds, and may be killed or stopped.
class FfmpegPulseSoundServiceProcessTest : public FfmpegPulseSoundServiceTest {};

// Without an audio server, sounds load and play silently, on time.

void playSilentlyOnTime() {
    desktop::FfmpegPulseSoundService service;
    Probe probe(service);
    ASSERT_TRUE(probe.load(library->tone));
    EXPECT_NEAR(probe.sound->lengthMs(), 1500, 2);
    const double playedAt = nowMs();
    probe.sound->play(0);
    EXPECT_TRUE(probe.sound->playing());
    // A refusal over TCP may still be on its way: the sound waits for it a moment at most.
    EXPECT_TRUE(spin([&] { return service.silent(); }, desktop::AudioOutput::kWaitMs + 100));
    spinFor(700);
    EXPECT_NEAR(probe.sound->positionMs(), nowMs() - playedAt, 40);
    ASSERT_TRUE(spin([&] { return probe.ends > 0; }, 5000)) << "the silent sound never ended";
    EXPECT_NEAR(probe.endedAt - playedAt, 1500, 60);
    // Stop and play again work the same.
    probe.sound->play(0);
    spinFor(200);
    probe.sound->stop();
    spinFor(1500);
    EXPECT_EQ(probe.ends, 1);
    probe.sound->play(1200);
    ASSERT_TRUE(spin([&] { return probe.ends == 2; }, 3000));
}

// The audio server dies while a sound plays: the sound still ends on time, and the next one
// plays silently.
void surviveTheServerDying() {
    const char* pid = std::getenv("CE_SOUND_SERVER_PID");
    ASSERT_NE(pid, nullptr);
    desktop::FfmpegPulseSoundService service;
    Probe probe(service);
    ASSERT_TRUE(probe.load(library->tone));
    const double playedAt = nowMs();
    probe.sound->play(0);
    EXPECT_FALSE(service.silent());
    spinFor(500);
    kill(std::atoi(pid), SIGKILL);
    ASSERT_TRUE(spin([&] { return probe.ends > 0; }, 5000)) << "the sound never ended";
    EXPECT_TRUE(service.silent());
    EXPECT_NEAR(probe.endedAt - playedAt, 1500, 250);
    probe.sound->play(1000);
    ASSERT_TRUE(spin([&] { return probe.ends == 2; }, 3000));
}

// The audio server stops answering while a sound plays (SIGSTOP: its socket still accepts):
// the sound still ends on time, later sounds neither wait for the server nor go unheard for good
// (once it answers again, they play on a new sink).
void surviveTheServerStopping() {
    const char* pidText = std::getenv("CE_SOUND_SERVER_PID");
    ASSERT_NE(pidText, nullptr);
    const pid_t pid = std::atoi(pidText);
    struct Resume {
        pid_t pid;
        ~Resume() { kill(pid, SIGCONT); }
    } resume{pid};
    desktop::FfmpegPulseSoundService service;
    Probe probe(service);
    ASSERT_TRUE(probe.load(library->tone));
    const double playedAt = nowMs();
    probe.sound->play(0);
    EXPECT_FALSE(service.silent());
    spinFor(300);
    kill(pid, SIGSTOP);
    ASSERT_TRUE(spin([&] { return probe.ends > 0; }, 5000)) << "the sound never ended";
    EXPECT_TRUE(service.silent());
    EXPECT_NEAR(probe.endedAt - playedAt, 1500, 250);
    for (int i = 2; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const double before = nowMs();
        probe.sound->play(1000);
        EXPECT_LT(nowMs() - before, 50) << "play() waited for the stopped server";
        EXPECT_TRUE(service.silent());
        ASSERT_TRUE(spin([&] { return probe.ends == i; }, 3000));
        EXPECT_NEAR(probe.endedAt - before, 500, 60);
    }
    kill(pid, SIGCONT);
    // The first play after it answers again asks it once more; one a little later has a sink.
    ASSERT_TRUE(spin(
        [&] {
            if (!probe.sound->playing()) {
                probe.sound->play(1400);
            }
            return !service.silent();
        },
        5000))
        << "no sink once the server answered again";
    const int ends = probe.ends;
    ASSERT_TRUE(spin([&] { return probe.ends > ends; }, 3000));
}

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
                QStringList{QStringLiteral("--gtest_filter=FfmpegPulseSoundServiceProcessTest.") +
                            QString::fromLatin1(test)});
    Child result;
    result.finished = child.waitForFinished(60000);
    if (!result.finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    result.exitCode = child.exitCode();
    result.output = child.readAll().toStdString();
    return result;
}

// Runs `test` in a child with a private audio server, started by scripts/pulse and stopped after.
void runWithOwnServer(const char* test) {
    const char* source = std::getenv("CE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const fs::path prefix = library->dir / ("pulse-" + std::string(test));
    const std::string script = (fs::path(source) / "scripts" / "pulse").string();
    const std::string envPrefix = "PULSE_PREFIX=" + quoted(prefix.string()) + " ";
    bool ok = false;
    const std::string exports = run(envPrefix + quoted(script) + " start", &ok);
    ASSERT_TRUE(ok) << exports;
    std::ifstream pidFile(prefix / "pulseaudio.pid");
    std::string pid;
    pidFile >> pid;
    std::string server;
    std::istringstream lines(exports);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("export PULSE_SERVER=", 0) == 0) {
            server = line.substr(std::string("export PULSE_SERVER=").size());
        }
    }
    ASSERT_FALSE(server.empty()) << exports;
    ASSERT_FALSE(pid.empty());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CE_SOUND_CHILD", "1");
    env.insert("PULSE_SERVER", QString::fromStdString(server));
    env.insert("CE_SOUND_SERVER_PID", QString::fromStdString(pid));
    env.insert("CE_SOUND_LOG", QString::fromStdString((prefix / "sound.log").string()));
    Child child = runChild(test, env);
    run(envPrefix + quoted(script) + " stop 2>&1");
    ASSERT_TRUE(child.finished) << "hung:\n" << child.output;
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

TEST_F(FfmpegPulseSoundServiceProcessTest, SoundsPlaySilentlyOnTimeWithoutAServer) {
    if (std::getenv("CE_SOUND_CHILD")) {
        playSilentlyOnTime();
        return;
    }
    struct Case {
        const char* name;
        const char* server;
    };
    const std::vector<Case> cases = {
        {"a socket nobody listens on", "unix:/nonexistent/ce-sound/native"},
        {"a refused TCP port", "tcp:127.0.0.1:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CE_SOUND_CHILD", "1");
        env.insert("PULSE_SERVER", c.server);
        Child child = runChild("SoundsPlaySilentlyOnTimeWithoutAServer", env);
        ASSERT_TRUE(child.finished) << "hung:\n" << child.output;
        EXPECT_EQ(child.exitCode, 0) << child.output;
        EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
    }
}

TEST_F(FfmpegPulseSoundServiceProcessTest, ASoundOutlivesItsServer) {
    if (std::getenv("CE_SOUND_CHILD")) {
        surviveTheServerDying();
        return;
    }
    REQUIRE_AUDIO_SERVER();
    runWithOwnServer("ASoundOutlivesItsServer");
}

TEST_F(FfmpegPulseSoundServiceProcessTest, ASoundOutlivesAStoppedServer) {
    if (std::getenv("CE_SOUND_CHILD")) {
        surviveTheServerStopping();
        return;
    }
    REQUIRE_AUDIO_SERVER();
    runWithOwnServer("ASoundOutlivesAStoppedServer");
}

// The moments on the output's clock are when the sink really played the sound: the tone is
// found in the sink's monitor (the microphone of the tests), recorded as it comes.
void momentsAreWhenTheSinkPlayedThem() {
    const char* log = std::getenv("CE_SOUND_LOG");
    ASSERT_NE(log, nullptr);
    desktop::FfmpegPulseSoundService service;
    Probe probe(service);
    ASSERT_TRUE(probe.load(library->tone));
    MonitorRecorder monitor;
    ASSERT_TRUE(monitor.start());
    spinFor(300);  // the recording runs
    probe.sound->play(0);
    ASSERT_TRUE(spin([&] { return probe.ends > 0; }, 5000));
    spinFor(300);
    const auto heard = monitor.stop();
    ASSERT_GE(heard.onsetMs, 0) << "the monitor never heard the tone";
    std::ifstream in(log);
    std::string what, path;
    double startAt = -1, endAt = -1, at = 0;
    while (in >> what >> at >> path) {
        (what == "start" ? startAt : endAt) = at;
    }
    // The monitor gets each frame as the sink renders it, up to the sink's latency (some
    // milliseconds here) before it counts as played.
    EXPECT_NEAR(startAt - heard.onsetMs, 5, 20) << "start";
    EXPECT_NEAR(endAt - heard.offsetMs, 5, 20) << "end";
    EXPECT_NEAR(heard.offsetMs - heard.onsetMs, 1500, 10);
}

TEST_F(FfmpegPulseSoundServiceProcessTest, MomentsAreWhenTheSinkPlayedThem) {
    if (std::getenv("CE_SOUND_CHILD")) {
        momentsAreWhenTheSinkPlayedThem();
        return;
    }
    REQUIRE_AUDIO_SERVER();
    runWithOwnServer("MomentsAreWhenTheSinkPlayedThem");
}

// A generated sound's played time is where the sink is: a tone that starts 400 ms into the sound
// reaches the sink's monitor when the sound has played 400 ms.
void playedTimeIsWhereTheSinkIs() {
    desktop::FfmpegPulseSoundService service;
    desktop::PulseSampleOutput output(service.output());
    MonitorRecorder monitor;
    ASSERT_TRUE(monitor.start());
    spinFor(300);  // the recording runs
    constexpr std::size_t kQuiet = 44100 * 4 / 10;
    std::size_t given = 0;
    const auto voice = output.start(
        [&given](float* out, std::size_t frames) {
            for (std::size_t k = 0; k < frames; ++k, ++given) {
                const double t = static_cast<double>(given) / 44100;
                const float v =
                    given < kQuiet ? 0.0f : static_cast<float>(0.5 * std::sin(6000 * t));
                out[2 * k] = out[2 * k + 1] = v;
            }
            return frames;
        },
        nullptr);
    ASSERT_NE(voice, 0u);
    std::vector<std::pair<double, double>> readings;  // steady clock, played
    QTimer look;
    QObject::connect(&look, &QTimer::timeout,
                     [&] { readings.emplace_back(nowMs(), output.playedMs(voice)); });
    look.start(1);
    spinFor(1000);
    look.stop();
    output.stop(voice);
    spinFor(100);
    const auto heard = monitor.stop();
    ASSERT_GE(heard.onsetMs, 0) << "the monitor never heard the tone";
    ASSERT_FALSE(readings.empty());
    for (std::size_t i = 1; i < readings.size(); ++i) {
        ASSERT_GE(readings[i].second, readings[i - 1].second) << "the played time goes back";
    }
    const auto at = std::min_element(readings.begin(), readings.end(), [&](auto& a, auto& b) {
        return std::abs(a.first - heard.onsetMs) < std::abs(b.first - heard.onsetMs);
    });
    // The monitor gets each frame as the sink renders it, a few milliseconds before it counts as
    // played.
    EXPECT_NEAR(at->second, 400, 25) << "played when the tone reached the monitor";
}

TEST_F(FfmpegPulseSoundServiceProcessTest, AGeneratedSoundsPlayedTimeIsWhereTheSinkIs) {
    if (std::getenv("CE_SOUND_CHILD")) {
        playedTimeIsWhereTheSinkIs();
        return;
    }
    REQUIRE_AUDIO_SERVER();
    runWithOwnServer("AGeneratedSoundsPlayedTimeIsWhereTheSinkIs");
}

}  // namespace
