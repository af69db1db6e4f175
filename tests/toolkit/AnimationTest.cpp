/*
 * Checks Move and Fade on a node by advancing virtual time and comparing the node's properties and
 * the number of end notices. The fixture supplies the node and the counter; a test passes an
 * animation to countEnds() before playing it, so that no notice is missed.
 */
#include <gtest/gtest.h>

#include "support/StageFixture.h"
#include "toolkit/Animation.h"

class Animations : public StageFixture {
protected:
    tk::Node* box = nullptr;
    int ends = 0;
    void SetUp() override { box = stage.add<tk::Node>("box"); }
    void countEnds(tk::Animation& a) {
        a.addEventListener("effectEnd", [this](tk::Event&) { ++ends; });
    }
};

TEST_F(Animations, MoveRunsOnFramesAndSendsItsEndNoticeOnce) {
    tk::Move move(box, 300);
    move.xFrom = 750;
    move.xTo = 250;
    countEnds(move);
    move.play();
    EXPECT_DOUBLE_EQ(box->x(), 750);
    scheduler.advance(150);
    // After 150 of 300 ms the move from 750 to 250 is due at 500.
    EXPECT_NEAR(box->x(), 500, 15);  // halfway, within a frame
    EXPECT_EQ(ends, 0);
    scheduler.advance(200);
    EXPECT_DOUBLE_EQ(box->x(), 250);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(move.isPlaying());
    scheduler.advance(1000);
    EXPECT_EQ(ends, 1);
}

TEST_F(Animations, PauseHoldsThePositionAndResumeGoesOn) {
    tk::Fade fade(box, 1000);
    fade.alphaFrom = 0;
    fade.alphaTo = 1;
    countEnds(fade);
    fade.play();
    scheduler.advance(400);
    fade.pause();
    double held = box->alpha();
    scheduler.advance(5000);
    EXPECT_DOUBLE_EQ(box->alpha(), held);
    EXPECT_EQ(ends, 0);
    fade.resume();
    // The 5000 ms pause must not count: 400 + 590 leaves the fade 10 ms short, and the next 30
    // carry it past 1000.
    scheduler.advance(590);
    EXPECT_EQ(ends, 0);
    scheduler.advance(30);
    EXPECT_EQ(ends, 1);
    EXPECT_DOUBLE_EQ(box->alpha(), 1);
}

TEST_F(Animations, StopEndsWithoutNoticeAndEndJumpsWithNotice) {
    tk::Move move(box, 1000);
    move.yFrom = 0;
    move.yTo = 100;
    countEnds(move);
    move.play();
    scheduler.advance(300);
    move.stop();
    double stoppedAt = box->y();
    scheduler.advance(2000);
    EXPECT_DOUBLE_EQ(box->y(), stoppedAt);
    EXPECT_EQ(ends, 0);

    move.play();
    // No time passes after play(), so reaching 100 is the work of end() alone.
    move.end();
    EXPECT_DOUBLE_EQ(box->y(), 100);
    EXPECT_EQ(ends, 1);
    move.end();  // not playing any more: nothing
    EXPECT_EQ(ends, 1);
}

TEST_F(Animations, DestroyedAnimationNeverRunsAgain) {
    auto move = std::make_unique<tk::Move>(box, 500);
    move->xTo = 400;
    countEnds(*move);
    move->play();
    scheduler.advance(100);
    move.reset();
    scheduler.advance(1000);  // under ASan, a dangling animation would be caught here
    EXPECT_EQ(ends, 0);
    // Destroyed after 100 of 500 ms, the move must not have reached its target.
    EXPECT_LT(box->x(), 400);
}

TEST_F(Animations, EndListenerMayStartAnotherAnimation) {
    tk::Move first(box, 100), second(box, 100);
    first.xTo = 100;
    second.xTo = 0;
    first.addEventListener("effectEnd", [&](tk::Event&) { second.play(); });
    countEnds(second);
    first.play();
    // Two moves of 100 ms run one after the other, with time to spare for frame steps. Only the
    // second is counted, and x returning to 0 shows that it ran to its end.
    scheduler.advance(300);
    EXPECT_EQ(ends, 1);
    EXPECT_DOUBLE_EQ(box->x(), 0);
}
