/*
 * Drives the widgets of a lesson player on a test stage: a picture carousel, a position bar, a row
 * of control buttons, a subtitle mode chooser, a subtitle list and the end panel's buttons. Each
 * fixture builds its widget in SetUp and, where the widget reports to a host, records the events
 * it sends. The tests then act as user and host: they tap, drag, set fields or call methods,
 * advance the scheduler by hand, and compare the visible state with the recorded reports. The
 * static flags in Config are shared by all tests, so the fixtures that set them put them back in
 * TearDown.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/Config.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ChangeSubGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ContolButtonView.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/CustomSkin/subItemRender.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/EndControlButtonGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ProgressGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/SubGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/customMovePicture.h"
#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "support/StageFixture.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/ListView.h"
#include "toolkit/Picture.h"
#include "toolkit/PointerEvent.h"
#include "toolkit/Rect.h"

namespace {

// In the mode chooser these two colours swap roles: a chosen circle is kChosen with a white label,
// the others are white with a kChosen label.
constexpr std::uint32_t kChosen = 0x1F96D8;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// Longer than a carousel move, with the frame that ends it.
constexpr double kSettle = customMovePicture::kMoveDuration + 40;

// Ends in a slash, so the expected picture names are appended as they stand.
const std::string kAsset = "Asset/learnClassAsset/";

}  // namespace

// ---------------------------------------------------------------------------------------------
// The picture carousel.

class Carousel : public StageFixture {
protected:
    // Serves both as the width of the view and as the distance of a move, so a slot shifted by one
    // move lies exactly outside the view.
    static constexpr double kWidth = 600;
    customMovePicture* carousel = nullptr;

    // Holds copies of the numbers, because the carousel sends the same event object again for
    // later moves and would overwrite them. The pointer is kept to compare identities and is not
    // read through.
    struct MoveEnd {
        unsigned num;
        double rate;
        const tk::Event* object;
    };
    // One entry for each MOVE_END heard, in order. Tests clear it after their preparatory moves,
    // so that its size counts only the moves under test.
    std::vector<MoveEnd> ends;

    // moveWidth is set before cleanAll, since the tests expect cleanAll to leave the second slot
    // one move width to the right, at 600.
    void SetUp() override {
        carousel = stage.add<customMovePicture>();
        carousel->setName("movePictureGroup");
        carousel->move(75, 100);
        carousel->setSize(kWidth, 450);
        carousel->moveWidth = kWidth;
        carousel->cleanAll();
        // The cast relies on MOVE_END being sent as a CustomEvent. The values are copied here,
        // while the event still describes this move.
        carousel->addEventListener(CustomEvent::MOVE_END, [this](tk::Event& e) {
            auto& m = static_cast<CustomEvent&>(e);
            ends.push_back({m.localPlayNum, m.localPlayRate, &e});
        });
    }
    // Loads the sources that pic(0) to pic(count - 1) name; a count of 0 hands over an empty list.
    void pictures(int count) {
        std::vector<std::string> list;
        for (int i = 0; i < count; ++i) {
            list.push_back("app-storage:/lesson/image" + std::to_string(i));
        }
        carousel->setImageAc(list);
    }
    static std::string pic(int i) { return "app-storage:/lesson/image" + std::to_string(i); }
    // Looks up the role at the time of the call. The roles are exchanged when a move ends, so a
    // test that follows one slot through a move must keep the pointer it got beforehand.
    tk::Node* centreSlot() const {
        return carousel->centerGroup() == "group1" ? carousel->group1 : carousel->group2;
    }
    tk::Node* otherSlot() const {
        return carousel->centerGroup() == "group1" ? carousel->group2 : carousel->group1;
    }
    // Pictures have a role name of their own, apart from the slots. The move test checks that
    // image1 is central exactly when group1 is.
    tk::Picture* centrePicture() const {
        return carousel->centerImage() == "image1" ? carousel->image1 : carousel->image2;
    }
    tk::Picture* otherPicture() const {
        return carousel->centerImage() == "image1" ? carousel->image2 : carousel->image1;
    }
    // Leaves the picture sources out, so the same check holds for an empty carousel, for one just
    // filled and for one cleaned in the middle of a move.
    void expectInitial() const {
        EXPECT_EQ(carousel->centerImage(), "image1");
        EXPECT_EQ(carousel->otherImage(), "image2");
        EXPECT_EQ(carousel->centerGroup(), "group1");
        EXPECT_EQ(carousel->otherGroup(), "group2");
        EXPECT_EQ(carousel->group1->x(), 0);
        EXPECT_EQ(carousel->group2->x(), kWidth);
        EXPECT_EQ(carousel->centerNum(), 0u);
        EXPECT_FALSE(carousel->isMoving());
    }
};

// The second picture stays empty after loading: the next image is not fetched ahead but set when a
// move to it starts.
TEST_F(Carousel, SettingThePicturesShowsTheFirstInTheCentreSlot) {
    expectInitial();
    EXPECT_EQ(carousel->move1.duration(), customMovePicture::kMoveDuration);
    pictures(3);
    EXPECT_EQ(carousel->image1->source(), pic(0));
    EXPECT_EQ(carousel->image2->source(), "");
    EXPECT_EQ(carousel->imageAc().size(), 3u);
    expectInitial();
}

// Walks one carousel through six moves without resetting it, so each step starts from the slots
// and roles that the step before left behind.
TEST_F(Carousel, EachMoveSlidesBothSlotsThenExchangesTheirRolesAndReports) {
    pictures(4);
    // The rate is (centre + 1) / 4 for the four pictures: centre 1 gives 0.5, centre 2 gives 0.75,
    // and centre 3, the last, gives 1.0.
    struct Step {
        std::string direction;
        unsigned centre;
        double rate;
    };
    // The slot that moved in takes the centre every time: the roles alternate.
    const std::vector<Step> steps{
        {"next", 1, 0.5},  {"next", 2, 0.75}, {"previous", 1, 0.5},
        {"next", 2, 0.75}, {"next", 3, 1.0},  {"previous", 2, 0.75},
    };
    // Tracks the expected role separately from the carousel's own answers, since centreSlot()
    // itself depends on centerGroup().
    std::string centreGroup = "group1";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " " + s.direction);
        // Both slots are taken before the request, because the same calls give the opposite slots
        // once the move has ended.
        tk::Node* leaving = centreSlot();
        tk::Node* arriving = otherSlot();
        // Where the leaving slot ends up: -600 for "next", 600 for "previous". The arriving slot
        // starts at the opposite place, -out.
        const double out = s.direction == "next" ? -kWidth : kWidth;

        carousel->goToX(s.direction);
        EXPECT_TRUE(carousel->isMoving());
        // The number changes as soon as the move starts, while the slot roles wait until its end.
        // During the move centerNum() therefore already names the picture that is still in the
        // other slot.
        EXPECT_EQ(carousel->centerNum(), s.centre);
        EXPECT_EQ(otherPicture()->source(), pic(static_cast<int>(s.centre)));
        EXPECT_EQ(leaving->x(), 0);
        EXPECT_EQ(arriving->x(), -out);

        // Stops half way, where no report may have been sent yet, so the count is still that of
        // the earlier steps.
        scheduler.advance(customMovePicture::kMoveDuration / 2);
        EXPECT_TRUE(carousel->isMoving());
        EXPECT_EQ(ends.size(), i);
        // Half way: both slots have left their places, in the direction of the move.
        EXPECT_GT(std::abs(leaving->x()), 0);
        EXPECT_LT(std::abs(leaving->x()), kWidth);
        // The two slots keep exactly one width between them, for example -300 and 300 with out =
        // -600. Checking the gap and not the positions leaves the easing of the move free.
        EXPECT_NEAR(leaving->x() - arriving->x(), out, 1e-9);

        // Together with the first half this adds up to kSettle, enough to pass the end of the
        // move.
        scheduler.advance(kSettle - customMovePicture::kMoveDuration / 2);
        EXPECT_FALSE(carousel->isMoving());
        // An ASSERT, because the next lines read ends.back(), which needs an entry.
        ASSERT_EQ(ends.size(), i + 1);
        EXPECT_EQ(ends.back().num, s.centre);
        EXPECT_DOUBLE_EQ(ends.back().rate, s.rate);
        EXPECT_EQ(centreSlot(), arriving);
        EXPECT_EQ(arriving->x(), 0);
        EXPECT_EQ(leaving->x(), out);
        EXPECT_EQ(centrePicture()->source(), pic(static_cast<int>(s.centre)));
        // At most two pictures: the one moved out is dropped.
        EXPECT_EQ(otherPicture()->source(), "");
        centreGroup = centreGroup == "group1" ? "group2" : "group1";
        EXPECT_EQ(carousel->centerGroup(), centreGroup);
        EXPECT_EQ(carousel->centerImage(), centreGroup == "group1" ? "image1" : "image2");
    }
    // One event object, made at the first move, carries every report.
    for (const MoveEnd& e : ends) {
        EXPECT_EQ(e.object, ends.front().object);
    }
}

// Each case brings the carousel to a resting state, makes one request that has nowhere to go, and
// compares the state with a snapshot, both at once and after the time a move would have taken.
TEST_F(Carousel, RefusedRequestsMoveNothingAndReportNothing) {
    struct Case {
        std::string what;
        int pictures;
        std::vector<std::string> before;  // moves made and settled first
        std::function<void(customMovePicture&)> request;
    };
    // The first case settles two moves, so picture 2 of 3 stands in the centre with nothing after
    // it. The direction "back" is tried on the first picture, where it has to be refused just as
    // "previous" is.
    const std::vector<Case> cases{
        {"next on the last picture", 3, {"next", "next"}, [](auto& c) { c.goToX("next"); }},
        {"previous on the first picture", 3, {}, [](auto& c) { c.goToX("previous"); }},
        {"any other direction on the first", 3, {}, [](auto& c) { c.goToX("back"); }},
        {"next with one picture", 1, {}, [](auto& c) { c.goToX("next"); }},
        {"next without pictures", 0, {}, [](auto& c) { c.goToX("next"); }},
        {"previous without pictures", 0, {}, [](auto& c) { c.goToX("previous"); }},
        {"restart without pictures", 0, {}, [](auto& c) { c.reStart(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one carousel, so the slots, roles and number of the case before must be
        // reset.
        carousel->cleanAll();
        pictures(c.pictures);
        for (const std::string& d : c.before) {
            // Every preparatory move has to settle before the next one, as a request made during a
            // move is dropped.
            carousel->goToX(d);
            scheduler.advance(kSettle);
        }
        // Forgets the reports of the preparatory moves, so that an empty list afterwards speaks
        // for the refused request alone.
        ends.clear();
        const unsigned centre = carousel->centerNum();
        const std::string centreSource = centrePicture()->source();
        const double centreX = centreSlot()->x(), otherX = otherSlot()->x();

        c.request(*carousel);
        EXPECT_FALSE(carousel->isMoving());
        // Gives a move wrongly started late the time to show itself in the reports or the
        // positions.
        scheduler.advance(kSettle);
        EXPECT_TRUE(ends.empty());
        EXPECT_EQ(carousel->centerNum(), centre);
        EXPECT_EQ(centrePicture()->source(), centreSource);
        EXPECT_EQ(otherPicture()->source(), "");
        EXPECT_EQ(centreSlot()->x(), centreX);
        EXPECT_EQ(otherSlot()->x(), otherX);
    }
}

// Once the first move runs, three more requests are made, and each has to leave centerNum() at 1.
// The long wait would let a queued request run and add a second report.
TEST_F(Carousel, ARequestDuringAMoveIsDroppedNotQueued) {
    pictures(4);
    carousel->goToX("next");
    scheduler.advance(100);
    for (const char* d : {"next", "previous", "next"}) {
        carousel->goToX(d);
        EXPECT_EQ(carousel->centerNum(), 1u);
    }
    scheduler.advance(kSettle * 3);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].num, 1u);
    EXPECT_EQ(centrePicture()->source(), pic(1));
}

// A restart is not refused when the first picture is already central: that picture is loaded into
// the other slot too and slides in, so for the length of the move both slots show it. The report
// is then number 0 with the rate 1/4 = 0.25.
TEST_F(Carousel, RestartOnTheFirstPictureStillSlidesItInFromTheRight) {
    pictures(4);
    tk::Node* leaving = centreSlot();
    tk::Node* arriving = otherSlot();
    carousel->reStart();
    EXPECT_TRUE(carousel->isMoving());
    EXPECT_EQ(otherPicture()->source(), pic(0));
    EXPECT_EQ(arriving->x(), kWidth);
    scheduler.advance(customMovePicture::kMoveDuration / 2);
    EXPECT_LT(leaving->x(), 0);
    EXPECT_GT(arriving->x(), 0);
    EXPECT_LT(arriving->x(), kWidth);
    scheduler.advance(kSettle);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].num, 0u);
    EXPECT_DOUBLE_EQ(ends[0].rate, 0.25);
    EXPECT_EQ(centreSlot(), arriving);
    EXPECT_EQ(arriving->x(), 0);
    EXPECT_EQ(leaving->x(), -kWidth);
    EXPECT_EQ(centrePicture()->source(), pic(0));
    EXPECT_EQ(otherPicture()->source(), "");
}

// From picture 2 of 3 the restart goes to the first in one move, not back through picture 1: there
// is a single report, with number 0 and rate 1/3.
TEST_F(Carousel, RestartFromALaterPictureGoesBackToTheFirst) {
    pictures(3);
    carousel->goToX("next");
    scheduler.advance(kSettle);
    carousel->goToX("next");
    scheduler.advance(kSettle);
    ends.clear();
    carousel->reStart();
    EXPECT_EQ(carousel->centerNum(), 0u);
    scheduler.advance(kSettle);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].num, 0u);
    EXPECT_DOUBLE_EQ(ends[0].rate, 1.0 / 3);
    EXPECT_EQ(centrePicture()->source(), pic(0));
}

// Unlike goToX, reStart is obeyed during a move. The running move is finished on the spot without
// a report, and the restart then runs as a full move of its own.
TEST_F(Carousel, RestartDuringAMoveSettlesThatMoveFirstAndReportsOnlyTheRestart) {
    struct Case {
        std::string direction;
        int from;  // picture in the centre when the move starts
    };
    // Both directions are tried, because the outgoing slot is on its way to the left in one and to
    // the right in the other, yet must start the restart from the right in both.
    for (const Case& c : std::vector<Case>{{"next", 1}, {"previous", 2}}) {
        SCOPED_TRACE(c.direction);
        carousel->cleanAll();
        pictures(4);
        for (int i = 0; i < c.from; ++i) {
            carousel->goToX("next");
            scheduler.advance(kSettle);
        }
        ends.clear();
        carousel->goToX(c.direction);
        // Read after the move has started, which is still right, since the roles are exchanged
        // only when a move settles.
        tk::Node* movingIn = otherSlot();
        tk::Node* movingOut = centreSlot();
        // The picture the interrupted move was heading for: 2 in both cases' terms of one step,
        // that is 1 + 1 = 2 for "next" and 2 - 1 = 1 for "previous".
        const int target = c.direction == "next" ? c.from + 1 : c.from - 1;
        scheduler.advance(customMovePicture::kMoveDuration / 2);

        carousel->reStart();
        // Settled: the slot that was coming in holds the centre, the one going out is emptied,
        // and the restart slides the centre out to the left and the first picture in.
        EXPECT_TRUE(carousel->isMoving());
        EXPECT_TRUE(ends.empty());
        EXPECT_EQ(centreSlot(), movingIn);
        EXPECT_EQ(centrePicture()->source(), pic(target));
        EXPECT_EQ(movingIn->x(), 0);
        // The emptied slot is placed at 600, ready to bring in the first picture. In the "next"
        // case it was moving towards -600, so it has to jump across.
        EXPECT_EQ(movingOut->x(), kWidth);
        EXPECT_EQ(otherPicture()->source(), pic(0));
        EXPECT_EQ(carousel->centerNum(), 0u);

        scheduler.advance(kSettle);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].num, 0u);
        EXPECT_DOUBLE_EQ(ends[0].rate, 0.25);
        // The roles have been exchanged twice, at the forced settling and at the end of the
        // restart, so the slot that was going out is central again.
        EXPECT_EQ(centreSlot(), movingOut);
        EXPECT_EQ(movingOut->x(), 0);
        EXPECT_EQ(movingIn->x(), -kWidth);
        EXPECT_EQ(centrePicture()->source(), pic(0));
        EXPECT_EQ(otherPicture()->source(), "");
    }
}

// The second request falls into the running move and is dropped, so one move ends and reports. The
// third starts towards picture 2 and is cut off by cleanAll, which must send nothing for it.
TEST_F(Carousel, CleanAllDuringAMoveStopsItWithoutAReportAndStartsAfresh) {
    pictures(3);
    carousel->goToX("next");
    carousel->goToX("next");
    scheduler.advance(kSettle);
    carousel->goToX("next");
    scheduler.advance(100);
    carousel->cleanAll();
    EXPECT_EQ(carousel->image1->source(), "");
    EXPECT_EQ(carousel->image2->source(), "");
    EXPECT_TRUE(carousel->imageAc().empty());
    expectInitial();
    // Passes the moment when the stopped move would have ended; a timer still running would add a
    // report or shift the slots.
    scheduler.advance(kSettle);
    EXPECT_EQ(ends.size(), 1u);  // only the move that ended before
    expectInitial();

    // The carousel must be usable again without further setup. With two pictures the move to
    // number 1 reports (1 + 1) / 2 = 1.0, and image2 and group2 take the centre as on a new
    // carousel.
    pictures(2);
    EXPECT_EQ(carousel->image1->source(), pic(0));
    carousel->goToX("next");
    scheduler.advance(kSettle);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1].num, 1u);
    EXPECT_DOUBLE_EQ(ends[1].rate, 1.0);
    EXPECT_EQ(carousel->image2->source(), pic(1));
    EXPECT_EQ(carousel->group2->x(), 0);
}

// A drag to the left arrives as offsetX -1 and one to the right as 1, whatever its length. The
// listener sits on the carousel itself, which is where a host would listen.
TEST_F(Carousel, SwipesAnywhereOnThePictureAreaReachTheHost) {
    pictures(2);
    std::vector<int> offsets;
    carousel->addEventListener(
        "swipe", [&](tk::Event& e) { offsets.push_back(static_cast<tk::SwipeEvent&>(e).offsetX); });
    // Over a picture or not, the whole area takes the swipe.
    drag(400, 300, -200, 0);
    drag(200, 300, 200, 0);
    EXPECT_EQ(offsets, (std::vector<int>{-1, 1}));
}

// ---------------------------------------------------------------------------------------------
// The position bar.

class Progress : public StageFixture {};

// With a width of 333 a rate of 0.25 gives 83.25 and 1/3 gives 111. Rates outside 0 to 1 are cut
// off, so 1.5 fills the bar and -0.2 empties it.
TEST_F(Progress, TheBarIsTheRateOfTheWidthHeldToZeroAndOne) {
    auto* bar = stage.add<ProgressGroup>();
    bar->setSize(333, 8);
    struct Case {
        double rate;
        double width;
    };
    // NaN has a case of its own because it compares false with both bounds, so a limit made by
    // comparison alone can let it through. It has to count as 0.
    const std::vector<Case> cases{
        {0, 0},   {0.25, 83.25}, {1.0 / 3, 111}, {0.75, 249.75},
        {1, 333}, {1.5, 333},    {-0.2, 0},      {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        bar->setProgress(c.rate);
        EXPECT_NEAR(bar->progressRect->width(), c.width, 1e-9);
        // Checks the stored rate as well as the drawn width, since the rate is used again when the
        // bar is resized.
        EXPECT_GE(bar->progress(), 0);
        EXPECT_LE(bar->progress(), 1);
    }
    bar->setProgress(1);
    EXPECT_EQ(bar->progressRect->width(), bar->width());
    EXPECT_EQ(bar->progressRect->fillColor(), 0x32B9F6u);
    // A new width keeps the rate.
    bar->setProgress(0.5);
    // No setProgress follows the resize: the bar must work out 0.5 * 500 = 250 by itself and
    // stretch its background too.
    bar->setSize(500, 8);
    EXPECT_DOUBLE_EQ(bar->progressRect->width(), 250);
    EXPECT_DOUBLE_EQ(bar->progressBack->width(), 500);
}

// ---------------------------------------------------------------------------------------------
// The control row.

class ControlRow : public StageFixture {
protected:
    ContolButtonView* row = nullptr;
    // The controlWhat of each report, copied in the order heard.
    std::vector<std::string> sent;
    // Kept only to compare identities: the row is expected to send one event object for every tap.
    std::vector<const tk::Event*> objects;

    // The flag is set before the row is made, because a row made without a video starts with that
    // button hidden.
    void SetUp() override {
        Config::hasVideo = true;
        row = stage.add<ContolButtonView>();
        row->setName("controlBtn");
        row->move(0, 700);
        row->setSize(750, 132);
        row->addEventListener(CustomEvent::CONTROL_PLAY, [this](tk::Event& e) {
            sent.push_back(static_cast<CustomEvent&>(e).controlWhat);
            objects.push_back(&e);
        });
    }
    // The flag is static and would carry over into later tests.
    void TearDown() override { Config::hasVideo = false; }
    void press(const std::string& id) { tap(row->button(id)); }
    std::string playPicture() const { return row->playBtn->source(); }
    std::string heart() const { return row->collectBtn->source(); }
};

TEST_F(ControlRow, FiveButtonsNamedByTheirIdsInARow) {
    // Starts below zero, so that a first button standing at x = 0 still counts as further right.
    double lastX = -1;
    for (const std::string& id : ContolButtonView::kButtonIds) {
        tk::Node* b = row->button(id);
        ASSERT_NE(b, nullptr) << id;
        EXPECT_GT(b->x(), lastX) << id;
        EXPECT_GT(b->width(), 60) << id;
        EXPECT_LE(b->x() + b->width(), row->width()) << id;
        lastX = b->x();
    }
    // play.png belongs to the running state, in which isStop is false; stop.png is shown while
    // paused.
    EXPECT_EQ(playPicture(), kAsset + "play.png");
    EXPECT_EQ(row->loopBtn->source(), kAsset + "loop.png");
    EXPECT_EQ(heart(), kAsset + "whiteHeart.png");
    EXPECT_FALSE(row->isStop.get());
    EXPECT_FALSE(row->isCollect.get());
}

// Here the host sets the fields directly. The pictures have to follow, but nothing may be
// reported, or the host would hear its own settings back as taps.
TEST_F(ControlRow, PicturesFollowTheirFieldsAndOnlyTheirChanges) {
    struct Case {
        std::string what;
        std::function<void()> set;
        tk::Picture* picture;
        std::string expected;
    };
    // The order matters: both fields start false, so each pair sets true first and then false,
    // which makes every case a real change of value.
    const std::vector<Case> cases{
        {"paused", [this] { row->isStop = true; }, row->playBtn, "stop.png"},
        {"playing", [this] { row->isStop = false; }, row->playBtn, "play.png"},
        {"collected", [this] { row->isCollect = true; }, row->collectBtn, "redHeart.png"},
        {"not collected", [this] { row->isCollect = false; }, row->collectBtn, "whiteHeart.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        EXPECT_EQ(c.picture->source(), kAsset + c.expected);
        // Setting the value it already has does not touch the picture.
        c.picture->setSource("marker.png");
        // The marker would be overwritten if assigning an equal value still redrew the picture.
        c.set();
        EXPECT_EQ(c.picture->source(), "marker.png");
        c.picture->setSource(kAsset + c.expected);
    }
    EXPECT_TRUE(sent.empty());  // the host's settings are not taps
}

// The cases run on from one another on the same row, and each lists the complete state after its
// tap, so a tap that disturbs another button's picture is noticed.
TEST_F(ControlRow, TapsToggleWhatTheyOwnAndReportTheButton) {
    struct Case {
        std::string button;
        std::string sent;
        std::string play, loop, heart;  // pictures after the tap
    };
    // A tap on "play" reports the state it leads to, not the button's id: from playing it sends
    // "pause" and shows stop.png, and the next one sends "play". "loop" sends the same word
    // whether it turns looping on or off.
    const std::vector<Case> cases{
        {"play", "pause", "stop.png", "loop.png", "whiteHeart.png"},
        {"play", "play", "play.png", "loop.png", "whiteHeart.png"},
        {"loop", "loop", "play.png", "loopIng.png", "whiteHeart.png"},
        {"play", "pause", "stop.png", "loopIng.png", "whiteHeart.png"},
        {"loop", "loop", "stop.png", "loop.png", "whiteHeart.png"},
        // The heart is the host's to change.
        {"collect", "collect", "stop.png", "loop.png", "whiteHeart.png"},
        {"video", "video", "stop.png", "loop.png", "whiteHeart.png"},
        {"subBtn", "subBtn", "stop.png", "loop.png", "whiteHeart.png"},
        {"play", "play", "play.png", "loop.png", "whiteHeart.png"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(i) + " " + c.button);
        press(c.button);
        ASSERT_EQ(sent.size(), i + 1);
        EXPECT_EQ(sent.back(), c.sent);
        EXPECT_EQ(playPicture(), kAsset + c.play);
        EXPECT_EQ(row->loopBtn->source(), kAsset + c.loop);
        EXPECT_EQ(heart(), kAsset + c.heart);
        // isStop is derived from the expected picture, so the field and the picture must agree
        // after every tap.
        EXPECT_EQ(row->isStop.get(), c.play == "stop.png");
    }
    for (const tk::Event* e : objects) {
        EXPECT_EQ(e, objects.front());
    }
}

// Disabling stops the taps but not the fields, so a host can go on updating the pictures of a row
// that users cannot press.
TEST_F(ControlRow, ADisabledRowTakesNoTaps) {
    row->setEnabled(false);
    for (const std::string& id : ContolButtonView::kButtonIds) {
        press(id);
    }
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(playPicture(), kAsset + "play.png");
    EXPECT_EQ(row->loopBtn->source(), kAsset + "loop.png");
    EXPECT_FALSE(row->isStop.get());
    // The host still shows its state on a disabled row.
    row->isStop = true;
    EXPECT_EQ(playPicture(), kAsset + "stop.png");

    // The host paused the row while it was disabled, so the first tap afterwards resumes and sends
    // "play", where a fresh row would send "pause".
    row->setEnabled(true);
    press("play");
    EXPECT_EQ(sent, (std::vector<std::string>{"play"}));
}

TEST_F(ControlRow, TheVideoButtonIsOfferedOnlyWhileTheSlideHasAVideo) {
    tk::Node* video = row->button("video");
    // The point is taken while the button is visible, and the test then taps the bare coordinates,
    // as a user would where the button used to be.
    auto [x, y] = centre(video);
    Config::hasVideo = false;
    EXPECT_FALSE(video->visible());
    tapAt(x, y);
    EXPECT_TRUE(sent.empty());
    // The others keep their places.
    const double subX = row->button("subBtn")->x();
    // The row reacts to the flag while it exists; it need not be rebuilt for a new slide.
    Config::hasVideo = true;
    EXPECT_TRUE(video->visible());
    EXPECT_EQ(row->button("subBtn")->x(), subX);
    tapAt(x, y);
    EXPECT_EQ(sent, (std::vector<std::string>{"video"}));
}

// This second row is made directly and not added to the stage, so the hidden button and the
// default name come from construction alone.
TEST_F(ControlRow, ARowMadeWithoutAVideoStartsWithTheButtonHidden) {
    Config::hasVideo = false;
    ContolButtonView other;
    EXPECT_FALSE(other.button("video")->visible());
    EXPECT_EQ(other.name(), "ContolButtonView");
}

// ---------------------------------------------------------------------------------------------
// The subtitle mode chooser.

class ModeChooser : public StageFixture {
protected:
    ChangeSubGroup* chooser = nullptr;
    // The showSubNum of each report: 0 for "cBtn", 1 for "cjBtn" and 2 for "jBtn".
    std::vector<unsigned> sent;
    std::vector<const tk::Event*> objects;

    // The chooser is left hidden, as it starts; tests that use it show it first, which also starts
    // its hide timer.
    void SetUp() override {
        chooser = stage.add<ChangeSubGroup>();
        chooser->setName("controlSub");
        chooser->move(300, 500);
        chooser->addEventListener(CustomEvent::CHANGE_SUB, [this](tk::Event& e) {
            sent.push_back(static_cast<CustomEvent&>(e).showSubNum);
            objects.push_back(&e);
        });
    }
    void press(const std::string& id) { tap(chooser->findByName(id)); }
    // Fill of each circle and colour of each label, "cBtn", "cjBtn", "jBtn" in turn.
    std::vector<std::uint32_t> fills() const {
        return {chooser->fristColor.get(), chooser->secondColor.get(), chooser->thridColor.get()};
    }
    // The index is the same as the mode number, 0 to 2. It compares the colour fields with the
    // fill actually drawn, so a field that changes without its circle is caught, and it checks
    // that the two other buttons are not marked.
    void expectChosen(int index) const {
        const tk::Label* labels[] = {chooser->fristLabel, chooser->secondLabel,
                                     chooser->thridLabel};
        const char* ids[] = {"cBtn", "cjBtn", "jBtn"};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(ids[i]);
            const auto* circle =
                static_cast<const tk::Rect*>(chooser->findByName(ids[i])->childByName("circle"));
            const std::uint32_t fill = i == index ? kChosen : kWhite;
            EXPECT_EQ(fills()[i], fill);
            EXPECT_EQ(circle->fillColor(), fill);
            EXPECT_EQ(labels[i]->color(), i == index ? kWhite : kChosen);
        }
    }
};

// The hide timer belongs to being shown, so a chooser that has not been shown yet has none
// running.
TEST_F(ModeChooser, StartsHiddenWithEnglishOnlyChosen) {
    EXPECT_FALSE(chooser->visible());
    EXPECT_FALSE(chooser->hideTimerRunning());
    EXPECT_EQ(chooser->localNum(), 2u);
    expectChosen(2);
    EXPECT_EQ(chooser->fristLabel->text(), "中");
    EXPECT_EQ(chooser->secondLabel->text(), "中英");
    EXPECT_EQ(chooser->thridLabel->text(), "英");
}

TEST_F(ModeChooser, ATapChoosesItsModeAndReportsIt) {
    chooser->setVisible(true);
    struct Case {
        std::string id;
        unsigned mode;
    };
    // The last case taps the mode that is already chosen, which must be reported again and not
    // swallowed as no change.
    const std::vector<Case> cases{{"cBtn", 0}, {"cjBtn", 1}, {"jBtn", 2}, {"cBtn", 0}, {"cBtn", 0}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::to_string(i) + " " + cases[i].id);
        press(cases[i].id);
        ASSERT_EQ(sent.size(), i + 1);
        EXPECT_EQ(sent.back(), cases[i].mode);
        EXPECT_EQ(chooser->localNum(), cases[i].mode);
        expectChosen(static_cast<int>(cases[i].mode));
    }
    for (const tk::Event* e : objects) {
        EXPECT_EQ(e, objects.front());
    }
}

// A tap restarts the full two seconds. With taps at 500, 1900 and 3800 each comes before the
// current limit of 2000, 2500 and 3900, so the chooser stays up until 3800 + 2000 = 5800.
TEST_F(ModeChooser, HidesItselfTwoSecondsAfterItWasShownOrLastTapped) {
    struct Case {
        std::string what;
        std::vector<double> tapsAt;  // moments of taps after showing
        double hidesAt;
    };
    const std::vector<Case> cases{
        {"untouched", {}, 2000},
        {"one tap", {1500}, 3500},
        {"taps keep it up", {500, 1900, 3800}, 5800},
        {"the chosen button again", {1999}, 3999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The clock runs on from case to case, so all moments are counted from this one.
        const double shown = scheduler.now();
        chooser->setVisible(true);
        EXPECT_TRUE(chooser->hideTimerRunning());
        for (double t : c.tapsAt) {
            // advance takes a distance, not a moment, so the time already passed is subtracted:
            // from a tap at 500 to one at 1900 it moves 1400.
            scheduler.advance(shown + t - scheduler.now());
            ASSERT_TRUE(chooser->visible());
            // "jBtn" is the chosen button from the start, so these taps also show that the timer
            // restarts without a change of mode.
            press("jBtn");
        }
        // Stops one millisecond before the expected moment and then takes the last step, which
        // fixes the limit from both sides.
        scheduler.advance(shown + c.hidesAt - 1 - scheduler.now());
        EXPECT_TRUE(chooser->visible());
        scheduler.advance(1);
        EXPECT_FALSE(chooser->visible());
        EXPECT_FALSE(chooser->hideTimerRunning());
        // Only the taps are reported; hiding by the timer sends nothing.
        EXPECT_EQ(sent.size(), c.tapsAt.size());
        sent.clear();
    }
}

// Shown at 0 and hidden at 1500, the first timer must not act at 2000. Shown again at 2500, the
// chooser gets its full two seconds, up to 4500.
TEST_F(ModeChooser, HidingCancelsTheTimerAndShowingAgainStartsAFreshOne) {
    chooser->setVisible(true);
    scheduler.advance(1500);
    chooser->setVisible(false);
    EXPECT_FALSE(chooser->hideTimerRunning());
    scheduler.advance(1000);
    chooser->setVisible(true);  // at 2500
    // Reaches 4499. The repeated setVisible(true) that follows must not extend the time, unlike a
    // tap, so one more millisecond hides the chooser.
    scheduler.advance(1999);
    EXPECT_TRUE(chooser->visible());
    // Showing it while shown is no change of visibility: the timer runs on.
    chooser->setVisible(true);
    scheduler.advance(1);
    EXPECT_FALSE(chooser->visible());
}

// ---------------------------------------------------------------------------------------------
// The subtitle list and its rows.

namespace {

// Takes the English text first and the Chinese second. The sound path is the same for every line,
// as these tests do not look at it.
tk::Value line(const std::string& e, const std::string& c) {
    return tk::Value::object({{"mp3", "app-storage:/x.mp3"}, {"eSub", e}, {"cSub", c}});
}

// Each text carries its index, so a row shown in the wrong place can be told apart.
tk::Value lines(int count) {
    std::vector<tk::Value> items;
    for (int i = 0; i < count; ++i) {
        items.push_back(line("Line " + std::to_string(i), "第" + std::to_string(i) + "句"));
    }
    return tk::Value::list(items);
}

}  // namespace

// Places the list inside a plain parent node, so that the tests can listen where a host would and
// see whether an event climbs up to it.
class Subtitles : public StageFixture {
protected:
    tk::Node* host = nullptr;
    SubGroup* subs = nullptr;

    void SetUp() override {
        host = stage.add<tk::Node>("host");
        subs = host->add<SubGroup>();
        subs->setName("subGroup");
        subs->move(0, 800);
        subs->setSize(750, 400);
    }
    // Reads the texts the group holds for its rows, which does not depend on which rows have a
    // renderer at the moment.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < subs->rowCount(); ++i) {
            out.push_back(subs->rowText(i));
        }
        return out;
    }
    // Gives the renderer that shows the row now. Renderers are reused, so the pointer stands for
    // this row only until the list scrolls or is rebuilt.
    subItemRender* row(int index) const {
        return static_cast<subItemRender*>(subs->list1->rendererAt(index));
    }
};

// Mode 0 shows Chinese, mode 1 Chinese above English and mode 2 English. The first row alone
// begins with a line break, which makes the empty line at the top.
TEST_F(Subtitles, EachModeShowsItsTextsAndTheListOpensWithAnEmptyLine) {
    const tk::Value three = tk::Value::list(
        {line("Hi.", "你好。"), line("How are you?", "你好吗？"), line("Fine.", "很好。")});
    struct Case {
        unsigned mode;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases{
        {0, {"\n你好。", "你好吗？", "很好。"}},
        {1, {"\n你好。\nHi.", "你好吗？\nHow are you?", "很好。\nFine."}},
        {2, {"\nHi.", "How are you?", "Fine."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The same lines are set three times. If the leading break were written into them, a later
        // mode would begin with two.
        subs->setAc(three, c.mode);
        EXPECT_EQ(texts(), c.rows);
        EXPECT_EQ(subs->subNum(), c.mode);
        EXPECT_EQ(subs->subArray(), three);
        ASSERT_EQ(subs->list1->itemCount(), 3u);
        for (int i = 0; i < 3; ++i) {
            ASSERT_NE(row(i), nullptr);
            EXPECT_EQ(row(i)->subTxt->text(), c.rows[static_cast<std::size_t>(i)]);
        }
    }
}

// The selection is kept by index, not by text. With row 3 selected and only two new rows there is
// nothing to keep, so it becomes -1.
TEST_F(Subtitles, RebuildingKeepsTheSelectedRow) {
    struct Case {
        std::string what;
        int selectedBefore;  // -1: none
        int rowsAfter;
        int selectedAfter;
    };
    const std::vector<Case> cases{
        {"kept in another mode", 2, 4, 2},
        {"none stays none", -1, 4, -1},
        {"the first row", 0, 4, 0},
        {"a row the new lines lack", 3, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the "none" case would inherit row 2 from the case before, because setAc
        // keeps a selection and setPlay(-1) is ignored.
        subs->clean();
        subs->setAc(lines(4), 2);
        subs->setPlay(c.selectedBefore);
        EXPECT_EQ(subs->selectedIndex(), c.selectedBefore);
        // Switches from mode 2 to mode 1, so every row gets a new text and the highlight has to be
        // applied afresh.
        subs->setAc(lines(c.rowsAfter), 1);
        EXPECT_EQ(subs->selectedIndex(), c.selectedAfter);
        for (int i = 0; i < c.rowsAfter; ++i) {
            EXPECT_EQ(row(i)->selectColor->visible(), i == c.selectedAfter) << i;
            EXPECT_EQ(row(i)->subTxt->bold(), i == c.selectedAfter) << i;
        }
    }
}

// With 30 rows the valid indexes are 0 to 29. The values -1, 30 and 31 must leave row 1 selected
// and not clear the selection.
TEST_F(Subtitles, SetPlaySelectsAndScrollsIntoViewAndIgnoresIndexesOfNoRow) {
    subs->setAc(lines(30), 2);
    subs->setPlay(1);
    for (int index : {-1, 30, 31}) {
        subs->setPlay(index);
        EXPECT_EQ(subs->selectedIndex(), 1) << index;
    }
    EXPECT_EQ(subs->list1->scrollPosition(), 0);
    subs->setPlay(29);
    EXPECT_EQ(subs->selectedIndex(), 29);
    EXPECT_GT(subs->list1->scrollPosition(), 0);
    double x, y, w, h;
    // The rectangle is measured within the whole content, so the visible part runs from
    // scrollPosition to scrollPosition plus the height. Row 29 has to fit in it completely.
    subs->list1->itemRect(29, x, y, w, h);
    EXPECT_GE(y, subs->list1->scrollPosition());
    EXPECT_LE(y + h, subs->list1->scrollPosition() + subs->height() + 1e-9);
    // The highlight follows the selection, on rows reused while scrolling too.
    int highlighted = 0;
    for (tk::ItemRenderer* r : subs->list1->activeRenderers()) {
        auto* sub = static_cast<subItemRender*>(r);
        EXPECT_EQ(sub->selectColor->visible(), r->itemIndex() == 29);
        // Counting makes sure that a lit row exists at all; the comparison above would also pass
        // if row 29 had no active renderer.
        highlighted += sub->selectColor->visible() ? 1 : 0;
    }
    EXPECT_EQ(highlighted, 1);
}

TEST_F(Subtitles, CleanRemovesEveryRow) {
    subs->setAc(lines(3), 0);
    subs->setPlay(1);
    subs->clean();
    EXPECT_EQ(subs->rowCount(), 0u);
    EXPECT_EQ(subs->list1->itemCount(), 0u);
    EXPECT_EQ(subs->selectedIndex(), -1);
    EXPECT_TRUE(subs->list1->activeRenderers().empty());
    // Nothing to keep from an empty list.
    subs->setAc(lines(3), 0);
    // After clean the old selection of row 1 must not return, although the new list has a row 1
    // again.
    EXPECT_EQ(subs->selectedIndex(), -1);
}

// Works with differences between rows, so any padding cancels out and only the number of text
// lines counts.
TEST_F(Subtitles, EachRowIsAsTallAsItsOwnText) {
    auto heights = [this](const tk::Value& l, unsigned mode) {
        subs->setAc(l, mode);
        std::vector<double> out;
        for (int i = 0; i < static_cast<int>(subs->rowCount()); ++i) {
            double x, y, w, h;
            subs->list1->itemRect(i, x, y, w, h);
            out.push_back(h);
        }
        return out;
    };
    // A line is 1.3 times the font size, and the font size itself depends on the width of the
    // list.
    const double lineHeight = 1.3 * subItemRender::fontSizeFor(subs->width());
    const auto english = heights(lines(3), 2);
    // The first row holds its empty line and the text; the others their one line.
    EXPECT_NEAR(english[0] - english[1], lineHeight, 1e-9);
    EXPECT_EQ(english[1], english[2]);
    EXPECT_GE(english[1], lineHeight);
    const auto both = heights(lines(3), 1);
    // Mode 1 puts two texts in row 1 where mode 2 has one, so the row grows by exactly one line.
    EXPECT_NEAR(both[1] - english[1], lineHeight, 1e-9);
    std::string sentence;
    for (int i = 0; i < 12; ++i) {
        sentence += "a rather long line of words ";
    }
    const auto wrapped =
        heights(tk::Value::list({line("Hi.", "嗨"), line(sentence, "长"), line("Ok.", "好")}), 2);
    EXPECT_EQ(wrapped[0], english[0]) << "a short line is not stretched by a long one";
    EXPECT_EQ(wrapped[2], english[1]);
    // The sentence of twelve repeated phrases has to wrap into at least three lines, two more than
    // the single line of row 2.
    EXPECT_GE(wrapped[1] - wrapped[2], 2 * lineHeight - 1e-9);
    // The renderer must take on the height that the list computed for its item, or neighbouring
    // rows would overlap or leave gaps.
    EXPECT_EQ(row(1)->height(), wrapped[1]);
    EXPECT_EQ(row(2)->height(), wrapped[2]);
    // A wider list wraps less.
    subs->setSize(1500, 400);
    double x, y, w, h;
    subs->list1->itemRect(1, x, y, w, h);
    // Dividing by the font size compares the heights in units of text. The plain heights would
    // mislead, because the font is not the same at both widths.
    EXPECT_LT(h / subItemRender::fontSizeFor(1500), wrapped[1] / subItemRender::fontSizeFor(750));
}

TEST_F(Subtitles, ATapOnARowTellsTheHostItsIndexAndSelectsNothingByItself) {
    subs->setAc(lines(5), 2);
    // Selects a row that the first three taps do not touch, so a selection made by a tap would be
    // noticed.
    subs->setPlay(0);
    struct Heard {
        unsigned num;
        bool bubbles;
        const tk::Event* object;
        const tk::EventDispatcher* target;
    };
    std::vector<Heard> heard;
    // Listens on the parent of the list, so the event can arrive here only by bubbling up from the
    // row.
    host->addEventListener(CustomEvent::SUB_ITEM_CLICK, [&](tk::Event& e) {
        heard.push_back({static_cast<CustomEvent&>(e).subItemNum, e.bubbles(), &e, e.target()});
    });
    // Row 3 is tapped twice with another row in between, which lets the identity checks below tell
    // one object per row from one shared object or a new one per tap.
    for (int index : {3, 1, 3, 0}) {
        tap(row(index));
    }
    ASSERT_EQ(heard.size(), 4u);
    const std::vector<unsigned> nums{3, 1, 3, 0};
    for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].num, nums[i]);
        EXPECT_TRUE(heard[i].bubbles);
        EXPECT_EQ(heard[i].target, row(static_cast<int>(nums[i])));
    }
    // Each row has its own event object and sends it every time.
    EXPECT_EQ(heard[0].object, heard[2].object);
    EXPECT_NE(heard[0].object, heard[1].object);
    EXPECT_EQ(subs->selectedIndex(), 0);
}

// ---------------------------------------------------------------------------------------------
// The end panel's buttons.

class EndButtons : public StageFixture {
protected:
    EndControlButtonGroup* group = nullptr;
    std::vector<std::string> sent;

    // Both flags are cleared before the group is made, so every test starts with the replay button
    // alone.
    void SetUp() override {
        Config::hasNext = false;
        Config::hasPre = false;
        group = stage.add<EndControlButtonGroup>();
        group->move(105, 600);
        group->setSize(540, 200);
        group->addEventListener(CustomEvent::END_CONTROL_PLAY, [this](tk::Event& e) {
            sent.push_back(static_cast<CustomEvent&>(e).endControlWhat);
            // Unlike the subtitle rows' clicks, these reports do not bubble, so a host must listen
            // on the group itself.
            EXPECT_FALSE(e.bubbles());
        });
    }
    void TearDown() override {
        Config::hasNext = false;
        Config::hasPre = false;
    }
};

TEST_F(EndButtons, NextAndPreviousAreOfferedOnlyWhileTheLessonHasThem) {
    struct Case {
        bool hasPre, hasNext;
        std::vector<std::string> offered;  // left to right
    };
    // Covers the four combinations and then returns to the first, to show that buttons already
    // offered are taken away again.
    const std::vector<Case> cases{
        {false, false, {"replay"}},        {true, false, {"previous", "replay"}},
        {false, true, {"replay", "next"}}, {true, true, {"previous", "replay", "next"}},
        {false, false, {"replay"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hasPre ? "pre " : "") + (c.hasNext ? "next" : ""));
        Config::hasPre = c.hasPre;
        Config::hasNext = c.hasNext;
        EXPECT_EQ(group->button("previous")->visible(), c.hasPre);
        EXPECT_EQ(group->button("next")->visible(), c.hasNext);
        // The buttons offered stand centred, in order, inside the group.
        const tk::Node* first = group->button(c.offered.front());
        const tk::Node* last = group->button(c.offered.back());
        // The left edge of the first button plus the right edge of the last equals the width
        // exactly when the margins are equal. With margins of 50 in the width of 540 that is 50 +
        // 490.
        EXPECT_NEAR(first->x() + (last->x() + last->width()), group->width(), 1e-9);
        sent.clear();
        for (const std::string& id : c.offered) {
            // Both the picture and the label are tapped, as each must pass the tap on to its
            // button. Every offered button therefore reports its id twice, and no more than that.
            tap(group->button(id)->childByName(id + "Picture"));
            tap(group->button(id)->childByName(id + "Label"));
        }
        std::vector<std::string> expected;
        for (const std::string& id : c.offered) {
            expected.insert(expected.end(), {id, id});
        }
        EXPECT_EQ(sent, expected);
    }
}

TEST_F(EndButtons, HiddenButtonsTakeNoTaps) {
    Config::hasPre = true;
    Config::hasNext = true;
    // Both points are taken while the buttons are shown. Once they are hidden, replay stands alone
    // in the middle, and taps where the others were must reach nothing.
    auto [nx, ny] = centre(group->button("next"));
    auto [px, py] = centre(group->button("previous"));
    Config::hasPre = false;
    Config::hasNext = false;
    tapAt(nx, ny);
    tapAt(px, py);
    EXPECT_TRUE(sent.empty());
    tap(group->button("replay"));
    EXPECT_EQ(sent, (std::vector<std::string>{"replay"}));
}
