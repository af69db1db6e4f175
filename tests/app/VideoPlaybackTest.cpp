#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/views/ThreeStep/IphoneView/CustomItem/Video/VideoPacer.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/Video/VideoPlayback.h"
#include "support/FakeDevice.h"
#include "toolkit/VirtualScheduler.h"

namespace {

constexpr double kFrame = 0.04;  // 25 pictures a second
constexpr std::size_t kRate = 44100;

}  // namespace

// Pictures come ahead of their time, with the sound; the sink pulls the sound as it plays it and
// tells what it has played. Each step of a test is 10 ms of wall time.
class Pacing : public ::testing::Test {
protected:
    tk::VirtualScheduler scheduler;
    FakeDevice device{scheduler};
    std::vector<double> shown;
    VideoPlayback playback{{.frame = [this](std::shared_ptr<const device::VideoFrame> f) {
        shown.push_back(f->time);
    }}};

    // Plays a stream with sound (or without), its first `count` pictures from `from` on
    // decoded and waiting, and its sound from there.
    void open(bool withSound = true, int count = 50, double from = 0) {
        device.rtmp.scriptPlay("v.flv", {"NetStream.Play.Start"});
        playback.play("rtmp://127.0.0.1/chapter5", "v.flv");
        device.rtmp.last()->setHasSound(withSound);
        scheduler.runPending();
        ASSERT_TRUE(playback.playing());
        decode(from, count);
    }
    void decode(double from, int count) {
        auto* s = device.rtmp.last();
        if (s->hasSound()) {
            s->addSound(std::vector<float>(static_cast<std::size_t>(count * kFrame * kRate) * 2),
                        from);
        }
        for (int i = 0; i < count; ++i) {
            s->emitFrame(4, 4, 0x808080ff, from + i * kFrame);
        }
    }
    // 10 ms pass; the sink takes `rate` times that of sound.
    void step(double rate = 1) {
        if (rate > 0) {
            device.sampleOutput.pull(static_cast<std::size_t>(std::lround(rate * kRate / 100)));
        }
        scheduler.advance(10);
    }
    double showing() const { return shown.empty() ? -1 : shown.back(); }
    // The last picture due at stream time t.
    static double dueAt(double t) { return std::floor((t + VideoPacer::kSlack) / kFrame) * kFrame; }
};

TEST_F(Pacing, APictureShowsWhenTheSoundHeardReachesIt) {
    struct Case {
        double rate;          // of the sink's clock against the wall's
        std::size_t latency;  // frames between taking sound and playing it
    };
    for (const Case c : {Case{1, 0}, Case{1, 6615}, Case{1.5, 441}, Case{0.6, 2205}}) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << ", latency " << c.latency);
        shown.clear();
        device.sampleOutput.setLatency(c.latency);
        open();
        ASSERT_EQ(shown, std::vector<double>{0}) << "the first at once";
        double pulled = 0;
        for (int i = 0; i < 100; ++i) {
            step(c.rate);
            pulled += std::lround(c.rate * kRate / 100);
            const double heard = std::max(0.0, pulled - static_cast<double>(c.latency)) / kRate;
            ASSERT_NEAR(showing(), dueAt(std::min(heard, 49 * kFrame)), 1e-9) << "step " << i;
            if (heard < 49 * kFrame) {
                EXPECT_NEAR(playback.time(), showing(), 1e-9) << "the time of what shows";
            }
        }
        for (std::size_t i = 1; i < shown.size(); ++i) {
            ASSERT_GT(shown[i], shown[i - 1]) << "none twice, none backwards";
        }
        playback.close();
    }
}

TEST_F(Pacing, SoundThatStandsStillHoldsThePictureAWhileThenTheWallClockGoesOn) {
    open();
    for (int i = 0; i < 30; ++i) {
        step();
    }
    const double heard = 0.3;
    EXPECT_NEAR(showing(), dueAt(heard), 1e-9);
    // The sink stops taking sound (a server that hangs, a sound track shorter than the video).
    for (int i = 0; i < 20; ++i) {
        step(0);
    }
    EXPECT_NEAR(showing(), dueAt(heard), 1e-9) << "200 ms: held";
    for (int i = 0; i < 40; ++i) {
        step(0);
    }
    const double wall = (600 - VideoPacer::kStallMs) / 1000;
    EXPECT_NEAR(showing(), dueAt(heard + wall), kFrame + 1e-9) << "on from where it stood";
    // The sound moves again, from where it stood: the picture waits for it.
    const double held = showing();
    for (int i = 0; i < 10; ++i) {
        step();
    }
    EXPECT_NEAR(showing(), held, 1e-9);
    for (int i = 0; i < 30; ++i) {
        step();
    }
    EXPECT_NEAR(showing(), dueAt(heard + 0.4), 1e-9);
}

TEST_F(Pacing, WithoutSoundThePicturesFollowTheWallClock) {
    struct Case {
        const char* what;
        bool withSound;
        bool clockless;
        double waitMs;  // before the wall clock goes on
    };
    for (const Case c :
         {Case{"no sound in the stream", false, false, 0}, Case{"no sound output", true, false, -1},
          Case{"sound never heard", true, true, VideoPacer::kSoundWaitMs}}) {
        SCOPED_TRACE(c.what);
        shown.clear();
        device.sampleOutput.setFailStart(c.waitMs < 0);
        device.sampleOutput.setClockless(c.clockless);
        open(c.withSound);
        const double wait = std::max(0.0, c.waitMs);
        for (int i = 0; i < (wait + 300) / 10; ++i) {
            step();
            const double t = std::max(0.0, (i + 1) * 10 - wait) / 1000;
            ASSERT_NEAR(showing(), dueAt(t), 1e-9) << "at " << (i + 1) * 10 << " ms";
        }
        playback.close();
    }
}

TEST_F(Pacing, APauseHoldsThePictureWhateverTheSoundDoes) {
    open();
    for (int i = 0; i < 20; ++i) {
        step();
    }
    ASSERT_NEAR(showing(), dueAt(0.2), 1e-9);
    playback.pause();
    const std::size_t before = shown.size();
    for (int i = 0; i < 60; ++i) {
        step(i < 10 ? 1 : 0);  // what the sink still held plays out; then nothing
    }
    EXPECT_EQ(shown.size(), before) << "paused";
    EXPECT_NEAR(playback.time(), dueAt(0.2), 1e-9);
    playback.resume();
    step();
    EXPECT_NEAR(showing(), dueAt(0.31), 1e-9) << "on with the sound, not after a stall";
}

TEST_F(Pacing, AfterASeekOnlyTheSoundOfTheNewPlaceMovesThePicture) {
    device.sampleOutput.setLatency(4410);  // 100 ms in the sink
    open(true, 10);
    for (int i = 0; i < 40; ++i) {
        step();
    }
    ASSERT_NEAR(showing(), dueAt(0.3), 1e-9);
    playback.seek(10);
    decode(10, 25);
    EXPECT_NEAR(showing(), 10, 1e-9) << "the first of the new place at once";
    EXPECT_NEAR(playback.time(), 10, 1e-9);
    for (int i = 0; i < 10; ++i) {
        step();  // the sink plays what it held of the old place
    }
    EXPECT_NEAR(showing(), 10, 1e-9);
    for (int i = 0; i < 20; ++i) {
        step();
    }
    EXPECT_NEAR(showing(), dueAt(10.2), 1e-9);
}
