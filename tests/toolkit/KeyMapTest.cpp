/*
 * Checks keyboard control, control hints and the mouse wheel against small stages. The first
 * fixture binds keys to named controls and logs the events those controls receive, so a key press
 * can be compared with a real touch. Its tests cover holding, refusal while a control cannot be
 * reached, and controls chosen at the time of the press. The second fixture nests a vertical list
 * in a horizontal scroller to find out which of the two a wheel movement reaches.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/StageFixture.h"
#include "toolkit/ControlHints.h"
#include "toolkit/KeyMap.h"
#include "toolkit/ListData.h"
#include "toolkit/ListView.h"
#include "toolkit/PointerEvent.h"
#include "toolkit/Rect.h"
#include "toolkit/Scroller.h"

// Two buttons in a group, one of them under a panel that can cover it, and a carousel.
class Keys : public StageFixture {
protected:
    tk::KeyMap keys{stage};
    tk::Node* group = nullptr;
    tk::Rect* play = nullptr;
    tk::Rect* record = nullptr;
    tk::Rect* panel = nullptr;
    tk::Rect* carousel = nullptr;
    std::vector<std::string> events;

    void SetUp() override {
        group = stage.add<tk::Node>("controls");
        play = group->add<tk::Rect>("play");
        play->move(100, 100);
        play->setSize(100, 100);
        record = group->add<tk::Rect>("record");
        record->move(300, 100);
        record->setSize(100, 100);
        carousel = stage.add<tk::Rect>("carousel");
        carousel->move(0, 600);
        carousel->setSize(750, 400);
        panel = stage.add<tk::Rect>("panel");
        panel->move(250, 50);
        panel->setSize(200, 200);
        panel->setVisible(false);
        for (tk::Node* n : {static_cast<tk::Node*>(play), static_cast<tk::Node*>(record)}) {
            for (const char* type : {"mouseDown", "mouseUp", "click"}) {
                n->addEventListener(type, [this, n](tk::Event& e) {
                    events.push_back(n->name() + ":" + e.type());
                });
            }
        }
        carousel->addEventListener("swipe", [this](tk::Event& e) {
            events.push_back("swipe" + std::to_string(static_cast<tk::SwipeEvent&>(e).offsetX));
        });
        // The first of a key's controls that a finger could touch is the one it drives.
        keys.bindTouch("space", {"missing", "controls/play"});
        // The bare name is enough to find a control nested inside a group; a path such as
        // "controls/play" works as well.
        keys.bindTouch("r", {"record"});
        // SwipeBack arrives at the carousel with offsetX 1 and SwipeForward with -1.
        keys.bind("up", {{"carousel", {}, tk::KeyMap::Gesture::SwipeBack}});
        keys.bind("down", {{"carousel", {}, tk::KeyMap::Gesture::SwipeForward}});
    }
};

TEST_F(Keys, EachKeyDrivesItsControlAsATouchDoes) {
    struct Case {
        std::string key;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"space", {"play:mouseDown", "play:mouseUp", "play:click"}},
        {"r", {"record:mouseDown", "record:mouseUp", "record:click"}},
        {"up", {"swipe1"}},
        {"down", {"swipe-1"}},
        {"x", {}},
    };
    for (const Case& c : cases) {
        events.clear();
        keys.keyDown(c.key);
        keys.keyUp(c.key);
        EXPECT_EQ(events, c.expected) << c.key;
    }
}

TEST_F(Keys, AHeldKeyHoldsItsControlUntilReleasedAndKeepsOtherKeysOut) {
    EXPECT_TRUE(keys.keyDown("r"));
    EXPECT_EQ(events, (std::vector<std::string>{"record:mouseDown"}));
    EXPECT_TRUE(keys.holding());
    // Only one key can hold a control at a time. The refused key's release must also return false,
    // or it would end the press that "r" still holds.
    EXPECT_FALSE(keys.keyDown("space"));
    EXPECT_FALSE(keys.keyUp("space"));
    EXPECT_TRUE(keys.keyUp("r"));
    EXPECT_EQ(events,
              (std::vector<std::string>{"record:mouseDown", "record:mouseUp", "record:click"}));
    // Let go where it went down, as when the window loses the keyboard.
    events.clear();
    keys.keyDown("r");
    // Releasing this way completes the tap, click included; it does not cancel it.
    keys.releaseAll();
    EXPECT_FALSE(keys.holding());
    EXPECT_EQ(events,
              (std::vector<std::string>{"record:mouseDown", "record:mouseUp", "record:click"}));
}

TEST_F(Keys, NothingWhileTheControlIsHiddenDisabledCoveredOrOffTheStage) {
    struct Case {
        const char* what;
        std::function<void()> make, undo;
    };
    // The panel spans 250 to 450 across and 50 to 250 down, which covers the whole of record at
    // 300 to 400 by 100 to 200. An x of 800 puts record past the right edge of the stage. Each
    // undo restores the layout for the next case.
    const std::vector<Case> cases{
        {"hidden", [&] { record->setVisible(false); }, [&] { record->setVisible(true); }},
        {"group hidden", [&] { group->setVisible(false); }, [&] { group->setVisible(true); }},
        {"disabled", [&] { record->setEnabled(false); }, [&] { record->setEnabled(true); }},
        {"group disabled", [&] { group->setEnabled(false); }, [&] { group->setEnabled(true); }},
        {"covered", [&] { panel->setVisible(true); }, [&] { panel->setVisible(false); }},
        {"off the stage", [&] { record->setX(800); }, [&] { record->setX(300); }},
    };
    for (const Case& c : cases) {
        events.clear();
        c.make();
        EXPECT_EQ(keys.target("r"), nullptr) << c.what;
        EXPECT_FALSE(keys.keyDown("r")) << c.what;
        // The release of a refused press must send nothing either, hence the check for an empty
        // log after it.
        keys.keyUp("r");
        EXPECT_TRUE(events.empty()) << c.what;
        c.undo();
        // Finding the control again after the undo shows that the change made above was what
        // blocked it.
        EXPECT_EQ(keys.target("r"), record) << c.what;
    }
    // A control that takes no touch itself is driven through the one it belongs to.
    record->setMouseEnabled(false);
    group->setMouseEnabled(true);
    EXPECT_EQ(keys.target("r"), record);
}

TEST_F(Keys, AFinderNamesAControlThatDependsOnTheState) {
    tk::Node* chosen = play;
    // The finder captures chosen by reference and is asked again at each press. Once it returns
    // null, the second press finds no control and adds nothing to the log.
    keys.bind("left", {{"", [&](tk::Stage&) { return chosen; }, tk::KeyMap::Gesture::Touch}});
    keys.keyDown("left");
    keys.keyUp("left");
    chosen = nullptr;
    keys.keyDown("left");
    keys.keyUp("left");
    EXPECT_EQ(events, (std::vector<std::string>{"play:mouseDown", "play:mouseUp", "play:click"}));
}

TEST_F(Keys, HintsTellAControlFromTheScreenAndNameIconsWithTheirText) {
    tk::ControlHints hints;
    hints.setTooltip("controls", "控制");
    hints.setTooltip("record", "按住录音");
    EXPECT_TRUE(hints.actsAt(stage, 150, 150));
    EXPECT_FALSE(hints.actsAt(stage, 600, 300));  // nothing there
    EXPECT_FALSE(hints.actsAt(stage, 300, 800));  // listens only to swipes
    // A control's own tooltip wins over its group's. The play button has none, so the point (150,
    // 150) falls back to the text set for "controls".
    EXPECT_EQ(hints.tooltipAt(stage, 350, 150), "按住录音");
    EXPECT_EQ(hints.tooltipAt(stage, 150, 150), "控制");
    EXPECT_EQ(hints.tooltipAt(stage, 300, 800), "");
}

// A list of 50 rows of 100 in a 750x500 view inside a horizontal scroller twice the stage's width.
class Wheel : public StageFixture {
protected:
    tk::Scroller* outer = nullptr;
    tk::ListView* list = nullptr;

    void SetUp() override {
        outer = stage.add<tk::Scroller>("outer");
        outer->setDirection(tk::Scroller::Direction::Horizontal);
        outer->setSize(750, 1334);
        // The outer scroller can move 1500 - 750 = 750, and the list 50 * 100 - 500 = 4500.
        outer->setContentSize(1500);
        list = outer->content()->add<tk::ListView>("list");
        list->setSize(750, 500);
        list->setItemSize(100);
        auto data = std::make_shared<tk::ListData>();
        for (int i = 0; i < 50; ++i) {
            data->push(tk::Value::object({{"n", static_cast<std::int64_t>(i)}}));
        }
        list->setDataProvider(data);
    }
};

TEST_F(Wheel, ScrollsTheInnermostScrollerThatCanMoveThatWay) {
    struct Case {
        double x, y, dx, dy;
        double listAfter, outerAfter;
        bool moved;
    };
    // The rows run in order on the same stage, so each expects the positions left by the one
    // before; reordering them breaks the numbers. For example, the outer scroller goes to 120,
    // then 120 + 200 = 320, then 321. A movement cut short at a limit still counts as moved, as
    // with -1000 from 150, while one that changes nothing returns false.
    const std::vector<Case> cases{
        {300, 200, 0, 250, 250, 0, true},      // down the list
        {300, 200, 0, -100, 150, 0, true},     // and back up
        {300, 200, 0, -1000, 0, 0, true},      // to its top, no further
        {300, 200, 0, -10, 0, 0, false},       // at the top: the outer scroller cannot go up
        {300, 200, 120, 0, 0, 120, true},      // sideways: the list cannot, the outer can
        {300, 900, 0, 200, 0, 320, true},      // below the list a plain wheel moves the outer
        {300, 200, 0, 9000, 4500, 320, true},  // the list's end
        {300, 200, 0, 1, 4500, 321, true},     // past it, the outer one moves
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stage.wheel(c.x, c.y, c.dx, c.dy), c.moved) << c.y << " " << c.dy;
        EXPECT_DOUBLE_EQ(list->scrollPosition(), c.listAfter) << c.y << " " << c.dy;
        EXPECT_DOUBLE_EQ(outer->scrollPosition(), c.outerAfter) << c.y << " " << c.dy;
    }
}

TEST_F(Wheel, NothingScrollsWhileDisabledOrTurnedOff) {
    list->setScrollEnabled(false);
    EXPECT_TRUE(stage.wheel(300, 200, 0, 100));  // the outer one takes it
    EXPECT_DOUBLE_EQ(list->scrollPosition(), 0);
    // Back to 0, because the wheel above moved the outer scroller and the last check needs a known
    // start.
    outer->setScrollPosition(0);
    outer->setEnabled(false);
    EXPECT_FALSE(stage.wheel(300, 200, 0, 100));
    EXPECT_DOUBLE_EQ(outer->scrollPosition(), 0);
}
