/*
 * Runs the RTMP client against a real nginx and checks what it reports: status codes, metadata,
 * pictures, sound and playing time. The suite first has the ffmpeg program make small FLV files,
 * some of them damaged on purpose, and starts one server that the tests share. Each test then gets
 * a new stream whose callbacks append to lists in the fixture, and it waits with a time limit
 * until those lists or the stream's clock show what it expects. A test that stops or restarts a
 * server brings its own, so the shared one keeps running for the others.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "GuiTestApp.h"
#include "LoopbackServer.h"
#include "desktop/video/FfmpegRtmpService.h"

extern "C" {
#include <libavutil/log.h>
}

namespace fs = std::filesystem;

namespace {

// A private nginx with its RTMP module, serving FLV files made for the test; on [::1] as well
// when given a port there.
class MediaServer {
public:
    // The ports are picked once, here, so a stop followed by a start comes back under the same
    // url(). The test of a connection dropped during a pause depends on that.
    MediaServer(const fs::path& root, const fs::path& www, int ipv6Port = 0)
        : prefix_(root),
          www_(www),
          port_(unusedLoopbackPort()),
          rtmpPort_(unusedLoopbackPort()),
          ipv6Port_(ipv6Port) {}
    // Stopping again after a test has already called stop() does no harm here, since the result is
    // ignored.
    ~MediaServer() { stop(); }
    bool start() {
        return run("start --port " + std::to_string(port_) + " --rtmp-port " +
                   std::to_string(rtmpPort_) +
                   (ipv6Port_ != 0 ? " --rtmp-ipv6-port " + std::to_string(ipv6Port_) : ""));
    }
    void stop() { run("stop"); }
    std::string url() const {
        return "rtmp://127.0.0.1:" + std::to_string(rtmpPort_) + "/chapter5";
    }

private:
    // The prefix is passed on every call, to stop as well as to start, and each server in these
    // tests has a prefix of its own. The paths stand in single quotes, so they must not contain
    // one.
    bool run(const std::string& args) {
        const std::string command = std::string(SERVERS_SCRIPT) + " " + args + " --www '" +
                                    www_.string() + "' --prefix '" + prefix_.string() +
                                    "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    fs::path prefix_;
    fs::path www_;
    int port_;
    int rtmpPort_;
    int ipv6Port_;
};

// Asks by binding a socket to the loopback address. The port stays 0 from the zeroed structure, so
// the system picks a free one and a busy port can't be mistaken for missing IPv6.
bool hasIpv6Loopback() {
    const int fd = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound =
        fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return bound;
}

// FFmpeg's log as another part of the process may take it: errors counted.
std::atomic<int> ffmpegErrors{0};
// FFmpeg may log from several threads, hence the atomic counter. Its levels get smaller as they
// get more serious, so the comparison takes in fatal and panic messages too.
void countErrors(void*, int level, const char*, va_list) {
    if (level <= AV_LOG_ERROR) {
        ++ffmpegErrors;
    }
}
// The log callback is one setting for the whole process, so it is held for a scope and the default
// put back at its end. A copy would put it back too early, which is why copying is deleted.
struct LogTaken {
    LogTaken() {
        ffmpegErrors = 0;
        av_log_set_callback(countErrors);
    }
    ~LogTaken() { av_log_set_callback(av_log_default_callback); }
    LogTaken(const LogTaken&) = delete;
    LogTaken& operator=(const LogTaken&) = delete;
};

// A moving test picture with a tone: H.264 and AAC, a keyframe a second, a keyframe index.
bool makeVideo(const fs::path& file, int seconds, const char* size) {
    // 25 pictures a second with a keyframe interval of 25 give the keyframe each second that the
    // seek tests count on. The option -nostdin keeps ffmpeg from reading the terminal of the test
    // run.
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + std::string(size) +
        ":rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t " + std::to_string(seconds) +
        " -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -b:a 48k "
        "-flvflags add_keyframe_index '" +
        file.string() + "'";
    return std::system(command.c_str()) == 0;
}

// Stream buffer iterators take the bytes as they are, whitespace included. A file that can't be
// opened gives an empty string.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is closed at the end of the statement, so the whole file is written out
// before the next step uses it.
void writeAll(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// The video as a hostile or broken server would have it: cut at 40 %; only the first tag (the
// metadata) and then random bytes; its metadata's duration (the number after the key) replaced.
void makeHostileVideos(const fs::path& from, const fs::path& dir) {
    const std::string bytes = readAll(from);
    writeAll(dir / "cut.flv", bytes.substr(0, bytes.size() * 4 / 10));
    // The header (9 bytes), the first previous-tag size (4), the tag's header (11, its size in
    // bytes 1 to 3), its data and its own size (4).
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // The tag header starts at byte 13 with its type, so its size is in bytes 14 to 16, highest
    // first. Bytes 0, 1 and 44 would mean 300, and the part kept below would be 13 + 11 + 300 + 4
    // = 328 bytes.
    const std::size_t metaSize = (byteAt(14) << 16) | (byteAt(15) << 8) | byteAt(16);
    std::string garbage = bytes.substr(0, 13 + 11 + metaSize + 4);
    // A fixed seed makes the same garbage on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 8192; ++i) {
        garbage.push_back(static_cast<char>(random()));
    }
    writeAll(dir / "garbage.flv", garbage);
    // Skips the 8 letters of the key and the one byte that marks the value as a number, which
    // leaves the first of the number's 8 bytes. The key has to be in the metadata.
    const std::size_t at = bytes.find("duration") + 8 + 1;
    for (const auto& [name, value] :
         {std::pair{"huge.flv", 1e300}, std::pair{"nan.flv", std::nan("")},
          std::pair{"negative.flv", -100.0}}) {
        // Each variant starts from the untouched bytes and keeps their length, so the position
        // found above fits all three.
        std::string odd = bytes;
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, 8);
        for (int i = 0; i < 8; ++i) {
            // FLV metadata stores numbers with the highest byte first. For -100.0 the bits are
            // C059 followed by zeros, so the first round writes C0 (shift 56) and the second 59
            // (shift 48).
            odd[at + i] = static_cast<char>(bits >> (56 - 8 * i));
        }
        writeAll(dir / name, odd);
    }
}

// Pictures only: `first` (a moving test picture) then `second` (red), each one second of H.264,
// the second part with its own sizes in the stream as a server may send it.
bool makeSizeChange(const fs::path& file, const char* first, const char* second) {
    const std::string dir = file.parent_path().string();
    // The command is cut after its first 25 characters, which are "ffmpeg -nostdin -v error " with
    // the last space, so that the input options can go in between. Changing that beginning means
    // changing the 25 below as well.
    const std::string encode =
        "ffmpeg -nostdin -v error -y -t 1 -c:v libx264 -preset ultrafast "
        "-g 25 -pix_fmt yuv420p -f h264 ";
    // Joining the two raw H.264 streams and copying them without encoding again keeps each part's
    // own size headers. Raw H.264 has no times, so -framerate supplies them. The file's path must
    // be absolute because the command changes directory first, and the fixed names of the parts
    // rule out two calls at once in one directory.
    const std::string command =
        "cd '" + dir + "' && " + encode.substr(0, 25) + "-f lavfi -i testsrc=size=" + first +
        ":rate=25 " + encode.substr(25) + "one.h264 && " + encode.substr(0, 25) +
        "-f lavfi -i color=c=red:size=" + second + ":rate=25 " + encode.substr(25) +
        "two.h264 && cat one.h264 two.h264 > both.h264 && ffmpeg -nostdin -v error -y "
        "-framerate 25 -i both.h264 -c copy -flvflags add_keyframe_index '" +
        file.string() + "' && rm one.h264 two.h264 both.h264";
    return std::system(command.c_str()) == 0;
}

fs::path root;
std::unique_ptr<MediaServer> server;

}  // namespace

// The fixture shares one server and one set of videos among all tests, and gives each test its own
// service, stream and lists of what was reported.
class RtmpStream : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        guiApp();
        // The process id keeps test runs going on at the same time out of each other's files.
        root = fs::temp_directory_path() / ("rtmp-test-" + std::to_string(getpid()));
        const fs::path videos = root / "www" / "rtmp" / "chapter5";
        fs::create_directories(videos);
        ASSERT_TRUE(makeVideo(videos / "a.flv", 4, "320x240"));
        ASSERT_TRUE(makeVideo(videos / "long.flv", 12, "160x96"));
        // Works from long.flv, so that file must have been made before.
        makeHostileVideos(videos / "long.flv", videos);
        ASSERT_TRUE(makeVideo(videos / "wide.flv", 1, "4112x16"));
        ASSERT_TRUE(makeSizeChange(videos / "change.flv", "160x96", "320x240"));
        ASSERT_TRUE(makeSizeChange(videos / "grows.flv", "160x96", "4200x4200"));
        server = std::make_unique<MediaServer>(root / "server", root / "www");
        ASSERT_TRUE(server->start());
    }
    static void TearDownTestSuite() {
        // The server is stopped before its directory is removed. It may be null if the setup
        // failed early, and reset() allows for that.
        server.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void SetUp() override { restart(); }
    // A new stream, nothing heard yet.
    void restart() {
        codes.clear();
        meta.clear();
        frames.clear();
        stream = service.createStream();
        // The callbacks write to the fixture's lists without a lock, so they have to run on the
        // thread that reads them.
        stream->setOnStatus([this](const std::string& code) { codes.push_back(code); });
        stream->setOnMetaData([this](const std::map<std::string, double>& m) { meta = m; });
        stream->setOnFrame([this](std::shared_ptr<const device::VideoFrame> f) {
            frames.push_back(std::move(f));
        });
    }
    // Searches all codes since the last clear, not just new ones. A test that waits for the same
    // code a second time must clear the list first, or the old entry satisfies it at once.
    bool heard(const std::string& code, int ms = 5000) {
        return spin([&] { return std::find(codes.begin(), codes.end(), code) != codes.end(); }, ms);
    }
    // The default address is worked out at each call, so the shared server must exist by then. A
    // failed assertion here leaves only this helper; the calling test carries on to its own
    // checks.
    void play(const std::string& name, const std::string& url = server->url()) {
        stream->connect(url);
        ASSERT_TRUE(heard("NetConnection.Connect.Success"));
        stream->play(name);
        ASSERT_TRUE(heard("NetStream.Play.Start"));
    }

    // Declared before the stream and therefore destroyed after it.
    desktop::FfmpegRtmpService service;
    std::unique_ptr<device::RtmpStream> stream;
    std::vector<std::string> codes;
    std::map<std::string, double> meta;
    std::vector<std::shared_ptr<const device::VideoFrame>> frames;
};

TEST_F(RtmpStream, PlaysWithMetadataAndPicturesOfTheStreamsSizeInRealTime) {
    play("a.flv");
    ASSERT_TRUE(spin([&] { return !meta.empty(); }));
    // Reading a missing key from the map adds it as 0, so absent metadata fails these checks
    // instead of crashing.
    EXPECT_NEAR(meta["duration"], 4, 0.1);
    EXPECT_EQ(meta["width"], 320);
    EXPECT_EQ(meta["height"], 240);
    ASSERT_TRUE(spin([&] { return !frames.empty(); }));
    EXPECT_EQ(frames.front()->width, 320);
    EXPECT_EQ(frames.front()->height, 240);
    EXPECT_EQ(frames.front()->rgba.size(), 320u * 240u * 4u);
    const double start = stream->time();
    // A condition that is never true simply lets the given time pass.
    spin([] { return false; }, 1000);
    const double played = stream->time() - start;
    EXPECT_GT(played, 0.7);
    EXPECT_LT(played, 1.3);
    // About 25 pictures are due in that second; 15 leaves room for a slow machine.
    EXPECT_GT(frames.size(), 15u);
    EXPECT_NE(frames.front()->rgba, frames.back()->rgba) << "the picture moves";
    // The tone comes out as stereo float at 44.1 kHz, about as much as has been played.
    std::vector<float> sound(44100 * 2 * 4);
    // The count is in stereo pairs, not floats: up to 176400 pairs fill the buffer's 352800
    // floats, and for the same reason the sum below runs to got * 2.
    const std::size_t got = stream->readSound(sound.data(), 44100 * 4);
    EXPECT_GT(got, 44100u * 7 / 10);
    EXPECT_LT(got, 44100u * 3);
    double energy = 0;
    for (std::size_t i = 0; i < got * 2; ++i) {
        energy += sound[i] * sound[i];
    }
    EXPECT_GT(std::sqrt(energy / static_cast<double>(got * 2)), 0.02) << "a tone, not silence";

    // It plays to its end, and then stands there.
    ASSERT_TRUE(heard("NetStream.Play.Stop", 6000));
    EXPECT_NEAR(stream->time(), meta["duration"], 0.05);
    // Sound nobody took is kept for two seconds at most.
    const std::size_t kept = stream->readSound(sound.data(), 44100 * 4);
    EXPECT_LE(kept, 44100u * 2);
    EXPECT_GE(kept, 44100u);
}

TEST_F(RtmpStream, PausesForLongerThanAnyDeadlineResumesAndSeeksAnywhereOnTheServer) {
    play("long.flv");
    ASSERT_TRUE(spin([&] { return stream->time() > 1.5; }));
    stream->pause();
    ASSERT_TRUE(heard("NetStream.Pause.Notify"));
    const double held = stream->time();
    // A learner away from the screen: far longer than a read may wait for the server.
    spin([] { return false; }, 31000);
    EXPECT_NEAR(stream->time(), held, 0.05) << "paused";

    // Resumed where it was shown, as the player does (the server starts over on an unpause).
    codes.clear();
    stream->resume();
    stream->seek(held);
    // The list was cleared before the resume, so this can only be a notice that came after it.
    ASSERT_TRUE(heard("NetStream.Seek.Notify"));
    EXPECT_TRUE(spin([&] { return stream->time() > held + 1; }, 4000)) << "it plays on";
    // A stream that had started over from the beginning would show a time below the held one.
    EXPECT_GE(stream->time(), held);
    EXPECT_LT(stream->time(), held + 3);

    // The seek lands on the first keyframe from the target, and the start is a target too.
    struct Case {
        double target;
        double from, below;
    };
    // With a keyframe each second, a seek to 6 lands on 6 itself. A few pictures later the time is
    // about 6.2, well under the limit of 8.
    for (const Case& c : {Case{6, 6, 8}, Case{0, 0, 1.5}}) {
        codes.clear();
        stream->seek(c.target);
        ASSERT_TRUE(heard("NetStream.Seek.Notify")) << c.target;
        const std::size_t before = frames.size();
        ASSERT_TRUE(spin([&] { return frames.size() > before + 5; })) << c.target;
        EXPECT_GE(stream->time(), c.from) << c.target;
        EXPECT_LT(stream->time(), c.below) << c.target;
    }
    EXPECT_TRUE(std::find(codes.begin(), codes.end(), "NetConnection.Connect.Closed") ==
                codes.end());

    // The video is 12 seconds long, so 500 lies far past its end.
    stream->seek(500);
    ASSERT_TRUE(heard("NetStream.Seek.InvalidTime"));
}

TEST_F(RtmpStream, PicturesAndSoundCarryTheirTimesAndNothingFromBeforeASeekComesAfterIt) {
    play("long.flv");
    EXPECT_TRUE(stream->hasSound());
    ASSERT_TRUE(spin([&] { return frames.size() > 10; }));
    for (std::size_t i = 1; i < frames.size(); ++i) {
        // 25 pictures a second are 0.04 s apart; the tolerance covers FLV times, which are whole
        // milliseconds.
        EXPECT_NEAR(frames[i]->time - frames[i - 1]->time, 0.04, 0.002) << i;
    }
    std::vector<float> sound(44100 * 2);
    double at = -1;
    // 4410 pairs at 44.1 kHz are a tenth of a second, so the next read has to start at this one's
    // time plus 0.1.
    const std::size_t got = stream->readSound(sound.data(), 4410, at);
    ASSERT_EQ(got, 4410u);
    EXPECT_GE(at, 0);
    EXPECT_NEAR(at, frames.front()->time, 0.1) << "the first sound with the first picture";
    double next = -1;
    ASSERT_GT(stream->readSound(sound.data(), 441, next), 0u);
    EXPECT_NEAR(next, at + 0.1, 1e-6) << "the sound's time runs on with it";

    // Pictures and sound decoded meanwhile wait to be handed out when the seek is asked for.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    codes.clear();
    stream->seek(6);
    double late = -1;
    const std::size_t stale = stream->readSound(sound.data(), 44100, late);
    // Straight after the seek there may be no sound yet, and then the time says nothing. If there
    // is some, it must already belong to the target.
    EXPECT_TRUE(stale == 0 || late >= 6 - 0.1) << "sound from " << late;
    // Nothing is waited for between the seek and this clear, so whatever is in the list afterwards
    // was handed out after the seek.
    frames.clear();
    ASSERT_TRUE(heard("NetStream.Seek.Notify"));
    ASSERT_TRUE(spin([&] { return frames.size() > 5; }));
    EXPECT_GE(frames.front()->time, 6 - 0.05) << "a picture from before the seek";
    ASSERT_TRUE(spin([&] { return stream->readSound(sound.data(), 441, late) > 0; }));
    EXPECT_GE(late, 6 - 0.1);
}

TEST_F(RtmpStream, AConnectionTheServerDroppedDuringAPauseComesBackOnResume) {
    MediaServer own(root / "own-server", root / "www");
    ASSERT_TRUE(own.start());
    play("long.flv", own.url());
    ASSERT_TRUE(spin([&] { return stream->time() > 1; }));
    stream->pause();
    ASSERT_TRUE(heard("NetStream.Pause.Notify"));
    const double held = stream->time();
    own.stop();
    // Same object, same port: the address the stream connected to is valid again.
    ASSERT_TRUE(own.start());
    stream->resume();
    stream->seek(held);
    EXPECT_TRUE(heard("NetStream.Seek.Notify"));
    EXPECT_TRUE(spin([&] { return stream->time() > held + 1; }, 5000));
    EXPECT_LT(stream->time(), held + 3);
    EXPECT_TRUE(std::find(codes.begin(), codes.end(), "NetConnection.Connect.Closed") ==
                codes.end());
}

TEST_F(RtmpStream, AStreamCutShortOrGarbledStopsWhereItsDataEndsAndStandsThere) {
    struct Case {
        const char* name;
        double from, below;  // where it stops
    };
    // 40 % of a 12 second file is about 4.8 seconds, hence the range of 3 to 6. The garbage file
    // has no valid picture or sound after its metadata, so its time stays near 0.
    for (const Case& c : {Case{"cut.flv", 3, 6}, Case{"garbage.flv", 0, 0.1}}) {
        restart();
        play(c.name);
        ASSERT_TRUE(heard("NetStream.Play.Stop", 10000)) << c.name;
        const double end = stream->time();
        EXPECT_GE(end, c.from) << c.name;
        EXPECT_LT(end, c.below) << c.name;
        spin([] { return false; }, 1200);
        EXPECT_EQ(stream->time(), end) << c.name;
    }
    // A length that is no number, or none, is not passed on.
    for (const char* name : {"huge.flv", "nan.flv", "negative.flv"}) {
        restart();
        play(name);
        ASSERT_TRUE(spin([&] { return !meta.empty(); })) << name;
        // The other metadata must still arrive when the duration is unusable.
        EXPECT_EQ(meta["width"], 160) << name;
        // Asks with count() first, because reading a missing duration would add a 0 and fail the
        // check.
        if (meta.count("duration") != 0) {
            EXPECT_TRUE(std::isfinite(meta["duration"]) && meta["duration"] > 0) << name;
        }
    }
}

TEST_F(RtmpStream, APictureLargerThanAScreenFailsThePlayAndASizeChangeIsFollowed) {
    // Too wide from the start, or grown past the limit mid-stream.
    for (const char* name : {"wide.flv", "grows.flv"}) {
        restart();
        stream->connect(server->url());
        ASSERT_TRUE(heard("NetConnection.Connect.Success"));
        stream->play(name);
        EXPECT_TRUE(heard("NetStream.Play.Failed", 8000)) << name;
        // Only the small first part of grows.flv may show up; a picture in any refused size would
        // have another width.
        for (const auto& frame : frames) {
            EXPECT_EQ(frame->width, 160) << name;
        }
    }
    // The new size, converted throughout: a red picture of 320 x 240.
    restart();
    play("change.flv");
    ASSERT_TRUE(spin([&] { return !frames.empty() && frames.back()->width == 320; }, 4000));
    // Lets more pictures in, so the one checked is not just the first after the change.
    spin([] { return false; }, 200);
    const auto& last = *frames.back();
    ASSERT_EQ(last.height, 240);
    ASSERT_EQ(last.rgba.size(), 320u * 240u * 4u);
    // The first pixel, the middle one (160 + 120 * 320 = 38560) and the last (76799). A conversion
    // still using the old size would go wrong further into the picture. The limits are loose
    // because video colours don't come back exactly.
    for (const std::size_t pixel :
         {std::size_t{0}, std::size_t{160 + 120 * 320}, std::size_t{320 * 240 - 1}}) {
        EXPECT_GT(last.rgba[pixel * 4], 200) << pixel;
        EXPECT_LT(last.rgba[pixel * 4 + 1], 60) << pixel;
        EXPECT_LT(last.rgba[pixel * 4 + 2], 60) << pixel;
    }
}

TEST_F(RtmpStream, AStreamThatDoesNotExistIsNotFoundWhoeverTakesFfmpegsLog) {
    // Taken after the stream was made; the refusal still comes, and so do FFmpeg's messages.
    const LogTaken taken;
    stream->connect(server->url());
    ASSERT_TRUE(heard("NetConnection.Connect.Success"));
    stream->play("missing.flv");
    ASSERT_TRUE(heard("NetStream.Play.StreamNotFound"));
    EXPECT_TRUE(frames.empty());
    EXPECT_TRUE(meta.empty());
    EXPECT_GT(ffmpegErrors, 0);
}

TEST_F(RtmpStream, AnIpv6LoopbackAddressWithoutAPortPlaysFromTheDefaultPort) {
    if (!hasIpv6Loopback()) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    // Another run of this test may hold [::1]:1935 for a moment.
    MediaServer own(root / "ipv6-server", root / "www", 1935);
    bool started = own.start();
    // Up to 30 more tries, a second apart.
    for (int i = 0; i < 30 && !started; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        started = own.start();
    }
    ASSERT_TRUE(started) << "[::1]:1935 stays taken";
    play("a.flv", "rtmp://[::1]/chapter5");
    ASSERT_TRUE(spin([&] { return !frames.empty(); }));
    EXPECT_EQ(frames.front()->width, 320);
    stream->close();  // before its server, which waits for its players
}

TEST_F(RtmpStream, ANoServerAddressFailsToConnect) {
    // A port where nothing listens, a scheme that isn't RTMP, and an address with no application
    // after the port.
    for (const std::string& url :
         {"rtmp://127.0.0.1:" + std::to_string(unusedLoopbackPort()) + "/chapter5",
          std::string("http://127.0.0.1/chapter5"), std::string("rtmp://127.0.0.1:1935")}) {
        codes.clear();
        stream = service.createStream();
        stream->setOnStatus([this](const std::string& code) { codes.push_back(code); });
        stream->connect(url);
        EXPECT_TRUE(heard("NetConnection.Connect.Failed")) << url;
        // One failure must be reported once, with no other code beside it.
        EXPECT_EQ(codes.size(), 1u) << url;
    }
}

TEST_F(RtmpStream, AServerStoppedMidStreamClosesTheConnection) {
    MediaServer own(root / "own-server", root / "www");
    ASSERT_TRUE(own.start());
    play("long.flv", own.url());
    ASSERT_TRUE(spin([&] { return stream->time() > 0.3; }));
    own.stop();
    EXPECT_TRUE(heard("NetConnection.Connect.Closed", 8000));
}

TEST_F(RtmpStream, ClosingStopsEveryReport) {
    play("long.flv");
    ASSERT_TRUE(spin([&] { return !frames.empty(); }));
    stream->close();
    // Neither list shrinks here, so an equal sum later means that neither has grown.
    const std::size_t seen = frames.size() + codes.size();
    spin([] { return false; }, 300);
    EXPECT_EQ(frames.size() + codes.size(), seen);
}
