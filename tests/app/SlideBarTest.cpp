/*
 * Drives an on/off switch and then the side menu that holds two of them, with simulated pointer
 * input and a scheduler advanced by hand, so an animation can be caught halfway or run to its end.
 * The switch tests cover its state, events, colour and knob position, by tap, by drag and by
 * direct write. The menu tests build on these: a switch writes the loop flags in Config and locks
 * the menu while pressed, and the menu refuses moves while it is locked or animating. Config and
 * the installed services are global, so the menu fixture resets them around each test. Both parts
 * end by tearing objects down in the middle of a gesture or move.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Config.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/CustomSlideButton.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/SlideBar.h"
#include "device/Services.h"
#include "support/FakeBrowser.h"
#include "support/StageFixture.h"
#include "toolkit/Rect.h"

namespace {

// The same two strings serve as values of the state and as names of the events the switch sends.
const std::string ON = CustomSlideButton::STS_ON;
const std::string OFF = CustomSlideButton::STS_OFF;

// Longer than any animation of the menu or of a switch.
constexpr double kSettle = 500;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The switch on its own.

class SlideButton : public StageFixture {
protected:
    // The stage owns the switch; this pointer is valid only until the switch is removed from the
    // stage.
    CustomSlideButton* sw = nullptr;
    std::vector<std::string> events;

    void SetUp() override {
        sw = stage.add<CustomSlideButton>("switch");
        sw->move(100, 200);
        sw->setSize(102, 62);
        // Both events go into one list, so a test can check their order and that none was sent
        // twice.
        for (const std::string& name : {ON, OFF}) {
            sw->addEventListener(name, [this](tk::Event& e) { events.push_back(e.type()); });
        }
    }
    double knobX() const { return sw->slide->x(); }
    // Presses the knob at its centre, moves the pointer by dx in two steps, releases there.
    void dragKnob(double dx, double* heldAt = nullptr) {
        auto [x, y] = centre(sw->slide);
        stage.pointerDown(x, y);
        // The halfway stop gives the switch two moves to follow. A knob that added the full offset
        // to its current position at each move would end too far along.
        stage.pointerMove(x + dx / 2, y);
        stage.pointerMove(x + dx, y);
        // The position has to be read before the release, because the release sends the knob on to
        // one of its two ends.
        if (heldAt != nullptr) {
            *heldAt = knobX();
        }
        stage.pointerUp(x + dx, y);
    }
};

TEST_F(SlideButton, StartsOffWithAWhiteTrackAndTheKnobAtTheLeft) {
    EXPECT_EQ(sw->state.get(), OFF);
    EXPECT_EQ(sw->backRectColor.get(), 0xFFFFFFu);
    EXPECT_EQ(sw->slot->fillColor(), 0xFFFFFFu);
    EXPECT_DOUBLE_EQ(knobX(), sw->slot->x());
    EXPECT_DOUBLE_EQ(sw->slideDuration, 200);
    EXPECT_EQ(sw->slot->name(), "slot");
    EXPECT_EQ(sw->slide->name(), "slide");
}

// State, event and colour change at the tap itself, before any time passes; only the knob takes
// time to follow.
TEST_F(SlideButton, TapTogglesAndTheKnobSlidesInTwoHundredMilliseconds) {
    tap(sw->slide);
    EXPECT_EQ(sw->state.get(), ON);
    EXPECT_EQ(events, (std::vector<std::string>{"on"}));
    EXPECT_EQ(sw->backRectColor.get(), 0x4DD963u);
    EXPECT_EQ(sw->slot->fillColor(), 0x4DD963u);
    scheduler.advance(100);
    // Halfway through the 200 ms only the limits are checked, so the test does not depend on the
    // curve of the movement.
    EXPECT_GT(knobX(), 0);
    EXPECT_LT(knobX(), 40);
    // This makes 210 ms in all, just past the duration. The knob is as wide as the switch is tall,
    // so its end is 102 - 62 = 40.
    scheduler.advance(110);
    EXPECT_DOUBLE_EQ(knobX(), 40);  // the track's width less the knob's

    tap(sw->slide);
    EXPECT_EQ(sw->state.get(), OFF);
    EXPECT_EQ(events, (std::vector<std::string>{"on", "off"}));
    EXPECT_EQ(sw->slot->fillColor(), 0xFFFFFFu);
    scheduler.advance(kSettle);
    EXPECT_DOUBLE_EQ(knobX(), 0);
}

// The second tap comes 50 ms into a slide of 200 ms. It must go by the state, which is already on,
// and its slide must win over the one still running, or the knob would stop at 40 with the state
// off.
TEST_F(SlideButton, SecondTapWhileTheKnobStillSlidesTogglesBack) {
    tap(sw->slide);
    scheduler.advance(50);
    tap(sw->slide);
    scheduler.advance(kSettle);
    EXPECT_EQ(sw->state.get(), OFF);
    EXPECT_EQ(events, (std::vector<std::string>{"on", "off"}));
    EXPECT_DOUBLE_EQ(knobX(), 0);
}

// The rows run on one switch and the event list is not cleared between them, so each row expects
// the whole history so far. The repeated write of ON therefore shows the same single event, and
// the order of the rows matters.
TEST_F(SlideButton, WritingTheStateAppliesOnlyNewValues) {
    struct Case {
        std::string write;
        std::vector<std::string> events;
        std::uint32_t colour;
        double knob;
    };
    const Case cases[] = {
        {OFF, {}, 0xFFFFFF, 0},
        {ON, {"on"}, 0x4DD963, 40},
        {ON, {"on"}, 0x4DD963, 40},
        {OFF, {"on", "off"}, 0xFFFFFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("write " + c.write);
        sw->state = c.write;
        scheduler.advance(kSettle);
        EXPECT_EQ(sw->state.get(), c.write);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(sw->slot->fillColor(), c.colour);
        EXPECT_DOUBLE_EQ(knobX(), c.knob);
    }
}

TEST_F(SlideButton, DragClampsToTheTrackAndReleaseDecidesByTheKnobsCentre) {
    // Track 102 wide, knob 62: the knob runs from 0 to 40, and half the track is 51.
    struct Case {
        std::string from;
        double dx;
        double held;  // the knob's x while the pointer is still down
        std::string after;
        std::vector<std::string> events;
    };
    // The side is chosen by the knob's x plus 31, half its width, against 51. From off, 20 gives
    // 51 and turns on, while 19 gives 50 and falls back. From on, the knob starts at 40: -19
    // leaves it at 21 with its centre at 52, still on, and -21 leaves it at 19 with its centre at
    // 50, which is off.
    const Case cases[] = {
        {OFF, -80, 0, OFF, {}},       // past the left end
        {OFF, 300, 40, ON, {"on"}},   // past the right end
        {OFF, 20, 20, ON, {"on"}},    // centre exactly at half the track
        {OFF, 19, 19, OFF, {}},       // just short of it: back to off, nothing sent
        {ON, -19, 21, ON, {}},        // released on the side it had
        {ON, -21, 19, OFF, {"off"}},  // just past half from the on side
        {ON, 80, 40, ON, {}},         // past the right end while on
        {ON, -300, 0, OFF, {"off"}},  // past the left end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " dragged by " + std::to_string(c.dx));
        // The starting state is itself a write and may send an event and start a slide. Both must
        // be over before the drag, hence the wait and the clearing of the list.
        sw->state = c.from;
        scheduler.advance(kSettle);
        events.clear();

        // The value lies outside the range 0 to 40, so it cannot pass for a real knob position.
        double held = -1;
        dragKnob(c.dx, &held);
        EXPECT_DOUBLE_EQ(held, c.held);
        scheduler.advance(kSettle);
        EXPECT_EQ(sw->state.get(), c.after);
        EXPECT_EQ(events, c.events);
        EXPECT_DOUBLE_EQ(knobX(), c.after == ON ? 40 : 0);
    }
}

// With a track of 40 and a knob of 62 the usual right end would be 40 - 62 = -22. The range has to
// shrink to the single point at the track's left edge instead of turning negative.
TEST_F(SlideButton, KnobWiderThanTheTrackNeverLeavesIt) {
    sw->setSize(40, 62);  // the knob is as wide as the switch is tall
    ASSERT_GT(sw->slide->width(), sw->slot->width());
    // Far and short drags in both directions share one switch. The first release turns it on, and
    // the later ones find it on already.
    for (double dx : {-100.0, 100.0, 15.0, -15.0}) {
        SCOPED_TRACE(dx);
        double held = -1;
        dragKnob(dx, &held);
        EXPECT_DOUBLE_EQ(held, sw->slot->x());
        scheduler.advance(kSettle);
        EXPECT_DOUBLE_EQ(knobX(), sw->slot->x());
    }
    // Its centre is past half the track wherever it stands, so a release turns it on.
    EXPECT_EQ(sw->state.get(), ON);
    // A tap reverses the state and does not ask where the knob's centre is. By the rule for a drag
    // the switch could never be turned off at this size, since the centre stays at 31 and half the
    // track is 20.
    tap(sw->slide);
    scheduler.advance(kSettle);
    EXPECT_EQ(sw->state.get(), OFF);
    EXPECT_DOUBLE_EQ(knobX(), sw->slot->x());
}

// The clean-up comes in the middle of a press, when the switch has listeners on the stage as well
// as on itself. Both kinds must go.
TEST_F(SlideButton, CleanEventDropsTheStageListenersAndTheTap) {
    auto [x, y] = centre(sw->slide);
    stage.pointerDown(x, y);
    // During a press the moves and the release are heard on the stage, so a drag goes on when the
    // pointer leaves the knob.
    EXPECT_TRUE(stage.hasEventListener("mouseMove"));
    EXPECT_TRUE(stage.hasEventListener("mouseUp"));
    sw->cleanEvent();
    EXPECT_FALSE(stage.hasEventListener("mouseMove"));
    EXPECT_FALSE(stage.hasEventListener("mouseUp"));
    // With the listener still in place this move would take the knob to 30.
    stage.pointerMove(x + 30, y);
    EXPECT_DOUBLE_EQ(knobX(), 0);
    stage.pointerUp(x + 30, y);

    tap(sw->slide);
    scheduler.advance(kSettle);
    EXPECT_EQ(sw->state.get(), OFF);
    EXPECT_TRUE(events.empty());
    // The new press must not put the stage listeners back after the clean-up.
    EXPECT_FALSE(stage.hasEventListener("mouseMove"));
}

// The stage outlives the switch, so a listener left on it would call into a destroyed object at
// the next move or release. Here no cleanEvent is called first: destruction alone has to remove
// them.
TEST_F(SlideButton, DestroyedMidDragIsNeverCalled) {
    auto [x, y] = centre(sw->slide);
    stage.pointerDown(x, y);
    stage.pointerMove(x + 10, y);
    stage.removeChild(sw);  // destroyed here
    // The fixture gives up its pointer, since the object behind it is gone.
    sw = nullptr;
    stage.pointerMove(x + 30, y);
    stage.pointerUp(x + 30, y);
    scheduler.advance(kSettle);
    EXPECT_FALSE(stage.hasEventListener("mouseMove"));
    EXPECT_FALSE(stage.hasEventListener("mouseUp"));
}

// ---------------------------------------------------------------------------------------------
// The menu.

class SlideBarTest : public StageFixture {
protected:
    FakeBrowser browser;
    SlideBar* menu = nullptr;

    // The order counts: flags and services are set before the menu is made, because a new menu
    // takes the positions of its switches from the flags in Config.
    void SetUp() override {
        Config::reset(ConfigSettings{}, nullptr);
        device::Services services;
        services.browser = &browser;
        device::Services::install(services);
        menu = makeMenu();
    }
    void TearDown() override {
        // The installed services point to the browser in this fixture, so they are replaced before
        // it is destroyed. The reset of Config keeps a loop flag or page address from reaching the
        // next test.
        device::Services::install(device::Services{});
        Config::reset(ConfigSettings{}, nullptr);
    }
    SlideBar* makeMenu() { return stage.add<SlideBar>(stage.width(), stage.height()); }
    // Replaces the menu as a change of screen would: clean up, destroy, create. Config is left
    // alone, so the new menu shows whatever the flags say at that moment.
    void replaceMenu() {
        menu->cleanEvent();
        stage.removeChild(menu);
        menu = makeMenu();
    }
    double panelX() const { return menu->slideBar->x(); }
    // The menu must be closed and unlocked when this is called, because clickMove reverses the
    // position: on an open menu it would start a close.
    void open() {
        menu->clickMove();
        scheduler.advance(kSettle);
        ASSERT_DOUBLE_EQ(panelX(), menu->openX());
    }
    void tapSwitch(CustomSlideButton* sw) {
        tap(sw->slide);
        scheduler.advance(kSettle);
    }
    // A point on the panel where nothing but the panel is.
    std::pair<double, double> blankPanelPoint() const { return {stage.width() - 60, 1100}; }
};

TEST_F(SlideBarTest, ClosedAtCreationWithEveryPartNamed) {
    // Closed means that the panel's left edge stands exactly on the right edge of the stage, so
    // nothing of the panel can be seen or touched.
    EXPECT_DOUBLE_EQ(panelX(), stage.width());
    EXPECT_FALSE(menu->maskRect->visible());
    EXPECT_FALSE(menu->backVisiable.get());
    EXPECT_FALSE(menu->isMoving);
    EXPECT_TRUE(menu->isCanMove);
    EXPECT_LT(menu->openX(), stage.width() / 2);
    // A panel of 0.62 of the stage, flush with the right edge when open, begins at about 0.38 of
    // the width. That is the open position used in the table of start positions below.
    EXPECT_NEAR(menu->slideBar->width(), stage.width() * 0.62, 1);
    for (const char* name :
         {"slideBar", "maskRect", "localLoop", "allLoop", "moreApp1", "moreApp2", "estimate"}) {
        EXPECT_NE(menu->findByName(name), nullptr) << name;
    }
    EXPECT_EQ(menu->findByName("localLoop"), menu->localLoop);
    EXPECT_EQ(menu->findByName("allLoop"), menu->allLoop);
    // Closed, it takes no touches from the host screen.
    EXPECT_EQ(stage.hitTest(100, 600), &stage);
    EXPECT_EQ(stage.hitTest(stage.width() - 10, 600), &stage);
}

TEST_F(SlideBarTest, OpensWithTheMaskTakingTapsAndClosesBehindIt) {
    menu->clickMove();
    EXPECT_TRUE(menu->isMoving);
    EXPECT_TRUE(menu->slideBar->visible());
    EXPECT_TRUE(menu->maskRect->visible());
    // The mask takes touches from the first moment of the opening, not only once the panel has
    // arrived. The point lies to the left of the panel.
    EXPECT_EQ(stage.hitTest(60, 600), menu->maskRect);
    EXPECT_TRUE(menu->backVisiable.get());
    scheduler.advance(150);
    EXPECT_GT(panelX(), menu->openX());
    EXPECT_LT(panelX(), stage.width());
    scheduler.advance(kSettle);
    EXPECT_FALSE(menu->isMoving);
    EXPECT_DOUBLE_EQ(panelX(), menu->openX());
    EXPECT_NEAR(menu->maskRect->alpha(), 0.4, 1e-9);

    menu->clickMove();
    EXPECT_TRUE(menu->isMoving);
    scheduler.advance(150);
    // While closing, the mask fades but stays visible, and backVisiable stays true. Both are
    // switched off only when the panel has arrived.
    EXPECT_TRUE(menu->maskRect->visible());
    EXPECT_LT(menu->maskRect->alpha(), 0.4);
    EXPECT_TRUE(menu->backVisiable.get());
    scheduler.advance(kSettle);
    EXPECT_FALSE(menu->isMoving);
    EXPECT_DOUBLE_EQ(panelX(), stage.width());
    EXPECT_FALSE(menu->maskRect->visible());
    EXPECT_FALSE(menu->backVisiable.get());

    // And again: the closed position is exact, so the next press opens.
    open();
}

// A request during a move is dropped, not queued: after the running move ends, nothing further
// starts. Each pass opens and closes once, so the next one begins with the menu closed.
TEST_F(SlideBarTest, RequestsWhileAnAnimationRunsAreIgnored) {
    using Request = void (*)(SlideBar&);
    const std::pair<const char*, Request> requests[] = {
        {"clickMove", [](SlideBar& m) { m.clickMove(); }},
        {"moveTo left", [](SlideBar& m) { m.moveTo("left"); }},
        {"moveTo right", [](SlideBar& m) { m.moveTo("right"); }},
    };
    for (auto [name, request] : requests) {
        SCOPED_TRACE(name);
        // While opening: the menu still ends open.
        menu->clickMove();
        scheduler.advance(100);
        // At 100 ms the move is still under way. For clickMove the danger is a reversal, for
        // moveTo a second move in the same or the opposite direction.
        request(*menu);
        scheduler.advance(kSettle);
        EXPECT_DOUBLE_EQ(panelX(), menu->openX());
        EXPECT_TRUE(menu->maskRect->visible());
        // While closing: it still ends closed.
        menu->clickMove();
        scheduler.advance(100);
        request(*menu);
        scheduler.advance(kSettle);
        EXPECT_DOUBLE_EQ(panelX(), stage.width());
        EXPECT_FALSE(menu->maskRect->visible());
    }
}

TEST_F(SlideBarTest, TwoQuickPressesOfTheMenuButtonOpenOnce) {
    int ends = 0;
    // Counting the ends shows what the final position alone could not: an opening that ran twice
    // would leave the panel in the same place.
    menu->move1.addEventListener("effectEnd", [&](tk::Event&) { ++ends; });
    menu->clickMove();
    scheduler.advance(16);
    menu->clickMove();
    scheduler.advance(kSettle);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(menu->move2.isPlaying());
    EXPECT_DOUBLE_EQ(panelX(), menu->openX());
}

// Opening needs the panel exactly at the stage width, so even w - 1 is refused. Closing needs it
// at half the width or less: w / 2 starts, w / 2 + 1 does not. A word other than left or right
// does nothing.
TEST_F(SlideBarTest, OpensOnlyFromFullyClosedAndClosesOnlyAtOrLeftOfHalf) {
    const double w = stage.width();
    struct Case {
        double x;
        const char* direction;
        bool starts;
    };
    const Case cases[] = {
        {w, "left", true},           {w - 1, "left", false},  {w * 0.38, "left", false},
        {w / 2 + 1, "right", false}, {w - 1, "right", false}, {w / 2, "right", true},
        {w * 0.38, "right", true},   {0, "right", true},      {w, "sideways", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.direction) + " from " + std::to_string(c.x));
        // Each row gets a fresh menu, since a panel still marked as moving would refuse the
        // request whatever its position.
        replaceMenu();
        menu->slideBar->setX(c.x);
        menu->moveTo(c.direction);
        EXPECT_EQ(menu->isMoving, c.starts);
        scheduler.advance(kSettle);
        // A refused request leaves the panel where it was put. An accepted one runs to the full
        // open or closed position, wherever it began.
        double expected = !c.starts ? c.x : std::string(c.direction) == "left" ? menu->openX() : w;
        EXPECT_DOUBLE_EQ(panelX(), expected);
    }
}

// The lock is checked in both states and for each way in: the menu button, a direct move and a tap
// on the mask.
TEST_F(SlideBarTest, MoveLockRefusesOpeningAndClosing) {
    menu->isCanMove = false;
    menu->clickMove();
    menu->moveTo("left");
    scheduler.advance(kSettle);
    EXPECT_DOUBLE_EQ(panelX(), stage.width());
    menu->isCanMove = true;
    open();
    menu->isCanMove = false;
    menu->clickMove();
    menu->moveTo("right");
    tapAt(60, 600);
    scheduler.advance(kSettle);
    EXPECT_DOUBLE_EQ(panelX(), menu->openX());
}

TEST_F(SlideBarTest, SwipeTowardsTheRightOnThePanelCloses) {
    open();
    auto [x, y] = blankPanelPoint();
    // The direction of the swipe decides, not its length: both drags cover 200. The second starts
    // where the first ended, still on the panel.
    drag(x, y, -200, 0);  // towards the left: stays open
    scheduler.advance(kSettle);
    EXPECT_DOUBLE_EQ(panelX(), menu->openX());
    drag(x - 200, y, 200, 0);
    scheduler.advance(kSettle);
    EXPECT_DOUBLE_EQ(panelX(), stage.width());
}

TEST_F(SlideBarTest, TapBesideTheOpenMenuClosesItAndATapOnThePanelDoesNot) {
    open();
    auto [x, y] = blankPanelPoint();
    // The panel lies over the mask and must keep this tap from reaching it, or touching a blank
    // spot would close the menu.
    tapAt(x, y);
    scheduler.advance(kSettle);
    EXPECT_DOUBLE_EQ(panelX(), menu->openX());
    tapAt(60, 600);
    scheduler.advance(kSettle);
    EXPECT_DOUBLE_EQ(panelX(), stage.width());
    EXPECT_FALSE(menu->maskRect->visible());
}

TEST_F(SlideBarTest, EntriesOpenTheirPagesAndTheMenuStaysOpen) {
    // The menu already exists at this point, so the entries cannot have taken their addresses when
    // it was created; they have to read Config later.
    Config::moreAppUrl1 = "http://127.0.0.1:9/first";
    Config::moreAppUrl2 = "http://127.0.0.1:9/second";
    Config::estimateUrl = "http://127.0.0.1:9/rate";
    open();
    const std::pair<const char*, std::string> entries[] = {
        {"moreApp1", Config::moreAppUrl1},
        {"moreApp2", Config::moreAppUrl2},
        {"estimate", Config::estimateUrl},
    };
    for (const auto& [name, url] : entries) {
        SCOPED_TRACE(name);
        browser.clear();
        tk::Node* entry = menu->findByName(name);
        ASSERT_NE(entry, nullptr);
        tap(entry);
        scheduler.advance(kSettle);
        // Comparing the whole list also catches a page opened twice or the page of another entry.
        EXPECT_EQ(browser.opened(), std::vector<std::string>{url});
        EXPECT_DOUBLE_EQ(panelX(), menu->openX());
        EXPECT_TRUE(menu->maskRect->visible());
    }
}

// Turning one loop on turns the other off, in the flag and in the switch, while turning one off
// touches nothing else. From local on, a tap on allLoop gives local off and all on; a tap on
// localLoop gives both off.
TEST_F(SlideBarTest, LoopSwitchesKeepAtMostOneFlagOn) {
    struct Case {
        bool local, all;  // before
        const char* tapped;
        bool localAfter, allAfter;
    };
    const Case cases[] = {
        {false, false, "localLoop", true, false},
        {false, false, "allLoop", false, true},
        {true, false, "allLoop", false, true},  // the loop over all lessons replaces it
        {false, true, "localLoop", true, false},
        {true, false, "localLoop", false, false},  // off leaves the other as it was
        {false, true, "allLoop", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tapped) + " from " + std::to_string(c.local) +
                     std::to_string(c.all));
        // The flags have to be set before the menu is replaced, because the switches take their
        // first state from them.
        Config::isLoopLocal = c.local;
        Config::isLoopAll = c.all;
        replaceMenu();
        open();
        tapSwitch(c.tapped == std::string("localLoop") ? menu->localLoop : menu->allLoop);
        EXPECT_EQ(Config::isLoopLocal, c.localAfter);
        EXPECT_EQ(Config::isLoopAll, c.allAfter);
        EXPECT_EQ(menu->localLoop->state.get(), c.localAfter ? ON : OFF);
        EXPECT_EQ(menu->allLoop->state.get(), c.allAfter ? ON : OFF);
        // The knob is checked as well as the state, because the switch that was not tapped has to
        // slide back too.
        EXPECT_DOUBLE_EQ(menu->localLoop->slide->x(),
                         c.localAfter ? menu->localLoop->onX() : menu->localLoop->offX());
        EXPECT_DOUBLE_EQ(menu->allLoop->slide->x(),
                         c.allAfter ? menu->allLoop->onX() : menu->allLoop->offX());
        // The lock is open again: the menu closes.
        EXPECT_TRUE(menu->isCanMove);
        menu->clickMove();
        scheduler.advance(kSettle);
        EXPECT_DOUBLE_EQ(panelX(), stage.width());
    }
}

TEST_F(SlideBarTest, AMenuMadeLaterShowsTheFlagsAndAResetTurnsBothOff) {
    open();
    tapSwitch(menu->allLoop);
    // The next screen makes its own menu.
    replaceMenu();
    EXPECT_EQ(menu->allLoop->state.get(), ON);
    EXPECT_EQ(menu->localLoop->state.get(), OFF);
    // No time has passed since the menu was made, so the knob must stand at its end from the start
    // and not slide there.
    EXPECT_DOUBLE_EQ(menu->allLoop->slide->x(), menu->allLoop->onX());
    EXPECT_EQ(menu->allLoop->slot->fillColor(), 0x4DD963u);
    // Showing the flags is not a change of them.
    EXPECT_TRUE(Config::isLoopAll);
    EXPECT_FALSE(Config::isLoopLocal);

    // A new run.
    Config::reset(ConfigSettings{}, nullptr);
    EXPECT_FALSE(Config::isLoopAll);
    EXPECT_FALSE(Config::isLoopLocal);
    replaceMenu();
    EXPECT_EQ(menu->allLoop->state.get(), OFF);
    EXPECT_EQ(menu->localLoop->state.get(), OFF);
}

// The lock keeps a gesture on a switch from also moving the menu. It lasts from press to release,
// whether or not the state changes.
TEST_F(SlideBarTest, PressOnASwitchLocksTheMenuUntilTheRelease) {
    open();
    CustomSlideButton* sw = menu->localLoop;
    auto [x, y] = centre(sw->slide);
    stage.pointerDown(x, y);
    EXPECT_FALSE(menu->isCanMove);
    // The open panel would accept this request if the press had not locked it.
    menu->moveTo("right");
    EXPECT_FALSE(menu->isMoving);
    // A small drag that stays on the off side: no change of state.
    stage.pointerMove(x + 10, y);
    stage.pointerUp(x + 10, y);
    scheduler.advance(kSettle);
    EXPECT_EQ(sw->state.get(), OFF);
    EXPECT_TRUE(menu->isCanMove);
    menu->clickMove();
    scheduler.advance(kSettle);
    EXPECT_DOUBLE_EQ(panelX(), stage.width());

    // A press on the track released off the switch unlocks as well.
    open();
    // A point 5 inside the right end of the track, clear of the knob, which stands at the left.
    // The press on the track must lock the menu as one on the knob does.
    stage.pointerDown(sw->slot->stageX() + sw->slot->width() - 5, y);
    EXPECT_FALSE(menu->isCanMove);
    stage.pointerUp(60, 600);
    EXPECT_TRUE(menu->isCanMove);
    EXPECT_DOUBLE_EQ(panelX(), menu->openX());  // the release was no tap on the mask
}

// The drag goes to the right, the direction that closes the menu when it is made on the panel.
// Begun on a knob, it may only move the knob.
TEST_F(SlideBarTest, DraggingAKnobFarIsNoSwipeOfTheMenu) {
    open();
    auto [x, y] = centre(menu->allLoop->slide);
    drag(x, y, 150, 0);
    scheduler.advance(kSettle);
    EXPECT_EQ(menu->allLoop->state.get(), ON);
    EXPECT_TRUE(Config::isLoopAll);
    EXPECT_DOUBLE_EQ(panelX(), menu->openX());
}

// The panel's movement is not stopped, but what follows its end no longer runs. The mask,
// backVisiable and isMoving therefore keep the values they had during the close.
TEST_F(SlideBarTest, CleanEventLeavesARunningCloseWithoutEffect) {
    open();
    menu->clickMove();
    scheduler.advance(100);
    menu->cleanEvent();
    scheduler.advance(kSettle);
    // The panel got there, but nothing else happened.
    EXPECT_DOUBLE_EQ(panelX(), stage.width());
    EXPECT_TRUE(menu->maskRect->visible());
    EXPECT_TRUE(menu->backVisiable.get());
    EXPECT_TRUE(menu->isMoving);
}

TEST_F(SlideBarTest, CleanEventStopsTheSwitchesReachingTheFlagsAndTheStage) {
    open();
    auto [x, y] = centre(menu->localLoop->slide);
    stage.pointerDown(x, y);
    EXPECT_TRUE(stage.hasEventListener("mouseUp"));
    // Cleaning the menu must also clean its switches, one of which is holding stage listeners for
    // the press in progress.
    menu->cleanEvent();
    EXPECT_FALSE(stage.hasEventListener("mouseUp"));
    EXPECT_FALSE(stage.hasEventListener("mouseMove"));
    stage.pointerUp(x, y);
    scheduler.advance(kSettle);

    // The switches can still change their own state, but the link from them to the flags in Config
    // is cut.
    menu->localLoop->state = ON;
    menu->allLoop->state = ON;
    EXPECT_FALSE(Config::isLoopLocal);
    EXPECT_FALSE(Config::isLoopAll);
}

// Covers both things that can outlive the menu: the stage listeners of a pressed switch and a
// running animation.
TEST_F(SlideBarTest, DestroyedMidDragOrMidMoveIsNeverCalled) {
    open();
    auto [x, y] = centre(menu->allLoop->slide);
    stage.pointerDown(x, y);
    stage.pointerMove(x + 20, y);
    stage.removeChild(menu);
    menu = nullptr;
    stage.pointerMove(x + 40, y);
    stage.pointerUp(x + 40, y);
    scheduler.advance(kSettle);
    // The knob was being dragged towards on, so a release that still reached the switch could have
    // set this flag.
    EXPECT_FALSE(Config::isLoopAll);
    EXPECT_FALSE(stage.hasEventListener("mouseUp"));

    menu = makeMenu();
    menu->clickMove();
    scheduler.advance(100);
    stage.removeChild(menu);
    menu = nullptr;
    // Running the remaining time is the check here: an animation that still held the destroyed
    // menu would touch it now.
    scheduler.advance(kSettle);
}
