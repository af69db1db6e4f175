/*
 * Drives a stage with simulated pointer and back-key input and checks which events come out, and
 * in what order. SetUp lays out two rectangles whose listeners, together with one for swipes on
 * the stage, append short strings to a shared log. The tests then press, move and release at fixed
 * coordinates and compare the log with what they expect. A parameterised fixture reuses the same
 * layout to run a table of drags.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/StageFixture.h"
#include "toolkit/PointerEvent.h"
#include "toolkit/Rect.h"

class Input : public StageFixture {
protected:
    tk::Rect* button = nullptr;
    tk::Rect* other = nullptr;
    std::vector<std::string> events;

    void SetUp() override {
        button = stage.add<tk::Rect>("button");
        button->move(100, 100);
        button->setSize(200, 100);
        other = stage.add<tk::Rect>("other");
        other->move(100, 400);
        other->setSize(200, 100);
        for (auto* n : {button, other}) {
            for (const char* type : {"mouseDown", "mouseUp", "click"}) {
                n->addEventListener(type, [this, n](tk::Event& e) {
                    events.push_back(n->name() + ":" + e.type());
                });
            }
        }
        // Listening on the stage rather than on a node means a swipe is logged only once it has
        // bubbled up. The expected text "swipe-1" also relies on offsetX being an integer: a
        // double would print as "-1.000000".
        stage.addEventListener("swipe", [this](tk::Event& e) {
            events.push_back("swipe" + std::to_string(static_cast<tk::SwipeEvent&>(e).offsetX));
        });
    }
};

TEST_F(Input, PressAndReleaseOnTheSameNodeIsATap) {
    tapAt(150, 150);
    EXPECT_EQ(events,
              (std::vector<std::string>{"button:mouseDown", "button:mouseUp", "button:click"}));
}

TEST_F(Input, ReleaseElsewhereIsNoTap) {
    stage.pointerDown(150, 150);
    stage.pointerUp(150, 450);
    EXPECT_EQ(events, (std::vector<std::string>{"button:mouseDown", "other:mouseUp"}));
}

TEST_F(Input, DragBeyondTheSlopIsNoTapEvenWhenBackOnTheNode) {
    stage.pointerDown(150, 150);
    // At y 190 the pointer is still on the button, which spans 100 to 200, so only the distance of
    // 40 can rule out the tap. The drag has to be remembered, since the release is back at the
    // starting point.
    stage.pointerMove(150, 190);
    stage.pointerMove(150, 150);
    stage.pointerUp(150, 150);
    EXPECT_EQ(std::count(events.begin(), events.end(), "button:click"), 0);
}

TEST_F(Input, PointerEventsCarryLocalCoordinates) {
    double lx = -1, ly = -1;
    button->addEventListener("mouseDown", [&](tk::Event& e) {
        auto& p = static_cast<tk::PointerEvent&>(e);
        lx = p.localX;
        ly = p.localY;
    });
    stage.pointerDown(130, 170);
    EXPECT_DOUBLE_EQ(lx, 30);
    EXPECT_DOUBLE_EQ(ly, 70);
}

struct SwipeCase {
    double dx, dy;
    std::string expected;  // "" = no swipe
};

class Swipe : public Input, public ::testing::WithParamInterface<SwipeCase> {};

TEST_P(Swipe, HorizontalDragsBeyondTheDistanceAreSwipes) {
    // The start (400, 700) lies outside both rectangles, so these swipes have no pressed button
    // beneath them.
    drag(400, 700, GetParam().dx, GetParam().dy);
    std::vector<std::string> swipes;
    for (auto& e : events) {
        if (e.rfind("swipe", 0) == 0) {
            swipes.push_back(e);
        }
    }
    if (GetParam().expected.empty()) {
        EXPECT_TRUE(swipes.empty());
    } else {
        EXPECT_EQ(swipes, std::vector<std::string>{GetParam().expected});
    }
}

INSTANTIATE_TEST_SUITE_P(Drags, Swipe,
                         ::testing::Values(SwipeCase{-250, 10, "swipe-1"},
                                           SwipeCase{250, -10, "swipe1"},
                                           SwipeCase{30, 0, ""},      // too short
                                           SwipeCase{200, 200, ""},   // diagonal
                                           SwipeCase{0, -300, ""}));  // vertical

TEST_F(Input, SwipeBubblesFromThePressedNodeAndIsNoTap) {
    drag(150, 150, 250, 0);
    EXPECT_EQ(events.back(), "swipe1");
    EXPECT_EQ(std::count(events.begin(), events.end(), "button:click"), 0);
}

TEST_F(Input, HiddenOrDisabledNodesTakeNoInput) {
    button->setVisible(false);
    tapAt(150, 150);
    other->setEnabled(false);
    tapAt(150, 450);
    EXPECT_TRUE(events.empty());
}

TEST_F(Input, GroupsAreHitOnlyWhereTheirChildrenAre) {
    auto* group = stage.add<tk::Node>("group");
    // Added last, the group lies above the button. It lets the tap through until its own mouse
    // input is enabled; from then on it is the target itself and the button gets nothing.
    group->setSize(750, 1334);  // laid over everything, like the side menu
    tapAt(150, 150);
    EXPECT_EQ(events.back(), "button:click");
    group->setMouseEnabled(true);
    events.clear();
    tapAt(150, 150);
    EXPECT_TRUE(events.empty());
}

TEST_F(Input, BackKeyGoesToTheHandler) {
    int backs = 0;
    // With no handler set the key must simply do nothing.
    stage.backKey();
    stage.onBackKey = [&] { ++backs; };
    stage.backKey();
    EXPECT_EQ(backs, 1);

    // A layer over the screens takes the key while it is set, and may let it go from inside.
    int layerBacks = 0;
    stage.backKeyLayer = [&] {
        ++layerBacks;
        stage.backKeyLayer = nullptr;
    };
    stage.backKey();
    EXPECT_EQ(layerBacks, 1);
    EXPECT_EQ(backs, 1);
    stage.backKey();
    EXPECT_EQ(layerBacks, 1);
    EXPECT_EQ(backs, 2);
}
