/*
 * Runs the video overlay against a fake device whose RTMP replies, sound output and display
 * orientation are scripted, with time moved by a virtual scheduler. The fixture puts one overlay
 * on the stage and counts its close and error events. A test scripts the replies, opens the
 * overlay, advances the scheduler so that they arrive, and then reads measures, controls and the
 * recorded server calls. The script has to be in place before the scheduler moves, and what the
 * overlay does later, such as finishing a close after a turn, shows up after a further advance.
 */
#include <gtest/gtest.h>

#include "app/Config.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ExtendVideoCustomUi.h"
#include "support/FakeDevice.h"
#include "support/StageFixture.h"
#include "toolkit/BusyIndicator.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"
#include "toolkit/VideoSurface.h"

namespace {

using device::ScreenOrientation;
const std::string kUrl = "rtmp://127.0.0.1:1935/slides";
const std::string kName = "f46783a79e811b40b769d03b6e8fce90.flv";

}  // namespace

class Overlay : public StageFixture {
protected:
    // The scheduler belongs to the base fixture, which is constructed before this member and
    // destroyed after it, so the reference outlives the device.
    FakeDevice device{scheduler};
    ExtendVideoCustomUi* ui = nullptr;
    int closes = 0, wrongs = 0;

    void SetUp() override {
        Config::reset(ConfigSettings{}, device.store);
        // The default clip is 16:9 and 20 seconds long; the sizes and progress values expected
        // below are worked out from these numbers.
        device.rtmp.scriptPlay(kName, {"NetStream.Play.Start"},
                               {{"duration", 20}, {"width", 640}, {"height", 360}});
        ui = stage.add<ExtendVideoCustomUi>();
        ui->setSize(750, 1334);
        // Has to be set before startPlayVideo, which is given just the stream name.
        ui->redUrl = kUrl;
        // Counted rather than flagged, so that an event sent twice fails a test too.
        ui->addEventListener("videoClose", [this](tk::Event&) { ++closes; });
        ui->addEventListener("ncWrong", [this](tk::Event&) { ++wrongs; });
    }
    void open(const std::string& name = kName) {
        // A close hides the overlay, so reopening has to show it again.
        ui->setVisible(true);
        ui->startPlayVideo(name);
    }
    double measure(const char* key) { return ui->getVideoMessage(key); }
    FakeRtmp::Stream* stream() { return device.rtmp.last(); }
};

TEST_F(Overlay, BeforeTheMetadataEveryMeasureIsZeroAndOnlyTheBusyAndSmallCloseShow) {
    // The reply comes after 500 ms and the checks run at 100 ms, so the connection is still
    // pending throughout.
    device.rtmp.setReplyDelay(500);
    open();
    scheduler.advance(100);
    // The last key matches none of the constants: an unknown key reads as 0 too.
    for (const char* key : {ExtendVideoCustomUi::VIDEO_WIDTH, ExtendVideoCustomUi::VIDEO_HEIGHT,
                            ExtendVideoCustomUi::VIDEO_ALL_TIME, ExtendVideoCustomUi::VIDEO_TIME,
                            ExtendVideoCustomUi::VIDEO_PLAY_RATE, ExtendVideoCustomUi::VIDEO_X,
                            ExtendVideoCustomUi::VIDEO_Y, "other"}) {
        EXPECT_EQ(measure(key), 0) << key;
    }
    EXPECT_TRUE(ui->busy()->visible());
    ASSERT_NE(ui->closeSmallSprite(), nullptr) << "closable from the start";
    EXPECT_TRUE(ui->closeSmallSprite()->visible());
    // Null rather than hidden: the turn button and the progress bar do not exist until the video
    // is known.
    EXPECT_EQ(ui->turnSprite(), nullptr);
    EXPECT_EQ(ui->beforeProgressRect(), nullptr);
    // No play request yet, because it has to wait for the answer to the connect.
    EXPECT_EQ(device.rtmp.calls(), (std::vector<std::string>{"connect " + kUrl}));
    tap(ui->closeSmallSprite());
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(ui->visible());
}

TEST_F(Overlay, FitsTheVideoIntoThePortraitFrameAndShowsItsIconsAndProgress) {
    open();
    scheduler.advance(20);
    ASSERT_EQ(device.rtmp.calls(), (std::vector<std::string>{"connect " + kUrl, "play " + kName}));
    // 16:9 in a taller frame: the full width, centred up and down.
    EXPECT_EQ(measure(ExtendVideoCustomUi::VIDEO_WIDTH), 750);
    // The scale is 750 / 640 = 1.171875, which gives a height of 421.875. Scaling to the full
    // height instead would make the picture about 2372 wide, far beyond the 750 of the frame.
    EXPECT_DOUBLE_EQ(measure(ExtendVideoCustomUi::VIDEO_HEIGHT), 750.0 / 640 * 360);
    EXPECT_DOUBLE_EQ(measure(ExtendVideoCustomUi::VIDEO_Y), (1334 - 750.0 / 640 * 360) / 2);
    EXPECT_EQ(measure(ExtendVideoCustomUi::VIDEO_ALL_TIME), 20);
    EXPECT_EQ(ui->pictureNum(), 3u);
    EXPECT_TRUE(ui->pictureLoadFinish());
    EXPECT_EQ(ui->pictureArray()[1], "Asset/learnClassAsset/videoTurn.png");
    auto* close = ui->closeSmallSprite();
    auto* turn = ui->turnSprite();
    EXPECT_TRUE(close->visible());
    EXPECT_TRUE(turn->visible());
    EXPECT_DOUBLE_EQ(close->width(), 75);
    // The small close button sits on the picture's top right corner: its right edge at 750, its
    // bottom edge at the picture's top, 456.0625. The turn button starts at the picture's bottom
    // edge, 877.9375.
    EXPECT_DOUBLE_EQ(close->x() + close->width(), 750);
    EXPECT_DOUBLE_EQ(close->y() + close->height(), measure(ExtendVideoCustomUi::VIDEO_Y));
    EXPECT_DOUBLE_EQ(turn->y(), measure(ExtendVideoCustomUi::VIDEO_Y) +
                                    measure(ExtendVideoCustomUi::VIDEO_HEIGHT));
    EXPECT_FALSE(ui->closeBigSprite()->visible());

    // The bar: empty at the start, half way at half time, full at the end and after it.
    for (auto [t, rate] :
         {std::pair{0.0, 0.0}, std::pair{10.0, 0.5}, std::pair{20.0, 1.0}, std::pair{25.0, 1.0}}) {
        stream()->setTime(t);
        // Paused so that the 20 ms the overlay gets to refresh do not move the time on. At 10 of
        // 20 seconds the bar is 375 wide; 25 of 20 would be 1.25 and is capped at 1.
        stream()->pause();
        scheduler.advance(20);
        EXPECT_DOUBLE_EQ(measure(ExtendVideoCustomUi::VIDEO_PLAY_RATE), rate) << t;
        EXPECT_DOUBLE_EQ(ui->beforeProgressRect()->width(), 750 * rate) << t;
    }
    EXPECT_TRUE(ui->visible()) << "the end does not close it";
}

TEST_F(Overlay, AVideoNarrowerThanTheFrameFillsItsHeight) {
    device.rtmp.scriptPlay("tall.flv", {"NetStream.Play.Start"},
                           {{"duration", 5}, {"width", 300}, {"height", 1000}});
    open("tall.flv");
    scheduler.advance(20);
    EXPECT_EQ(measure(ExtendVideoCustomUi::VIDEO_HEIGHT), 1334);
    // The scale is 1334 / 1000, so the width is 400.2 and the left margin 174.9. Filling the width
    // would need a height of 2500.
    EXPECT_DOUBLE_EQ(measure(ExtendVideoCustomUi::VIDEO_WIDTH), 1334 * 0.3);
    EXPECT_DOUBLE_EQ(measure(ExtendVideoCustomUi::VIDEO_X), (750 - 1334 * 0.3) / 2);
}

TEST_F(Overlay, UnknownSizeOrLengthFillsTheFrameAndShowsNoProgress) {
    // The length and width are zero and the height is absent, so none of them can be a divisor:
    // the picture takes the whole frame, and the rate stays 0 even at second 8.
    device.rtmp.scriptPlay("odd.flv", {"NetStream.Play.Start"}, {{"duration", 0}, {"width", 0}});
    open("odd.flv");
    scheduler.advance(20);
    EXPECT_EQ(measure(ExtendVideoCustomUi::VIDEO_WIDTH), 750);
    EXPECT_EQ(measure(ExtendVideoCustomUi::VIDEO_HEIGHT), 1334);
    stream()->setTime(8);
    scheduler.advance(20);
    EXPECT_EQ(measure(ExtendVideoCustomUi::VIDEO_PLAY_RATE), 0);
    EXPECT_EQ(ui->beforeProgressRect()->width(), 0);
}

TEST_F(Overlay, TheBusyIndicatorShowsUntilTheStreamMovesAndWhenItStalls) {
    open();
    scheduler.advance(20);
    EXPECT_TRUE(ui->busy()->visible());
    scheduler.advance(1000);
    EXPECT_FALSE(ui->busy()->visible());
    // Paused on the stream itself, not through the overlay, so to the overlay the time simply
    // stops moving, as in a stall.
    stream()->pause();
    scheduler.advance(2000);
    EXPECT_TRUE(ui->busy()->visible());
    stream()->resume();
    scheduler.advance(1000);
    EXPECT_FALSE(ui->busy()->visible());

    // The stream ends short of its length: once what came has played, nothing is awaited.
    stream()->endAt(stream()->time() + 0.5);
    // Half a second is still to play when the stop arrives. After 3000 ms the time has stood still
    // for about 2.5 seconds, longer than the stall above, yet the indicator has to stay away.
    stream()->emitStatus("NetStream.Play.Stop");
    scheduler.advance(3000);
    EXPECT_FALSE(ui->busy()->visible());
}

TEST_F(Overlay, PlaysTheVideosSoundUntilItCloses) {
    open();
    scheduler.advance(20);
    ASSERT_TRUE(device.sampleOutput.running());
    stream()->addSound({0.5f, -0.5f});
    // Samples are interleaved in left and right pairs, so pulling 2 frames asks for four values
    // while one pair is there.
    EXPECT_EQ(device.sampleOutput.pull(2), (std::vector<float>{0.5f, -0.5f, 0, 0}))
        << "what is decoded, then silence rather than an end";
    ui->cleanVideo();
    EXPECT_FALSE(device.sampleOutput.running());
    EXPECT_EQ(device.sampleOutput.stops(), 1);
}

TEST_F(Overlay, TurningGoesLandscapeOpaqueWithoutTheBannerAndClosesOnlyOnceTurnedBack) {
    open();
    scheduler.advance(20);
    tap(ui->turnSprite());
    EXPECT_TRUE(ui->isHasTurn());
    EXPECT_EQ(ui->backgroupAlpha(), 1);
    EXPECT_FALSE(ui->closeSmallSprite()->visible());
    EXPECT_FALSE(ui->turnSprite()->visible());
    EXPECT_FALSE(ui->closeBigSprite()->visible()) << "not before the display has turned";
    // The turn is reported through the scheduler; until then the overlay has neither its landscape
    // size nor the big close button.
    scheduler.runPending();
    EXPECT_EQ(device.orientation.current(), ScreenOrientation::Landscape);
    EXPECT_EQ(ui->width(), 1334);
    EXPECT_EQ(ui->height(), 750);
    ASSERT_TRUE(ui->closeBigSprite()->visible());
    EXPECT_EQ(ui->closeBigSprite()->x(), 0);
    // Height is the limit now: 750 / 360 * 640 is about 1333.3, which just fits into 1334, while
    // the full width would need a height of 750.375.
    EXPECT_EQ(measure(ExtendVideoCustomUi::VIDEO_HEIGHT), 750);

    tap(ui->closeBigSprite());
    EXPECT_EQ(closes, 0) << "only once the display has turned back";
    // The stream is dropped at once; the event, the hiding and the reset wait for the display.
    EXPECT_EQ(device.rtmp.streams().size(), 0u);
    scheduler.runPending();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(device.orientation.current(), ScreenOrientation::Portrait);
    EXPECT_FALSE(ui->visible());
    EXPECT_EQ(ui->width(), 750);
    EXPECT_FALSE(ui->isHasTurn());
    // The controls and the metadata are discarded, so the next open builds them from the new
    // stream.
    EXPECT_EQ(ui->closeSmallSprite(), nullptr);
    EXPECT_TRUE(ui->videoMessage().isNull());

    // Closed overlays start again.
    open();
    scheduler.advance(20);
    EXPECT_EQ(measure(ExtendVideoCustomUi::VIDEO_ALL_TIME), 20);
}

TEST_F(Overlay, WithoutATurnReportTheCloseFinishesAfterOneSecond) {
    open();
    scheduler.advance(20);
    tap(ui->turnSprite());
    scheduler.runPending();
    // Switched off after the overlay has turned, so the way back is requested but not reported and
    // the timeout has to finish the close.
    device.orientation.setAutoRotate(false);
    ui->cleanVideo();
    // The two steps land 10 ms before and 10 ms after the limit.
    scheduler.advance(ExtendVideoCustomUi::kTurnBackWaitMs - 10);
    EXPECT_EQ(closes, 0);
    scheduler.advance(20);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(ui->visible());
}

TEST_F(Overlay, WithoutOrientationSupportTheBigCloseShowsAtOnce) {
    // No turn report will come, so neither showing the button nor closing may wait for one; no
    // scheduler step follows either tap.
    device.orientation.setSupported(false);
    open();
    scheduler.advance(20);
    tap(ui->turnSprite());
    ASSERT_NE(ui->closeBigSprite(), nullptr);
    EXPECT_TRUE(ui->closeBigSprite()->visible());
    tap(ui->closeBigSprite());
    EXPECT_EQ(closes, 1) << "nothing turned: closed at once";
}

TEST_F(Overlay, AFailedConnectionOrAMissingStreamClosesAndTellsWhy) {
    for (const std::string code : {"NetConnection.Connect.Failed", "NetStream.Play.StreamNotFound",
                                   "NetStream.Play.Failed"}) {
        // The same overlay goes through all three rounds, so each round also shows that it can be
        // opened again after a failure.
        closes = wrongs = 0;
        if (code.rfind("NetConnection.", 0) == 0) {
            device.rtmp.scriptConnect(kUrl, {code});
        } else {
            // The first round left this address scripted to fail; the connection has to succeed
            // for the play request to be reached.
            device.rtmp.scriptConnect(kUrl, {"NetConnection.Connect.Success"});
            device.rtmp.scriptPlay("x.flv", {code});
        }
        open("x.flv");
        scheduler.advance(20);
        EXPECT_EQ(closes, 1) << code;
        EXPECT_EQ(wrongs, 1) << code;
        EXPECT_FALSE(ui->visible()) << code;
        EXPECT_FALSE(ui->connected()) << code;
    }
}

TEST_F(Overlay, AnOwnerThatDropsItWhenAConnectionFailsIsFreeToDoSo) {
    device.rtmp.scriptConnect(kUrl, {"NetConnection.Connect.Failed"});
    // Runs in the middle of the overlay's own failure handling. Once the listener returns the
    // overlay may be gone, so it must not touch its members or go on to send ncWrong.
    ui->addEventListener("videoClose", [this](tk::Event&) {
        stage.removeChild(ui);
        ui = nullptr;
    });
    open();
    scheduler.advance(20);
    EXPECT_EQ(ui, nullptr);
    EXPECT_EQ(wrongs, 0) << "gone before it could tell";
    EXPECT_TRUE(device.rtmp.streams().empty());
    EXPECT_FALSE(device.sampleOutput.running());
}

TEST_F(Overlay, StartingWhileConnectedOnlyChangesTheName) {
    // Keeps the first connection pending, so the play request that carries the name has not gone
    // out and the new name can still replace the old one.
    device.rtmp.setReplyDelay(500);
    open();
    ui->startPlayVideo("other.flv");
    EXPECT_EQ(ui->videoUrl(), "other.flv");
    EXPECT_EQ(device.rtmp.calls(), (std::vector<std::string>{"connect " + kUrl}));
}
