/*
 * Drives the video player screen inside the running application, with a fake stream server,
 * display, sound output and clock. A test scripts what the server answers, pushes the player with
 * a stream name, advances virtual time, and then compares the player's state with the calls that
 * reached the server. Scripts must be set before the player is pushed, because it connects as soon
 * as pending work runs. The banner, Config and its store are shared by the players opened in one
 * test, so loops set or clear what an earlier round left and let the player pop before opening the
 * next.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/views/ControlAdvertise/CustomAdEvent.h"
#include "app/views/ControlAdvertise/CustomAdvertise.h"
#include "app/views/CorvanEnglishView.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/GrammarView/Skin/CustomButton.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/GrammarView/ownVedio.h"
#include "app/views/ThreeStep/IphoneView/GrammarView.h"
#include "support/AppFixture.h"
#include "toolkit/BusyIndicator.h"
#include "toolkit/Label.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Slider.h"
#include "toolkit/Store.h"
#include "toolkit/VideoSurface.h"

namespace {

using device::ScreenOrientation;
// 125 seconds is shown as 02:05, and 640 by 480 is a 4:3 picture. The frame rate is sent as a
// field that the player does not store.
const FakeRtmp::MetaData kMeta{
    {"duration", 125}, {"width", 640}, {"height", 480}, {"framerate", 25}};

}  // namespace

class Player : public AppFixture {
protected:
    // The files and the stream's script are put in place before the application starts, so they
    // are there when it first asks.
    void SetUp() override {
        device.package.provide("XML/navigator.xml", "<xml/>");
        device.package.provide("XML/En.xml", "<root/>");
        device.rtmp.scriptPlay("1.1.flv", {"NetStream.Play.Start"}, kMeta);
        start();
    }
    // Pushes the player and lets it connect, play and turn.
    ownVedio* open(const std::string& name = "1.1.flv") {
        // The stream's name travels as the data of the pushed screen. Pending work then carries
        // the connection and the play reply, and 20 ms more let the display turn. The result is
        // null if the player is no longer on top.
        navigator().push(ownVedio::screenClass(), tk::Value(name));
        scheduler.runPending();
        scheduler.advance(20);
        return player();
    }
    ownVedio* player() { return dynamic_cast<ownVedio*>(navigator().top()); }
    FakeRtmp::Stream* stream() { return device.rtmp.last(); }
    void tick(int seconds = 1) { scheduler.advance(seconds * ownVedio::kTickMs); }
    std::string timeText() { return player()->videoTimeMessage()->text(); }
    // A finger drags the slider's thumb from its start to `value`.
    void seekTo(double value) {
        // The bars are shown first, because the slider has to be visible to take the finger.
        player()->canSee = true;
        auto* s = player()->videoSlider();
        const double y = s->stageY() + s->height() / 2;
        const double from = s->stageX() + s->thumbSize() / 2;
        // The thumb travels the slider's width less its own size. With a maximum of 125, the value
        // 80 lies at 64 percent of that way. The maximum must not be 0 here.
        const double to = from + (s->width() - s->thumbSize()) * value / s->maximum();
        stage.pointerDown(from, y);
        for (int i = 1; i <= 4; ++i) {
            stage.pointerMove(from + (to - from) * i / 4, y);
        }
        stage.pointerUp(to, y);
        ASSERT_NEAR(s->value(), value, 1e-6);
    }
    bool has(const std::string& call) {
        const auto& calls = device.rtmp.calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
};

TEST_F(Player, ConnectsPlaysTheNamedStreamAndStoresOnlyTheFieldsItReads) {
    auto* p = open();
    ASSERT_NE(p, nullptr);
    // The order counts: the stream is asked for only after the connection is made.
    EXPECT_EQ(device.rtmp.calls(),
              (std::vector<std::string>{"connect " + Config::red5Server, "play 1.1.flv"}));
    // The metadata is stored under the stream's name followed by "Message", which is where a later
    // visit finds it.
    auto stored = Config::per->get("1.1.flvMessage").asObject();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->keys(), (std::vector<std::string>{"duration", "width", "height"}));
    for (const auto& key : stored->keys()) {
        EXPECT_EQ(stored->get(key).kind(), tk::ValueKind::Double) << key;
    }
    EXPECT_DOUBLE_EQ(p->slideMaxNum.get(), 125);
    EXPECT_DOUBLE_EQ(p->videoSlider()->maximum(), 125);
    EXPECT_EQ(p->videoMin.get() + ":" + p->videoSecond.get(), "02:05");
    // Still loading right after the start, since no tick has yet seen the stream's time move.
    EXPECT_TRUE(p->loadingFlag.get());
    EXPECT_TRUE(p->busyLoading()->visible());
    ASSERT_NE(p->video(), nullptr);
    EXPECT_EQ(navigator().top()->findByName("video"), p->video());
}

TEST_F(Player, TheVideosSoundGoesToTheSoundOutputSilentWhilePausedUntilLeaving) {
    auto* p = open();
    ASSERT_TRUE(device.sampleOutput.running());
    stream()->addSound({0.5f, -0.5f, 0.25f, -0.25f});
    // Samples are interleaved for two channels, so three frames are six numbers: two decoded
    // frames and one of silence.
    EXPECT_EQ(device.sampleOutput.pull(3), (std::vector<float>{0.5f, -0.5f, 0.25f, -0.25f, 0, 0}))
        << "what is decoded, then silence rather than an end";
    p->videoContolBtn()->dispatchEvent("click");  // paused
    // Samples that arrive while paused are held back. The pull gives silence, and the same samples
    // come out once the control is clicked again.
    stream()->addSound({0.5f, 0.5f});
    EXPECT_EQ(device.sampleOutput.pull(1), (std::vector<float>{0, 0}));
    p->videoContolBtn()->dispatchEvent("click");
    EXPECT_EQ(device.sampleOutput.pull(1), (std::vector<float>{0.5f, 0.5f}));
    p->goBackEvent();
    EXPECT_FALSE(device.sampleOutput.running());
    EXPECT_EQ(device.sampleOutput.stops(), 1);
}

TEST_F(Player, FailedConnectionsAndMissingStreamsLeaveWithoutAMessage) {
    for (const std::string code : {"NetConnection.Connect.Failed", "NetConnection.Connect.Rejected",
                                   "NetConnection.Connect.Closed", "NetStream.Play.StreamNotFound",
                                   "NetStream.Play.Failed"}) {
        // A search from the end limited to position 0 is a test for the prefix: it tells
        // connection codes from stream codes.
        const bool onConnect = code.rfind("NetConnection.", 0) == 0;
        if (onConnect) {
            device.rtmp.scriptConnect(Config::red5Server, {code});
        } else {
            // Earlier rounds scripted a failing connection, so it has to be set to succeed again
            // before the stream itself can be refused.
            device.rtmp.scriptConnect(Config::red5Server, {"NetConnection.Connect.Success"});
            device.rtmp.scriptPlay("x.flv", {code});
        }
        navigator().push(ownVedio::screenClass(), tk::Value("x.flv"));
        scheduler.runPending();
        // Two seconds cover both the turn back to portrait and the delay before the pop.
        scheduler.advance(2000);
        EXPECT_EQ(navigator().topClassName(), CorvanEnglishView::kClassName) << code;
        EXPECT_EQ(device.rtmp.streams().size(), 0u) << code << ": the stream is dropped";
        EXPECT_EQ(device.orientation.current(), ScreenOrientation::Portrait) << code;
        EXPECT_EQ(navigator().width(), 750) << code;
    }
}

TEST_F(Player, TurnsToLandscapeAndFitsTheVideoOnce) {
    auto* p = open();
    EXPECT_EQ(device.orientation.current(), ScreenOrientation::Landscape);
    EXPECT_TRUE(device.orientation.awake());
    EXPECT_TRUE(p->isHasTurn());
    EXPECT_EQ(p->width(), 1334);
    EXPECT_EQ(p->height(), 750);
    // 4:3 in a wider view: the full height, centred across.
    EXPECT_EQ(p->videoH(), 750);
    // 750 * 640 / 480 = 1000 wide, and (1334 - 1000) / 2 = 167 on each side.
    EXPECT_EQ(p->videoW(), 1000);
    EXPECT_EQ(p->videoX(), 167);
    EXPECT_EQ(p->videoY(), 0);
    EXPECT_EQ(p->clickRect()->x(), 167);
    EXPECT_EQ(p->clickRect()->width(), 1000);
    EXPECT_DOUBLE_EQ(p->messageHeight.get(), 0.132 * 750);
    EXPECT_DOUBLE_EQ(p->rectBackAlpha.get(), 0.5) << "no band above the video";
    EXPECT_EQ(p->rectBackColor.get(), 0x49525Bu);

    // A banner arriving later changes the view but not the rectangle.
    auto& ad = CustomAdvertise::getInstance();
    // The banner takes 90 from the view, 750 - 90 = 660, while the video keeps the 750 it was
    // fitted to: the rectangle is worked out once for each visit.
    ad.adShow = true;
    ad.adHeight = 90;
    CustomAdEvent banner(CustomAdEvent::AD_RECEIVE);
    banner.adHeight = 90;
    ad.dispatchEvent(banner);
    EXPECT_EQ(p->height(), 660);
    EXPECT_EQ(p->videoH(), 750);
}

TEST_F(Player, TheBannerIsLeftRoomOnlyWhileItShows) {
    auto& ad = CustomAdvertise::getInstance();
    for (bool shows : {false, true}) {
        // The height is set in both rounds, so only adShow decides. When it is on, the landscape
        // view has 750 - 90 = 660 and the portrait one, after leaving, 1334 - 90 = 1244.
        ad.adHeight = 90;
        ad.adShow = shows;
        auto* p = open();
        EXPECT_EQ(p->height(), shows ? 660 : 750) << shows;
        EXPECT_EQ(p->videoH(), shows ? 660 : 750) << shows;
        p->goBackEvent();
        scheduler.advance(2000);
        EXPECT_EQ(navigator().height(), shows ? 1244 : 1334) << shows;
    }
}

TEST_F(Player, ASecondVisitKnowsTheLengthBeforeTheStreamAndAsksForNoMetadata) {
    open()->goBackEvent();
    scheduler.advance(2000);
    // The server now reports other numbers. Finding 125 and not 300 below shows that the stored
    // values of the first visit are used.
    device.rtmp.scriptPlay("1.1.flv", {"NetStream.Play.Start"},
                           {{"duration", 300}, {"width", 100}, {"height", 100}});
    // The display stays as it is, so only the first picture lays the video out.
    device.orientation.setAutoRotate(false);
    navigator().push(ownVedio::screenClass(), tk::Value("1.1.flv"));
    // Fetched before any pending work runs, so the length seen next cannot have come from the
    // server.
    auto* p = player();
    EXPECT_DOUBLE_EQ(p->slideMaxNum.get(), 125) << "before any reply";
    EXPECT_EQ(p->videoMin.get(), "02");
    scheduler.runPending();
    scheduler.advance(20);
    EXPECT_DOUBLE_EQ(p->videoMessage().get("duration").number(), 125);
    EXPECT_EQ(p->videoW(), 0) << "laid out on the first picture";
    stream()->emitFrame(64, 48);
    // In portrait the width is the limit: 750 * 480 / 640 = 562.5, cut to 562, and (1334 - 562) /
    // 2 = 386 from the top. The 100 by 100 now sent by the server would have given a square.
    EXPECT_EQ(p->videoW(), 750);
    EXPECT_EQ(p->videoH(), 562);
    EXPECT_EQ(p->videoY(), 386);
    EXPECT_EQ(p->video()->frame()->width, 64);
    EXPECT_DOUBLE_EQ(Config::per->get("1.1.flvMessage").get("duration").number(), 125);
}

TEST_F(Player, TheTickShowsTheTimeMovesTheSliderAndTellsAStall) {
    auto* p = open();
    tick(3);
    EXPECT_EQ(timeText(), "00:03 / 02:05");
    EXPECT_EQ(p->videoValueing.get(), 3u);
    EXPECT_DOUBLE_EQ(p->videoSlider()->value(), 3);
    EXPECT_FALSE(p->busyLoading()->visible());
    // Parts of a second are dropped: 61.5 plus at most one second until the tick is still below
    // 63, so 62 is shown as 01:02.
    stream()->setTime(61.5);
    tick();
    EXPECT_EQ(timeText(), "01:02 / 02:05");

    stream()->pause();  // the stream stops moving by itself
    // The time stands still across two ticks, which raises the loading flag. One tick after the
    // stream moves again it is down.
    tick();
    tick();
    EXPECT_TRUE(p->loadingFlag.get());
    stream()->resume();
    tick();
    EXPECT_FALSE(p->loadingFlag.get());

    p->videoContolBtn()->dispatchEvent("click");  // paused: never busy
    stream()->pause();
    // The time stands still here too, but the user paused the player, so this does not count as
    // loading.
    tick(2);
    EXPECT_FALSE(p->loadingFlag.get());
    EXPECT_EQ(p->videoContolBtn()->status(), 0u);
    EXPECT_EQ(p->videoContolBtn()->source(), Config::stopButton);
}

TEST_F(Player, TimeTextHasTwoDigitsAndNoUpperLimit) {
    struct Case {
        long value;
        const char* text;
    };
    for (const Case& c :
         {Case{0, "00"}, Case{9, "09"}, Case{10, "10"}, Case{59, "59"}, Case{100, "100"}}) {
        // Short numbers are padded to two digits and longer ones are left whole, so 100 is not
        // cut.
        EXPECT_EQ(ownVedio::twoDigits(c.value), c.text) << c.value;
    }
    device.rtmp.scriptPlay("long.flv", {"NetStream.Play.Start"}, {{"duration", 7000}});
    auto* p = open("long.flv");
    stream()->setTime(6000);
    tick();
    // 7000 seconds are 116 minutes and 40 seconds. Minutes run on past 59 and are not turned into
    // hours, as the 100:00 for 6000 seconds shows.
    EXPECT_EQ(p->videoMin.get(), "116");
    EXPECT_EQ(p->videoMining.get() + ":" + p->videoSeconding.get(), "100:00");
}

TEST_F(Player, AtTheEndItPausesWithTheBarsUpAndPlayStartsOver) {
    auto* p = open();
    stream()->setTime(125);
    device.rtmp.clearCalls();
    tick();
    EXPECT_TRUE(p->isStop());
    EXPECT_TRUE(p->canSee.get());
    EXPECT_EQ(p->videoContolBtn()->status(), 0u);
    // Reaching the length pauses the stream. It is not closed, so the player can start over on it.
    EXPECT_EQ(device.rtmp.calls(), (std::vector<std::string>{"pause"}));
    EXPECT_TRUE(p->adBackGroup()->visible());
    scheduler.advance(ownVedio::kHideMs * 2);
    EXPECT_TRUE(p->canSee.get()) << "no tap on the video yet: the bars stay";

    device.rtmp.clearCalls();
    p->videoContolBtn()->dispatchEvent("click");
    // Starting over is a pause, a resume and a seek to 0, in that order. A plain resume further
    // down has no pause before it.
    EXPECT_EQ(device.rtmp.calls(), (std::vector<std::string>{"pause", "resume", "seek 0"}));
    EXPECT_EQ(p->videoValueing.get(), 0u);
    EXPECT_FALSE(p->adBackGroup()->visible());

    // Play with the slider at its maximum starts over too.
    p->videoContolBtn()->dispatchEvent("click");
    // The stream stands at 40 while the shown value is at the maximum. The seek to 0 shows that
    // the shown value decides whether play starts over.
    p->videoValueing = 125;
    device.rtmp.clearCalls();
    stream()->setTime(40);
    p->videoContolBtn()->dispatchEvent("click");
    EXPECT_EQ(device.rtmp.calls(), (std::vector<std::string>{"pause", "resume", "seek 0"}));

    // Anywhere else, resume puts the stream back where it was shown; a tap on the pause panel
    // plays on as the control does.
    p->videoContolBtn()->dispatchEvent("click");
    stream()->setTime(40);
    device.rtmp.clearCalls();
    ASSERT_TRUE(p->adBackGroup()->visible());
    tap(p->adBackGroup());
    // The seek goes to the 40 seconds the stream stood at, so pausing does not lose the place.
    EXPECT_EQ(device.rtmp.calls(), (std::vector<std::string>{"resume", "seek 40"}));
    EXPECT_FALSE(p->adBackGroup()->visible());
    EXPECT_EQ(p->videoContolBtn()->status(), 1u);
}

TEST_F(Player, AStreamThatEndsShortOfItsLengthOrHasNoneEndsOnceWhatCameHasPlayed) {
    struct Case {
        const char* name;
        double duration;
        double dataEnds;  // where the stream's time stops
        bool stored;
    };
    // The first two have a usable length that the data never reaches, and it is stored. The huge,
    // not-a-number and negative lengths are treated as no length: the maximum stays 0 and nothing
    // is stored.
    for (const Case& c :
         {Case{"cut.flv", 12, 4.4, true}, Case{"garbage.flv", 12, 0, true},
          Case{"huge.flv", 1e300, 6.2, false}, Case{"nan.flv", std::nan(""), 6.2, false},
          Case{"negative.flv", -100, 6.2, false}}) {
        device.rtmp.scriptPlay(c.name, {"NetStream.Play.Start"},
                               {{"duration", c.duration}, {"width", 640}, {"height", 480}});
        auto* p = open(c.name);
        stream()->endAt(c.dataEnds);
        // The server says so once it has sent its last data, before that has played.
        stream()->emitStatus("NetStream.Play.Stop");
        // 4.4 rounds up to five ticks. The fifth still sees the time move, from 4 to 4.4, and the
        // sixth finds it unchanged after the server's stop and ends the video. With data ending at
        // 0 the first tick is enough.
        tick(static_cast<int>(std::ceil(c.dataEnds)));
        EXPECT_FALSE(p->isStop()) << c.name << ": what came still plays";
        tick();
        EXPECT_TRUE(p->isStop()) << c.name;
        EXPECT_TRUE(p->canSee.get()) << c.name;
        EXPECT_FALSE(p->busyLoading()->visible()) << c.name;
        EXPECT_EQ(p->videoContolBtn()->status(), 0u) << c.name;
        EXPECT_EQ(Config::per->get(std::string(c.name) + "Message").isNull(), !c.stored)
            << c.name << ": a length that is none is asked for again next time";
        if (!c.stored) {
            EXPECT_DOUBLE_EQ(p->slideMaxNum.get(), 0) << c.name;
            EXPECT_EQ(p->videoMin.get() + p->videoSecond.get(), "0000") << c.name;
        }
        device.rtmp.clearCalls();
        p->videoContolBtn()->dispatchEvent("click");
        EXPECT_EQ(device.rtmp.calls(), (std::vector<std::string>{"pause", "resume", "seek 0"}))
            << c.name << ": play starts over";
        p->goBackEvent();
        scheduler.advance(2000);
    }
}

TEST_F(Player, TheBarsHideFourSecondsAfterATapOnTheVideo) {
    auto* p = open();
    EXPECT_FALSE(p->canSee.get());
    EXPECT_FALSE(p->topRect()->visible());
    tap(p->clickRect());
    EXPECT_TRUE(p->canSee.get());
    EXPECT_TRUE(p->bottomRect()->visible());
    // Looks 10 ms before the limit, and the next step of 20 ms lands 10 ms after it, which pins
    // the delay down closely.
    scheduler.advance(ownVedio::kHideMs - 10);
    EXPECT_TRUE(p->canSee.get());
    scheduler.advance(20);
    EXPECT_FALSE(p->canSee.get());
    tap(p->clickRect());
    tap(p->clickRect());  // a second tap hides them at once
    EXPECT_FALSE(p->canSee.get());
}

TEST_F(Player, ASeekFromTheSliderEndsOnTheServersWordOrAfterFiveSeconds) {
    for (const std::string answer :
         {"NetStream.Seek.Notify", "NetStream.Seek.Failed", "NetStream.Seek.InvalidTime", ""}) {
        auto* p = open();
        tick(2);
        // The delay is set after the player has connected, because the connection needs its own
        // reply. It is put back to 0 at the end for the next round.
        device.rtmp.setReplyDelay(1e9);               // the server says nothing by itself
        p->videoContolBtn()->dispatchEvent("click");  // paused: the drag end plays again
        device.rtmp.clearCalls();
        seekTo(80);
        EXPECT_TRUE(p->isSlideEnd()) << answer;
        EXPECT_FALSE(p->isStop()) << answer;
        EXPECT_EQ(device.rtmp.calls(), (std::vector<std::string>{"pause", "resume", "seek 80"}))
            << answer;
        EXPECT_EQ(timeText(), "01:20 / 02:05") << answer;
        tick();
        // The value is still the 2 from before the drag. Ticks must not write the stream's old
        // time into the slider while the seek is open, or the thumb would jump back.
        EXPECT_EQ(p->videoValueing.get(), 2u) << answer << ": the slider waits for the seek";
        if (!answer.empty()) {
            stream()->emitStatus(answer);
            EXPECT_FALSE(p->isSlideEnd()) << answer;
        } else {
            // One tick of the waiting time has already passed, so it is subtracted. This stops 10
            // ms before the limit, and the next step passes it.
            scheduler.advance(ownVedio::kSeekWaitMs - ownVedio::kTickMs - 10);
            EXPECT_TRUE(p->isSlideEnd());
            scheduler.advance(20);
            EXPECT_FALSE(p->isSlideEnd());
        }
        tick();
        // At least 80 and not exactly 80, since the stream may have played on before this tick.
        EXPECT_GE(p->videoValueing.get(), 80u) << answer;
        device.rtmp.setReplyDelay(0);
        p->goBackEvent();
        scheduler.advance(2000);
    }
}

TEST_F(Player, UnknownSizeFillsTheViewAndUnknownLengthHasNoEnd) {
    struct Case {
        FakeRtmp::MetaData meta;
    };
    for (const Case& c :
         {Case{{{"duration", 0}, {"width", 0}, {"height", 480}}}, Case{{{"framerate", 25}}}}) {
        device.rtmp.scriptPlay("u.flv", {"NetStream.Play.Start"}, c.meta);
        // Both rounds use the same stream name, so the stored entry is cleared. Otherwise the
        // second could be answered from what the first left behind.
        Config::per->set("u.flvMessage", tk::Value());
        auto* p = open("u.flv");
        // One side of 0 is enough to make the size unknown. With no proportions to keep, the video
        // takes the whole landscape view of 1334 by 750.
        EXPECT_EQ(p->videoW(), 1334);
        EXPECT_EQ(p->videoH(), 750);
        EXPECT_EQ(p->videoX(), 0);
        EXPECT_DOUBLE_EQ(p->slideMaxNum.get(), 0);
        EXPECT_EQ(p->videoMin.get() + p->videoSecond.get(), "0000");
        // With a maximum of 0 any time is past it, so the end check must leave out an unknown
        // length or the video would stop at its first tick.
        stream()->setTime(500);
        tick();
        EXPECT_FALSE(p->isStop()) << "no end to reach";
        EXPECT_EQ(timeText(), "08:20 / 00:00");
        p->goBackEvent();
        scheduler.advance(2000);
    }
}

TEST_F(Player, LeavingTurnsBackThenPopsOnceAndStopsEverything) {
    auto* p = open();
    const auto depth = navigator().depth();
    p->goBackEvent();
    // A second call while leaving must change nothing: the depth falls by one and portrait is
    // requested once.
    p->goBackEvent();
    EXPECT_FALSE(p->visible()) << "hidden at once";
    EXPECT_EQ(device.rtmp.streams().size(), 0u);
    EXPECT_FALSE(device.orientation.awake());
    scheduler.runPending();
    EXPECT_EQ(device.orientation.current(), ScreenOrientation::Portrait);
    EXPECT_EQ(navigator().width(), 750);
    EXPECT_EQ(navigator().height(), 1334);
    // The display has already turned, but the player stays on top until the pop delay is over.
    scheduler.advance(ownVedio::kPopDelayMs - 10);
    EXPECT_EQ(navigator().top(), p);
    scheduler.advance(20);
    EXPECT_EQ(navigator().depth(), depth - 1);
    EXPECT_EQ(std::count(device.orientation.requests().begin(), device.orientation.requests().end(),
                         ScreenOrientation::Portrait),
              1);
}

TEST_F(Player, AReportOfTheTurnBackAfterTheApplicationClosedReachesNothing) {
    open()->goBackEvent();
    // The application is closed before the report of the turn is delivered. The report arrives
    // during the next two seconds and must not touch the player, which is gone.
    stop();  // the application goes while the display turns back
    scheduler.advance(2000);
    EXPECT_EQ(device.orientation.current(), ScreenOrientation::Portrait);
}

TEST_F(Player, WithoutATurnReportItPopsAfterOneSecond) {
    auto* p = open();
    // Switched off only now, when the player is already in landscape, so it is the turn back that
    // is never reported. The wait then runs out and the player pops without the report.
    device.orientation.setAutoRotate(false);
    p->goBackEvent();
    scheduler.advance(ownVedio::kTurnBackWaitMs - 10);
    EXPECT_EQ(navigator().top(), p);
    scheduler.advance(20);
    EXPECT_EQ(navigator().topClassName(), CorvanEnglishView::kClassName);
    EXPECT_EQ(navigator().width(), 750);
}

TEST_F(Player, OnADisplayThatCannotTurnItStaysPortraitAndPopsAtOnce) {
    // Set before the player opens, because it decides at that point whether to turn.
    device.orientation.setSupported(false);
    auto* p = open();
    EXPECT_FALSE(p->isHasTurn());
    EXPECT_TRUE(device.orientation.awakeCalls().empty() ||
                !device.orientation.awakeCalls().front());
    tick(2);
    EXPECT_EQ(timeText(), "00:02 / 02:05");
    p->goBackEvent();
    // No time is advanced after goBackEvent: without a turn to undo, the pop happens within the
    // call.
    EXPECT_EQ(navigator().topClassName(), CorvanEnglishView::kClassName);
}

TEST_F(Player, TheBackKeyLeavesThePlayerAndNothingMore) {
    // Puts a second screen under the player. The second back key comes while the player is still
    // leaving and must not close this screen, so the depth ends at 2.
    navigator().push(GrammarView::screenClass());
    scheduler.advance(50);
    open();
    stage.backKey();
    stage.backKey();
    scheduler.advance(2000);
    EXPECT_EQ(navigator().topClassName(), GrammarView::kClassName);
    EXPECT_EQ(navigator().depth(), 2u);
    EXPECT_EQ(device.orientation.current(), ScreenOrientation::Portrait);
}
