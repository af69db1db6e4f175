/*
 * Plays stored lessons through the phone's listening step in virtual time and checks which sounds
 * start and when, which slide and line are current, and which panels show. The fixture stores a
 * lesson on the fake device, opens it, and starts the step on the downloader's picture and sound
 * arrays; the tests then act through taps, swipes and dispatched events. Sound starts are read
 * from the device's log, whose entries carry their time. Config and the singletons are shared
 * between tests, so setup renews the favourites and teardown destroys the singletons after the
 * step. The picture size test builds steps without this fixture, because it needs its own screen
 * sizes.
 */
#include "app/views/ThreeStep/IphoneView/LearnClassView.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/StoredLesson.h"
#include "app/views/ControlAdvertise/CustomAdvertise.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ChangeSubGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ContolButtonView.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/EndControlButtonGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ExtendVideoCustomUi.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ProgressGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/SubGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/customMovePicture.h"
#include "app/views/ThreeStep/IphoneView/MoreMessage/MoreClassMessage.h"
#include "app/views/ThreeStep/IphoneView/PopUpGroup.h"
#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "app/views/ThreeStep/StepAs/HttpNet.h"
#include "support/AppFixture.h"
#include "toolkit/ListView.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"

namespace {

using Kind = FakeSound::Entry::Kind;

// One sound start. The defaulted comparison is exact on the time as well, so expected moments are
// built from whole milliseconds or from the recorded moment of an event, not from rounded values.
struct Play {
    double at;
    std::string file;
    bool operator==(const Play&) const = default;
};

// GoogleTest finds this operator through argument-dependent lookup, so it has to stay in the
// namespace of Play. Without it a failed comparison would print the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Play& p) {
    return out << "{" << p.at << " ms, " << p.file << "}";
}

}  // namespace

// The step on a phone, where the lesson screen puts it, playing a lesson the downloader holds.
class ListeningStep : public AppFixture {
protected:
    StoredLesson lesson;
    // Null until begin() puts a step on the stage. The helpers that act on the step dereference it
    // unchecked, so a test has to call begin() first.
    LearnClassView* step = nullptr;
    // Moments at which the carousel reported a settled slide.
    std::vector<double> moveEnds;
    tk::Subscription moveEndWatch;
    tk::Subscription closeWatch;
    int closes = 0;

    // Gives each test an empty favourites list. The list lives in Config, and the collect tests
    // count its entries and address them by index.
    void SetUp() override { Config::likeAc = tk::Value::observableList().asList(); }
    // The order matters. The watches go first, so that events raised by the cleanup do not reach
    // the fixture. The step is then cleaned, taken off the stage and queued for deletion, and
    // runPending() gives that deletion its turn before the singletons are destroyed, among them
    // the downloader whose arrays the step was started on.
    void TearDown() override {
        moveEndWatch.reset();
        closeWatch.reset();
        if (step != nullptr) {
            step->cleanAll();
            stage.deferDelete(stage.removeChild(step));
            step = nullptr;
        }
        scheduler.runPending();
        CustomAdvertise::destroyInstance();
        DownLoad::destroyInstance();
        HttpNet::destroyInstance();
    }

    DownLoad& dl() { return DownLoad::getInstance(); }

    // Stores the lesson, has the downloader hold it, and starts the step on it at this moment.
    void begin(const StoredLesson& l) {
        // file() looks paths up in this copy, so changing the test's own lesson after begin() has
        // no effect on the expected names.
        lesson = l;
        lesson.store(device);
        lesson.open();
        step = stage.add<LearnClassView>();
        step->move(0, 224);
        step->setSize(750, 1110);
        // Both watches are set before start(), so no event of the lesson's first moments can be
        // missed.
        moveEndWatch = step->movePictureGroup->listen(
            CustomEvent::MOVE_END, [this](tk::Event&) { moveEnds.push_back(scheduler.now()); });
        closeWatch = step->listen(LearnClassView::kCloseLesson, [this](tk::Event&) { ++closes; });
        step->start(dl().imageUrlArray, dl().mp3UrlArray);
    }

    // Rebuilt from the device log on each call, with loads and stops left out. Clearing that log
    // therefore restarts these counts, and two calls return two separate vectors.
    std::vector<Play> plays() const {
        std::vector<Play> out;
        for (const auto& e : device.sound.log()) {
            if (e.kind == Kind::Play) {
                out.push_back({e.atMs, e.path});
            }
        }
        return out;
    }
    std::string file(int slide, int line) const { return lesson.soundFile(slide, line); }
    int playing() const { return static_cast<int>(device.sound.playing().size()); }

    // Takes a moment, not a span: at 999, advanceTo(1000) advances by 1. The moment must not lie
    // in the past, or the span would be negative.
    void advanceTo(double ms) { scheduler.advance(ms - scheduler.now()); }
    // Lets the carousel finish a move it is making.
    void settle() { scheduler.advance(customMovePicture::kMoveDuration + 2 * frame()); }
    double frame() const { return scheduler.frameInterval(); }

    tk::Node* control(const std::string& id) { return step->controlBtn->button(id); }
    void press(const std::string& id) { tap(control(id)); }
    // An offset of -1 drags 300 to the left and brings the next slide; 1 drags to the right and
    // brings the previous one.
    void swipe(int offset) {
        auto [x, y] = centre(step->movePictureGroup);
        drag(x, y, offset * 300.0, 0, 4);
    }
    void tapRow(int index) { tap(step->subGroup->list1->rendererAt(index)); }
    // Dispatches the event from the given node without a touch. The event lives on this function's
    // stack, so a listener can use it only during the dispatch.
    void send(tk::Node* from, const std::string& type, unsigned subItem = 0) {
        CustomEvent e(type, true);
        e.subItemNum = subItem;
        from->dispatchEvent(e);
    }
    // The value shares its object with the downloader's table: SubtitleTap sets hasAdd through it
    // and the step then shows the line as collected. Both indexes go through at(), so they must
    // exist.
    tk::Value line(int slide, int index) {
        return dl()
            .mp3UrlArray->at(static_cast<std::size_t>(slide))
            .at(static_cast<std::size_t>(index));
    }
    bool endPanelShown() const { return step->playOverGroup->visible(); }
};

// The exact moments of a lesson of two slides played untouched: a second of silence, a second
// between lines, a second and the carousel's move between slides, three seconds before the end.
TEST_F(ListeningStep, TwoSlidesPlayedUntouchedFollowTheTimeline) {
    StoredLesson l;
    l.lines = {2, 2};
    // The four lengths differ, so a wait counted from the wrong line would show up as a wrong
    // moment.
    l.lengths = {{1500, 2500}, {1200, 800}};
    begin(l);
    EXPECT_EQ(step->subGroup->selectedIndex(), 0);
    // The first of two slides counts as done: 1 / 2. Once the second has settled the value is 2 /
    // 2.
    EXPECT_DOUBLE_EQ(step->progressGroup->progress(), 0.5);

    // Moments are checked in pairs, one millisecond before and exactly on time, which catches a
    // start that is early as well as one that is late.
    advanceTo(999);
    EXPECT_TRUE(plays().empty());
    advanceTo(1000);
    EXPECT_EQ(plays(), (std::vector<Play>{{1000, file(0, 0)}}));

    // 1000 + 1500 ms of sound + 1000 ms.
    advanceTo(3499);
    EXPECT_EQ(plays().size(), 1u);
    advanceTo(3500);
    ASSERT_EQ(plays().size(), 2u);
    EXPECT_EQ(plays()[1], (Play{3500, file(0, 1)}));
    EXPECT_EQ(step->subGroup->selectedIndex(), 1);

    // The slide's last line ends at 6000; a second later the carousel moves.
    advanceTo(6999);
    EXPECT_FALSE(step->movePictureGroup->isMoving());
    advanceTo(7000);
    EXPECT_TRUE(step->movePictureGroup->isMoving());
    // The slide number changes when the carousel settles, not when it sets off, so it is still 0
    // during the move.
    EXPECT_EQ(step->progressNum(), 0u);
    EXPECT_EQ(playing(), 0);

    // The end of a move can come up to a frame after its nominal duration. The recorded moment is
    // therefore checked against a range, and the later moments are counted from it.
    advanceTo(7000 + customMovePicture::kMoveDuration + frame());
    ASSERT_EQ(moveEnds.size(), 1u);
    const double settled = moveEnds[0];
    EXPECT_GE(settled, 7000 + customMovePicture::kMoveDuration);
    EXPECT_LE(settled, 7000 + customMovePicture::kMoveDuration + frame());
    ASSERT_EQ(plays().size(), 3u);
    EXPECT_EQ(plays()[2], (Play{settled, file(1, 0)}));
    EXPECT_EQ(step->progressNum(), 1u);
    EXPECT_DOUBLE_EQ(step->progressGroup->progress(), 1.0);
    // A row's text is two parts joined by a line break. The first part is empty here; in the mode
    // chosen by "cjBtn" further down it holds the Chinese text.
    EXPECT_EQ(step->subGroup->rowText(0), "\n" + StoredLesson::english(1, 0));
    EXPECT_EQ(step->subGroup->selectedIndex(), 0);

    // 1200 ms of sound and 1000 ms of wait.
    advanceTo(settled + 2200);
    ASSERT_EQ(plays().size(), 4u);
    EXPECT_EQ(plays()[3], (Play{settled + 2200, file(1, 1)}));
    EXPECT_EQ(step->subGroup->selectedIndex(), 1);

    // The last line ends 800 ms later, and the lesson 3000 ms after that.
    advanceTo(settled + 2200 + 800 + 3000 - 1);
    EXPECT_FALSE(endPanelShown());
    advanceTo(settled + 2200 + 800 + 3000);
    EXPECT_TRUE(endPanelShown());
    EXPECT_TRUE(step->stopBoolean());
    EXPECT_TRUE(step->controlBtn->isStop.get());
    EXPECT_FALSE(step->controlBtn->enabled());
    // The rows are emptied when the end panel comes up; closing the panel fills them again, as the
    // end panel test shows.
    EXPECT_EQ(step->subGroup->rowCount(), 0u);
    // No banner has arrived in this test. With one, the end panel shows this node.
    EXPECT_FALSE(step->adPng->visible());

    // Gives a wait left over from the lesson ample time to start another line.
    scheduler.advance(20000);
    EXPECT_EQ(plays().size(), 4u);
}

TEST_F(ListeningStep, PauseInTheFirstSecondKeepsTheFirstLineUntilPlay) {
    StoredLesson l;
    l.lines = {2};
    l.lineMs = 1500;
    begin(l);
    advanceTo(400);
    press("play");
    EXPECT_TRUE(step->stopBoolean());
    // The pause drops the opening wait instead of keeping its remaining 600 ms, which is why the
    // line below starts at once when play is pressed.
    EXPECT_FALSE(step->startWaitPending());

    advanceTo(5000);
    EXPECT_TRUE(plays().empty());

    press("play");
    // Runs the work queued by the press without moving the clock, so the sound starts at 5000
    // exactly.
    scheduler.runPending();
    EXPECT_FALSE(step->stopBoolean());
    EXPECT_EQ(plays(), (std::vector<Play>{{5000, file(0, 0)}}));
    advanceTo(5000 + 1500 + 1000);
    EXPECT_EQ(plays().size(), 2u);
    EXPECT_EQ(plays().back(), (Play{7500, file(0, 1)}));
}

TEST_F(ListeningStep, SingleLineRepeatOnTheLastLineNeverEndsTheLesson) {
    StoredLesson l;
    l.lines = {2};
    l.lineMs = 1000;
    begin(l);
    advanceTo(3500);  // line 1 started at 3000
    ASSERT_EQ(plays().size(), 2u);
    // Turning repeat on while a line plays starts that line again at once, at 3500, rather than
    // after its end.
    press("loop");
    EXPECT_TRUE(step->isLoop());
    scheduler.runPending();
    ASSERT_EQ(plays().size(), 3u);
    EXPECT_EQ(plays()[2], (Play{3500, file(0, 1)}));

    scheduler.advance(60000);
    EXPECT_FALSE(endPanelShown());
    auto all = plays();
    // 60000 ms at 2000 ms a round make about thirty starts. The loose bound mainly ensures that
    // the loop below has something to check.
    ASSERT_GT(all.size(), 20u);
    // Starts at 3 because the start before it, at 3500, came from the button, only 500 ms after
    // the line had begun. From there on each start follows the last by 1000 ms of sound and 1000
    // ms of wait.
    for (std::size_t i = 3; i < all.size(); ++i) {
        EXPECT_EQ(all[i].file, file(0, 1));
        EXPECT_DOUBLE_EQ(all[i].at - all[i - 1].at, 2000);
    }

    // Turned off during a wait: the line plays once more, then the lesson ends after it.
    const double lastStart = all.back().at;
    advanceTo(lastStart + 1500);
    press("loop");
    EXPECT_FALSE(step->isLoop());
    advanceTo(lastStart + 2000);
    EXPECT_EQ(plays().back(), (Play{lastStart + 2000, file(0, 1)}));
    advanceTo(lastStart + 2000 + 1000 + 3000);
    EXPECT_TRUE(endPanelShown());
}

struct SwipeEndCase {
    bool loopLocal;
};

class SwipeOnTheLastSlide : public ListeningStep,
                            public ::testing::WithParamInterface<SwipeEndCase> {};

TEST_P(SwipeOnTheLastSlide, EndsTheLessonAlsoWhilePaused) {
    // Set before begin(), so the setting is in force for the whole lesson.
    Config::isLoopLocal = GetParam().loopLocal;
    StoredLesson l;
    l.lines = {1, 1};
    // Lines of 4000 ms are still playing when the test swipes or pauses, so the slide changes come
    // from the swipes and not from the lesson moving on.
    l.lineMs = 4000;
    begin(l);
    advanceTo(1000);
    swipe(-1);
    settle();
    ASSERT_EQ(step->progressNum(), 1u);
    EXPECT_EQ(plays().back().file, file(1, 0));
    press("play");  // pause
    ASSERT_TRUE(step->stopBoolean());
    const auto before = plays().size();

    // A swipe beyond the last slide ends the lesson at once, without the 3000 ms that follow a
    // last line played out.
    swipe(-1);
    if (!GetParam().loopLocal) {
        EXPECT_TRUE(endPanelShown());
        EXPECT_TRUE(step->stopBoolean());
        EXPECT_FALSE(step->controlBtn->enabled());
        // The paused line must not come back once the end panel is up.
        scheduler.advance(10000);
        EXPECT_EQ(plays().size(), before);
        return;
    }
    // The first picture slides in again and the lesson plays from its start.
    EXPECT_FALSE(endPanelShown());
    EXPECT_FALSE(step->stopBoolean());
    EXPECT_FALSE(step->controlBtn->isStop.get());
    EXPECT_TRUE(step->movePictureGroup->isMoving());
    settle();
    EXPECT_EQ(step->progressNum(), 0u);
    ASSERT_EQ(plays().size(), before + 1);
    EXPECT_EQ(plays().back().file, file(0, 0));
    // The line starts at the very moment the carousel settles; the second of silence that opens a
    // lesson is not repeated.
    EXPECT_DOUBLE_EQ(plays().back().at, moveEnds.back());
}

INSTANTIATE_TEST_SUITE_P(LoopLocal, SwipeOnTheLastSlide,
                         ::testing::Values(SwipeEndCase{false}, SwipeEndCase{true}),
                         [](const auto& info) {
                             return info.param.loopLocal ? "LoopLocal" : "NoLoop";
                         });

struct EmptySlideCase {
    const char* name;
    std::vector<int> lines;                   // per slide
    // The expected starts. Slides without lines keep their number, so in "Between" the second
    // sound belongs to slide 3.
    std::vector<std::pair<int, int>> played;  // slide and line, in order
};

class SlidesWithoutLines : public ListeningStep,
                           public ::testing::WithParamInterface<EmptySlideCase> {};

// A slide without lines is passed on the way; the lesson ends 3000 ms after its last line.
TEST_P(SlidesWithoutLines, ArePassedAndTheLessonEndsAfterItsLastLine) {
    StoredLesson l;
    l.lines = GetParam().lines;
    l.lineMs = 1000;
    begin(l);
    // Stands for the end of the opening second. When no line plays at all, as in "All", the
    // lesson's end is counted from here: 1000 + 3000 = 4000.
    double lastEnd = 1000;
    // Goes frame by frame, because the starts depend on how many moves lie between the lines. The
    // limit of 60000 ms makes a line that never comes a failed count instead of an endless loop.
    // For "All" the body does not run.
    while (plays().size() < GetParam().played.size() && scheduler.now() < 60000) {
        scheduler.advance(frame());
    }
    ASSERT_EQ(plays().size(), GetParam().played.size());
    for (std::size_t i = 0; i < plays().size(); ++i) {
        const auto [slide, line] = GetParam().played[i];
        EXPECT_EQ(plays()[i].file, file(slide, line)) << i;
        // Overwritten on each pass, so the end of the last line remains.
        lastEnd = plays()[i].at + l.lineMs;
    }
    // In "Last" the single line plays from 1000 to 2000 and the panel is due at 5000, whatever
    // time the move to the empty slide takes. The margin of 1 ms on each side allows for starts
    // that fall on a frame and need not be whole milliseconds.
    advanceTo(lastEnd + LearnClassView::kLessonEndDelay - 1);
    EXPECT_FALSE(endPanelShown());
    advanceTo(lastEnd + LearnClassView::kLessonEndDelay + 1);
    EXPECT_TRUE(endPanelShown());
    scheduler.advance(10000);
    EXPECT_EQ(plays().size(), GetParam().played.size());
}

INSTANTIATE_TEST_SUITE_P(
    Lessons, SlidesWithoutLines,
    ::testing::Values(EmptySlideCase{"Between", {1, 0, 0, 1}, {{0, 0}, {3, 0}}},
                      EmptySlideCase{"First", {0, 2}, {{1, 0}, {1, 1}}},
                      EmptySlideCase{"Last", {1, 0}, {{0, 0}}}, EmptySlideCase{"All", {0, 0}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListeningStep, ASwipeOntoASlideWithoutLinesGoesOnTheSameWay) {
    StoredLesson l;
    l.lines = {1, 0, 1};
    l.lineMs = 4000;
    begin(l);
    advanceTo(1500);
    swipe(-1);
    settle();
    EXPECT_EQ(step->progressNum(), 1u);
    // The second wait is for the move that the step makes by itself from the empty slide.
    settle();
    EXPECT_EQ(step->progressNum(), 2u);
    EXPECT_EQ(plays().back().file, file(2, 0));

    swipe(1);
    settle();
    settle();
    EXPECT_EQ(step->progressNum(), 0u);
    EXPECT_EQ(plays().back().file, file(0, 0));
    // The opening line, the line of slide 2 and the first line again: crossing the empty slide
    // twice started nothing.
    EXPECT_EQ(plays().size(), 3u);

    // Paused on the way, the step rests on the empty slide until play.
    swipe(-1);
    // The pause lets the running move finish but holds back the one that would follow it.
    press("play");
    ASSERT_TRUE(step->stopBoolean());
    settle();
    scheduler.advance(5000);
    EXPECT_EQ(step->progressNum(), 1u);
    // With no line to resume on this slide, play carries on to the next one.
    press("play");
    settle();
    EXPECT_EQ(step->progressNum(), 2u);
    EXPECT_EQ(plays().back().file, file(2, 0));
}

TEST_F(ListeningStep, SwipesMoveBetweenSlidesAndStopAtTheFirst) {
    StoredLesson l;
    l.lines = {2, 1};
    l.lineMs = 3000;
    begin(l);
    advanceTo(1500);
    swipe(1);  // on the first slide: nothing
    EXPECT_FALSE(step->movePictureGroup->isMoving());
    EXPECT_EQ(playing(), 1);

    swipe(-1);
    // The swipe silences the line and sets the current line back to 0 straight away, before the
    // carousel has settled.
    EXPECT_EQ(playing(), 0);
    EXPECT_EQ(step->playDialogueNum(), 0u);
    settle();
    EXPECT_EQ(step->progressNum(), 1u);
    EXPECT_EQ(plays().back().file, file(1, 0));

    swipe(1);
    settle();
    EXPECT_EQ(step->progressNum(), 0u);
    EXPECT_EQ(plays().back().file, file(0, 0));
    EXPECT_EQ(step->subGroup->selectedIndex(), 0);
}

TEST_F(ListeningStep, LoopAllWithOneStoredLessonPlaysItAgain) {
    Config::isLoopAll = true;
    StoredLesson l;
    l.lines = {1};
    l.lineMs = 1000;
    begin(l);
    advanceTo(1000 + 1000 + 3000);  // the end of the lesson: loaded again at once
    EXPECT_FALSE(endPanelShown());
    EXPECT_FALSE(step->topMask->visible());
    EXPECT_FALSE(step->popUpProgress->visible());
    EXPECT_FALSE(step->isCovered.get());
    // The lesson keeps the fixture type's default id and number, so these are the values of the
    // same lesson loaded anew.
    EXPECT_EQ(dl().studyName, "236");
    EXPECT_EQ(Config::localClassStr, "01");
    EXPECT_EQ(step->subGroup->rowCount(), 1u);
    // The rows are back already but nothing has sounded yet, since a loaded lesson begins with its
    // second of silence: 5000 + 1000 = 6000.
    EXPECT_EQ(plays().size(), 1u);

    advanceTo(6000);
    ASSERT_EQ(plays().size(), 2u);
    EXPECT_EQ(plays()[1], (Play{6000, file(0, 0)}));
}

TEST_F(ListeningStep, CollectAndUncollectTouchOnlyThisLessonsFavourite) {
    // A favourite of another lesson with the same point, 205, as the line collected below.
    // Removing an entry by its point alone would take this one too.
    auto other = tk::Value::object({{"mp3", "app-storage:/MirelQuenlyeEnglish/300/mp325"},
                                    {"jSub", "Other."},
                                    {"cSub", "别的。"},
                                    {"studyName", "300"},
                                    {"point", 205}});
    Config::likeAc->push(other);
    StoredLesson l;
    l.lines = {1, 1, 6};
    l.lineMs = 5000;
    begin(l);
    advanceTo(1000);
    swipe(-1);
    settle();
    swipe(-1);
    settle();
    ASSERT_EQ(step->progressNum(), 2u);
    tapRow(5);
    ASSERT_EQ(step->playDialogueNum(), 5u);
    EXPECT_FALSE(step->controlBtn->isCollect.get());

    const auto writesBefore = device.storeBackend->writes().size();
    press("collect");
    ASSERT_EQ(Config::likeAc->size(), 2u);
    EXPECT_EQ(Config::likeAc->at(0), other);
    // The panel's list adds its display field `sub` to the entries it shows.
    const tk::Value added = Config::likeAc->at(1);
    EXPECT_EQ(added.get("mp3").text(), l.soundAddress(2, 5));
    EXPECT_EQ(added.get("jSub").text(), StoredLesson::english(2, 5));
    EXPECT_EQ(added.get("cSub").text(), StoredLesson::chinese(2, 5));
    EXPECT_EQ(added.get("studyName").text(), "236");
    // The slide times 100 plus the line: 2 * 100 + 5.
    EXPECT_EQ(added.get("point").asInt(), 205);
    EXPECT_TRUE(line(2, 5).get("hasAdd").boolean());
    EXPECT_TRUE(step->controlBtn->isCollect.get());
    // Saved at once, with the line table that now holds the flag.
    ASSERT_GT(device.storeBackend->writes().size(), writesBefore);
    const auto& upserted = device.storeBackend->writes().back().upserted;
    EXPECT_NE(std::find(upserted.begin(), upserted.end(), "likeAc"), upserted.end());
    // The key is the lesson's id followed by the name of the table. Both entries have to be in the
    // same write, or a stored flag and the stored favourites could disagree.
    EXPECT_NE(std::find(upserted.begin(), upserted.end(), "236mp3UrlArray"), upserted.end());
    EXPECT_EQ(device.store->get("likeAc").asList(), Config::likeAc);

    press("collect");
    ASSERT_EQ(Config::likeAc->size(), 1u);
    EXPECT_EQ(Config::likeAc->at(0), other);
    EXPECT_FALSE(line(2, 5).get("hasAdd").boolean());
    EXPECT_FALSE(step->controlBtn->isCollect.get());
    // Uncollecting is saved at once as well, so nothing is left waiting for a later write.
    EXPECT_FALSE(device.store->hasUnsavedChanges());
}

TEST_F(ListeningStep, CollectWhileTheCarouselMovesAndPastLine99IsIgnored) {
    StoredLesson l;
    l.lines = {1, 101};
    begin(l);
    advanceTo(1000);
    swipe(-1);
    ASSERT_TRUE(step->movePictureGroup->isMoving());
    // During the move the press must leave the list untouched, as the old slide is on its way out
    // and the new one is not yet current.
    press("collect");
    EXPECT_EQ(Config::likeAc->size(), 0u);
    settle();

    // Sent as an event, since a tap would need a renderer for row 100 within reach.
    send(step->subGroup, CustomEvent::SUB_ITEM_CLICK, 100);
    ASSERT_EQ(step->playDialogueNum(), 100u);
    press("collect");
    EXPECT_EQ(Config::likeAc->size(), 0u);
    EXPECT_FALSE(line(1, 100).get("hasAdd").boolean());
    EXPECT_FALSE(step->controlBtn->isCollect.get());
}

// One tap on a subtitle row. The pause is made after the current line has been chosen, so a row
// other than the first can be current while the step is paused.
struct SubtitleTapCase {
    const char* name;
    bool paused;
    int current;  // the current line when the row is tapped
    int row;
};

class SubtitleTap : public ListeningStep, public ::testing::WithParamInterface<SubtitleTapCase> {};

TEST_P(SubtitleTap, FollowsTheRules) {
    const auto& c = GetParam();
    StoredLesson l;
    l.lines = {3};
    l.lineMs = 4000;
    begin(l);
    line(0, 2).asObject()->set("hasAdd", true);
    advanceTo(2000);  // line 0 plays since 1000
    if (c.current != 0) {
        tapRow(c.current);
        scheduler.runPending();
        ASSERT_EQ(step->playDialogueNum(), static_cast<unsigned>(c.current));
    }
    if (c.paused) {
        press("play");
    }
    // From here the log holds what the tap causes and nothing earlier. The clock stays at 2000,
    // because runPending() does not advance it.
    device.sound.clearLog();

    tapRow(c.row);
    scheduler.runPending();
    EXPECT_EQ(step->stopBoolean(), c.paused);
    EXPECT_EQ(step->playDialogueNum(), static_cast<unsigned>(c.row));
    EXPECT_EQ(step->subGroup->selectedIndex(), c.row);
    EXPECT_EQ(step->controlBtn->isCollect.get(), c.row == 2);
    if (c.paused) {
        EXPECT_TRUE(plays().empty());
        // A tap while paused moves the selection but does not even load the sound; that waits for
        // play.
        EXPECT_EQ(device.sound.count(Kind::Load), 0);
    } else {
        // At once, from the beginning, without a wait.
        EXPECT_EQ(plays(), (std::vector<Play>{{2000, file(0, c.row)}}));
        // The old sound is stopped before anything else happens, so two lines are not heard over
        // each other, even when the tapped row is the current one.
        EXPECT_EQ(device.sound.log().front().kind, Kind::Stop);
        EXPECT_EQ(playing(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SubtitleTap,
                         ::testing::Values(SubtitleTapCase{"CurrentWhilePaused", true, 0, 0},
                                           SubtitleTapCase{"CurrentWhilePlaying", false, 0, 0},
                                           SubtitleTapCase{"OtherWhilePaused", true, 0, 2},
                                           SubtitleTapCase{"OtherWhilePlaying", false, 0, 2},
                                           SubtitleTapCase{"FirstWhilePaused", true, 1, 0},
                                           SubtitleTapCase{"FirstWhilePlaying", false, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListeningStep, SubtitleModeKeepsTheLineAndTheSound) {
    StoredLesson l;
    l.lines = {3};
    l.lineMs = 6000;
    begin(l);
    advanceTo(1000);
    tapRow(1);
    scheduler.runPending();
    device.sound.clearLog();

    press("subBtn");
    ASSERT_TRUE(step->controlSub->visible());
    tap(step->controlSub->findByName("cjBtn"));
    EXPECT_EQ(step->subNum(), 1u);
    // Chinese first, then English, in the same row as before.
    EXPECT_EQ(step->subGroup->rowText(1),
              StoredLesson::chinese(0, 1) + "\n" + StoredLesson::english(0, 1));
    EXPECT_EQ(step->subGroup->selectedIndex(), 1);
    // An empty log means that changing the texts neither stopped nor reloaded the line; it plays
    // on from where it was.
    EXPECT_TRUE(device.sound.log().empty());
    EXPECT_EQ(playing(), 1);
}

TEST_F(ListeningStep, EndPanelCloseLeavesTheLastLinePausedThenPlayEndsAgain) {
    StoredLesson l;
    l.lines = {2};
    l.lineMs = 1000;
    begin(l);
    advanceTo(7000);  // lines at 1000 and 3000, the end 3000 ms after 4000
    ASSERT_TRUE(endPanelShown());

    // Closing the panel brings the rows and the controls back but does not resume playing.
    tap(step->endClose);
    EXPECT_FALSE(endPanelShown());
    EXPECT_TRUE(step->stopBoolean());
    EXPECT_TRUE(step->controlBtn->enabled());
    EXPECT_EQ(step->subGroup->rowCount(), 2u);
    EXPECT_EQ(step->subGroup->selectedIndex(), 1);
    scheduler.advance(5000);
    EXPECT_EQ(plays().size(), 2u);

    press("play");
    scheduler.runPending();
    ASSERT_EQ(plays().size(), 3u);
    // The clock stood at 7000 and then ran 5000 more. The last line plays again from its start,
    // and the lesson ends at 12000 + 1000 + 3000 = 16000.
    EXPECT_EQ(plays().back(), (Play{12000, file(0, 1)}));
    advanceTo(12000 + 1000 + 3000 - 1);
    EXPECT_FALSE(endPanelShown());
    advanceTo(12000 + 1000 + 3000);
    EXPECT_TRUE(endPanelShown());
}

TEST_F(ListeningStep, ReplayStartsAgainFromTheFirstSlide) {
    StoredLesson l;
    l.lines = {1, 1};
    l.lineMs = 1000;
    begin(l);
    scheduler.advance(20000);
    ASSERT_TRUE(endPanelShown());
    ASSERT_EQ(plays().size(), 2u);
    tap(step->endControlBtn->button("replay"));
    EXPECT_FALSE(endPanelShown());
    EXPECT_TRUE(step->controlBtn->enabled());
    EXPECT_FALSE(step->stopBoolean());
    // Replay returns to the first slide through the carousel, so its line can be expected once the
    // move is over.
    settle();
    EXPECT_EQ(step->progressNum(), 0u);
    ASSERT_EQ(plays().size(), 3u);
    EXPECT_EQ(plays().back().file, file(0, 0));
}

TEST_F(ListeningStep, VideoWithoutNetworkShowsTheNetworkPanelAndStaysPaused) {
    StoredLesson l;
    l.lines = {2};
    // One entry per slide. A name that is not empty makes Config::hasVideo true for that slide.
    l.videos = {"0123456789abcdef0123456789abcdef.flv"};
    begin(l);
    ASSERT_TRUE(Config::hasVideo.get());
    advanceTo(1500);
    press("video");
    EXPECT_TRUE(step->stopBoolean());
    EXPECT_EQ(playing(), 0);
    // This test creates no advertising controller, and the button answers with the network panel.
    // The next test creates one that reports the network as reachable, and the panel stays hidden.
    EXPECT_TRUE(step->netGroup->visible());
    EXPECT_TRUE(step->topMask->visible());
    EXPECT_TRUE(step->isCovered.get());
    EXPECT_TRUE(step->isClickVideo());

    auto [x, y] = centre(step->netGroup);
    stage.pointerDown(x, y);
    stage.pointerUp(x, y);
    EXPECT_FALSE(step->netGroup->visible());
    EXPECT_FALSE(step->topMask->visible());
    EXPECT_FALSE(step->isClickVideo());
    // Closing the network panel leaves the step paused on the same line, and the lesson itself is
    // not closed.
    EXPECT_TRUE(step->stopBoolean());
    EXPECT_EQ(step->playDialogueNum(), 0u);
    EXPECT_EQ(closes, 0);
    scheduler.advance(5000);
    EXPECT_EQ(plays().size(), 1u);
}

TEST_F(ListeningStep, TheAdControllerSaysWhetherTheVideoMayOpenAndWhetherABannerShows) {
    auto& ad = CustomAdvertise::getInstance("banner", "interstitial");
    // Lets the controller's queued work run, so that isCanNet is settled before the video button
    // depends on it.
    scheduler.runPending();
    ASSERT_TRUE(ad.isCanNet);
    // The banner arrives before the step exists; the end panel still has to make room for it at
    // the end of the lesson.
    ASSERT_TRUE(device.ads.bannerArrives(320, 50));
    StoredLesson l;
    l.lines = {1};
    l.lineMs = 1000;
    l.videos = {"0123456789abcdef0123456789abcdef.flv"};
    begin(l);
    advanceTo(1500);
    press("video");
    EXPECT_TRUE(step->stopBoolean());
    EXPECT_FALSE(step->netGroup->visible()) << "reachable: the video's own overlay takes over";
    EXPECT_FALSE(step->isClickVideo());

    press("play");  // on to the end of the lesson
    scheduler.advance(20000);
    ASSERT_TRUE(endPanelShown());
    EXPECT_TRUE(step->adPng->visible()) << "the end panel makes room for the banner";
}

TEST_F(ListeningStep, TheVideoButtonPlaysTheSlidesVideoOverTheStepWhichPlaysOnWhenItCloses) {
    auto& ad = CustomAdvertise::getInstance("banner", "interstitial");
    scheduler.runPending();
    ASSERT_TRUE(ad.isCanNet);
    const std::string video = "0123456789abcdef0123456789abcdef.flv";
    // Scripts the stream in advance: it reports that playing has started, then gives the length
    // and size of the video.
    device.rtmp.scriptPlay(video, {"NetStream.Play.Start"},
                           {{"duration", 8}, {"width", 640}, {"height", 360}});
    StoredLesson l;
    l.lines = {2};
    l.videos = {video};
    begin(l);
    advanceTo(1500);
    const auto before = plays().size();
    press("video");
    ASSERT_TRUE(step->videoUi->visible());
    EXPECT_EQ(playing(), 0) << "the lesson is paused under it";
    // Time for the connection and the play request to go out. The comparison below also fixes
    // their order and the bare file name.
    scheduler.advance(20);
    EXPECT_EQ(device.rtmp.calls(),
              (std::vector<std::string>{"connect " + Config::slideVideoUrl, "play " + video}));
    // Over the whole screen, wherever the step stands.
    EXPECT_EQ(step->videoUi->stageX(), 0);
    EXPECT_EQ(step->videoUi->stageY(), 0);
    EXPECT_EQ(step->videoUi->width(), Config::screenWidth);
    // The video is heard; the lesson is not.
    ASSERT_TRUE(device.sampleOutput.running());
    // The samples come out of the device unchanged, so nothing of the lesson is mixed into them.
    device.rtmp.last()->addSound({0.25f, -0.25f});
    EXPECT_EQ(device.sampleOutput.pull(1), (std::vector<float>{0.25f, -0.25f}));
    scheduler.advance(3000);
    EXPECT_EQ(plays().size(), before);
    EXPECT_EQ(playing(), 0);

    tap(step->videoUi->turnSprite());
    scheduler.runPending();
    EXPECT_EQ(device.orientation.current(), device::ScreenOrientation::Landscape);
    // Closed while the display is turned. The lesson may go on only after the turn back, which is
    // still queued here and done by the runPending() below.
    tap(step->videoUi->closeBigSprite());
    EXPECT_EQ(plays().size(), before) << "not before the display has turned back";
    scheduler.runPending();
    EXPECT_FALSE(step->videoUi->visible());
    EXPECT_FALSE(step->stopBoolean());
    ASSERT_EQ(plays().size(), before + 1);
    EXPECT_EQ(plays().back().file, file(0, step->playDialogueNum())) << "the line from its start";

    // Leaving the step with the video up closes it and plays nothing more.
    press("video");
    scheduler.advance(20);
    // TearDown calls cleanAll() once more on this step, so it has to bear a second call.
    step->cleanAll();
    EXPECT_FALSE(step->videoUi->visible());
    EXPECT_TRUE(device.rtmp.streams().empty());
    scheduler.advance(5000);
    EXPECT_EQ(playing(), 0);
}

TEST_F(ListeningStep, PanelPlaybackPausesTheStep) {
    begin(StoredLesson{});
    advanceTo(1500);
    ASSERT_EQ(playing(), 1);
    // The panel announces its own playback with this event, and the step pauses just as it does
    // for its play button.
    step->messageGroup->dispatchEvent("stopOutMp3");
    EXPECT_TRUE(step->stopBoolean());
    EXPECT_TRUE(step->controlBtn->isStop.get());
    EXPECT_EQ(playing(), 0);
    scheduler.advance(10000);
    EXPECT_EQ(plays().size(), 1u);
}

TEST_F(ListeningStep, ALineThatCannotBeLoadedWaitsForTheUser) {
    StoredLesson l;
    l.lines = {2};
    begin(l);
    // Set before the clock moves, so the failure is in place when the first line falls due at
    // 1000.
    device.sound.setUnloadable(file(0, 0));
    scheduler.advance(10000);
    EXPECT_TRUE(plays().empty());
    EXPECT_FALSE(step->lineWaitPending());
    EXPECT_EQ(step->playDialogueNum(), 0u);

    tapRow(1);
    scheduler.runPending();
    EXPECT_EQ(plays().size(), 1u);
    EXPECT_EQ(plays().back().file, file(0, 1));
}

TEST_F(ListeningStep, ReleaseStopsEverythingAndKeepsModeAndRepeat) {
    StoredLesson l;
    l.lines = {2, 1};
    begin(l);
    advanceTo(1500);
    press("loop");
    // Repeat starts the line again, and this lets the second sound begin before the step is
    // paused.
    scheduler.runPending();
    press("subBtn");
    tap(step->controlSub->findByName("cBtn"));
    press("play");  // paused
    ASSERT_TRUE(step->stopBoolean());
    step->messageGroup->setVisible(true);

    step->cleanAll();
    EXPECT_FALSE(step->soundBusy());
    EXPECT_FALSE(step->lineWaitPending());
    EXPECT_FALSE(step->startWaitPending());
    EXPECT_TRUE(step->pictureArray().empty());
    EXPECT_TRUE(step->movePictureGroup->imageAc().empty());
    EXPECT_EQ(step->subGroup->rowCount(), 0u);
    // The pause belongs to the lesson and is cleared with it. Repeat, the subtitle mode and the
    // visible message panel, checked below, outlast the release.
    EXPECT_FALSE(step->stopBoolean());
    EXPECT_FALSE(step->controlBtn->isStop.get());
    EXPECT_FALSE(endPanelShown());
    EXPECT_TRUE(step->messageGroup->isStop());
    EXPECT_TRUE(dl().isFristDown);
    // Release writes the favourites to the store and leaves nothing unsaved.
    EXPECT_EQ(device.store->get("likeAc").asList(), Config::likeAc);
    EXPECT_FALSE(device.store->hasUnsavedChanges());
    EXPECT_TRUE(step->isLoop());
    EXPECT_EQ(step->subNum(), 0u);
    EXPECT_TRUE(step->messageGroup->visible());

    scheduler.advance(10000);
    EXPECT_EQ(plays().size(), 2u);  // the first line, and its repeat when "loop" came
}

TEST_F(ListeningStep, StartHandsThePanelTheLessonTexts) {
    begin(StoredLesson{});
    EXPECT_EQ(step->messageGroup->subMessage.get(), lesson.keyPoints());
    EXPECT_TRUE(step->messageGroup->hasSubBtn.get());
    // One picture per slide, in slide order; the default lesson has two.
    EXPECT_EQ(step->pictureArray(),
              (std::vector<std::string>{"app-storage:/MirelQuenlyeEnglish/236/image0",
                                        "app-storage:/MirelQuenlyeEnglish/236/image1"}));
    EXPECT_EQ(step->movePictureGroup->imageAc(), step->pictureArray());

    // The same call shows the panel and hides it again.
    step->showMessageEvent();
    EXPECT_TRUE(step->messageGroup->visible());
    step->showMessageEvent();
    EXPECT_FALSE(step->messageGroup->visible());
}

struct PictureSizeCase {
    const char* name;
    double screenWidth, screenHeight;
    double pictureWidth, pictureHeight;
};

// Not built on ListeningStep, because each case has to reset Config with its own screen before the
// first step is constructed.
class PictureSize : public ::testing::TestWithParam<PictureSizeCase> {};

TEST_P(PictureSize, FollowsTheScreen) {
    const auto& c = GetParam();
    FakeDevice device;
    ConfigSettings settings;
    settings.screenWidth = c.screenWidth;
    settings.screenHeight = c.screenHeight;
    Config::reset(settings, device.store);
    Config::likeAc = tk::Value::observableList().asList();
    {
        LearnClassView first;
        // value_or(0) turns a size that was not set into a failed comparison instead of an
        // exception.
        EXPECT_NEAR(Config::pictureWidth.get().value_or(0), c.pictureWidth, 1e-6);
        EXPECT_NEAR(Config::pictureHeight.get().value_or(0), c.pictureHeight, 1e-6);
    }
    // Once per run: a later step on another screen size keeps it.
    Config::screenWidth = 320;
    Config::screenHeight = 480;
    LearnClassView second;
    EXPECT_NEAR(Config::pictureWidth.get().value_or(0), c.pictureWidth, 1e-6);
    DownLoad::destroyInstance();
}

// The limit is the width divided by 0.52. For a width of 1080 that is about 2077: 1920 lies below
// it, and the height gives 748.8 by 998.4 wide, while 2340 lies above it, and the width gives
// 1036.8 by 777.6 high. "JustTooTall" is barely past its own limit of about 1923.
INSTANTIATE_TEST_SUITE_P(
    Screens, PictureSize,
    ::testing::Values(
        // 16:9: 0.39 of the height high, 4/3 of that wide.
        PictureSizeCase{"SixteenByNine", 1080, 1920, 0.39 * 1920 * 4 / 3, 0.39 * 1920},
        PictureSizeCase{"Phone", 750, 1334, 0.39 * 1334 * 4 / 3, 0.39 * 1334},
        PictureSizeCase{"Tablet", 1536, 2048, 0.39 * 2048 * 4 / 3, 0.39 * 2048},
        // Taller than 1 / 0.52 of the width: 0.96 of the width wide, 3/4 of that high.
        PictureSizeCase{"TallPhone", 1080, 2340, 0.96 * 1080, 0.96 * 1080 * 3 / 4},
        PictureSizeCase{"JustTooTall", 1000, 1924, 960, 720}),
    [](const auto& info) { return std::string(info.param.name); });

struct PauseCase {
    const char* name;
    double at;     // moment of the pause; line 0 plays from 1000 to 2500, line 1 from 3500
    bool tapRow1;  // a tap on line 1 just before, its sound still loading
};

class PauseWhere : public ListeningStep, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PauseWhere, SilencesTheStepAndPlayResumesTheLine) {
    const auto& c = GetParam();
    StoredLesson l;
    l.lines = {3};
    l.lineMs = 1500;
    begin(l);
    advanceTo(c.at);
    if (c.tapRow1) {
        // The tap is not followed by runPending(), so the pause below meets a sound that is still
        // being loaded.
        tapRow(1);
    }
    const auto before = plays().size();
    // Read after the tap and before the pause, so whichever line is current at this moment is the
    // one that has to resume.
    const unsigned current = step->playDialogueNum();
    press("play");
    EXPECT_TRUE(step->stopBoolean());
    EXPECT_TRUE(step->controlBtn->isStop.get());
    EXPECT_EQ(playing(), 0);
    // Covers the load on its way as well: a sound that finished loading after the pause would
    // otherwise start by itself.
    EXPECT_FALSE(step->soundBusy());
    EXPECT_FALSE(step->lineWaitPending());
    scheduler.advance(10000);
    EXPECT_EQ(plays().size(), before);
    EXPECT_EQ(playing(), 0);

    press("play");
    scheduler.runPending();
    ASSERT_EQ(plays().size(), before + 1);
    // The line starts from its beginning at the moment of the press; neither the rest of the sound
    // nor the rest of a wait is kept.
    EXPECT_EQ(plays().back(), (Play{scheduler.now(), file(0, static_cast<int>(current))}));
}

INSTANTIATE_TEST_SUITE_P(Moments, PauseWhere,
                         ::testing::Values(PauseCase{"WhileALinePlays", 1700, false},
                                           PauseCase{"InTheWaitAfterALine", 3000, false},
                                           PauseCase{"WhileALineLoads", 1700, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListeningStep, RepeatTurnedOnWhilePausedStaysPaused) {
    StoredLesson l;
    l.lines = {2};
    l.lineMs = 1500;
    begin(l);
    advanceTo(1700);
    press("play");  // pause
    // While a line plays this button restarts it. While paused it must set the mode and nothing
    // more.
    press("loop");
    EXPECT_TRUE(step->isLoop());
    EXPECT_TRUE(step->stopBoolean());
    EXPECT_TRUE(step->controlBtn->isStop.get());
    scheduler.advance(10000);
    EXPECT_EQ(plays().size(), 1u);
    EXPECT_EQ(playing(), 0);

    // Playing again, the line repeats.
    press("play");
    const double at = scheduler.now();
    // One round of repeat: 1500 ms of sound and 1000 ms of wait, so the next start is at + 2500.
    scheduler.advance(1500 + 1000);
    EXPECT_EQ(plays(),
              (std::vector<Play>{{1000, file(0, 0)}, {at, file(0, 0)}, {at + 2500, file(0, 0)}}));
}

TEST_F(ListeningStep, HasVideoFollowsTheSlideOnceTheCarouselSettles) {
    StoredLesson l;
    l.lines = {1, 1, 1};
    l.lineMs = 5000;
    // Only the middle slide has a video, so each of the four swipes below crosses a change, from
    // slide 0 to 2 and back.
    l.videos = {"", "0123456789abcdef0123456789abcdef.flv", ""};
    begin(l);
    advanceTo(1500);
    struct Move {
        int offset;
        bool before, after;
    };
    for (const Move& m : std::vector<Move>{
             {-1, false, true}, {-1, true, false}, {1, false, true}, {1, true, false}}) {
        SCOPED_TRACE(m.offset);
        swipe(m.offset);
        ASSERT_TRUE(step->movePictureGroup->isMoving());
        // The old slide's value holds until the carousel settles, so the button does not change
        // under a picture that is still moving.
        EXPECT_EQ(Config::hasVideo.get(), m.before);
        settle();
        EXPECT_EQ(Config::hasVideo.get(), m.after);
        EXPECT_EQ(control("video")->visible(), m.after);
    }
}

TEST_F(ListeningStep, ASubtitleTapWhileTheCarouselMovesIsIgnored) {
    StoredLesson l;
    l.lines = {3, 3};
    l.lineMs = 4000;
    begin(l);
    advanceTo(1500);
    swipe(-1);
    ASSERT_TRUE(step->movePictureGroup->isMoving());
    const auto before = plays().size();
    tapRow(2);
    scheduler.runPending();
    EXPECT_EQ(step->playDialogueNum(), 0u);
    EXPECT_EQ(plays().size(), before);
    EXPECT_EQ(playing(), 0);
    settle();
    EXPECT_EQ(step->progressNum(), 1u);
    ASSERT_EQ(plays().size(), before + 1);
    EXPECT_EQ(plays().back().file, file(1, 0));
    EXPECT_EQ(step->subGroup->selectedIndex(), 0);
}

TEST_F(ListeningStep, ASwipeFromALaterLineStartsTheNewSlideAtItsFirstLine) {
    StoredLesson l;
    l.lines = {3, 3};
    l.lineMs = 4000;
    begin(l);
    advanceTo(1500);
    // First forward from slide 0 to 1, then back from 1 to 0. An offset of -1 raises the slide
    // number, hence from - offset: 0 - (-1) = 1.
    for (int offset : {-1, 1}) {
        SCOPED_TRACE(offset);
        tapRow(2);
        scheduler.runPending();
        ASSERT_EQ(step->playDialogueNum(), 2u);
        const int from = static_cast<int>(step->progressNum());
        swipe(offset);
        settle();
        ASSERT_EQ(static_cast<int>(step->progressNum()), from - offset);
        EXPECT_EQ(step->playDialogueNum(), 0u);
        EXPECT_EQ(step->subGroup->selectedIndex(), 0);
        EXPECT_EQ(plays().back().file, file(from - offset, 0));
    }
}

class EndPanelNeighbour : public ListeningStep,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(EndPanelNeighbour, LoadsThatLessonAndPlaysIt) {
    const std::string which = GetParam();
    StoredLesson previous, next;
    previous.id = "230";
    previous.number = "01";
    next.id = "240";
    next.number = "03";
    // Both neighbours are stored on the device but not opened, so the buttons can load them
    // without waiting for a server.
    for (StoredLesson* n : {&previous, &next}) {
        n->lines = {1};
        n->store(device);
    }
    StoredLesson l;
    l.number = "02";
    l.lines = {1};
    l.lineMs = 1000;
    l.previous = previous.id;
    l.next = next.id;
    begin(l);
    // The panel is due at 1000 + 1000 + 3000 = 5000.
    scheduler.advance(10000);
    ASSERT_TRUE(endPanelShown());
    tk::Node* button = step->endControlBtn->button(which);
    ASSERT_TRUE(button->visibleOnStage());
    tap(button);

    const StoredLesson& target = which == "next" ? next : previous;
    EXPECT_EQ(dl().studyName, target.id);
    EXPECT_EQ(Config::localClassStr, target.number);
    EXPECT_FALSE(endPanelShown());
    EXPECT_FALSE(step->isCovered.get());
    // Leaves the old lesson's sounds out. The second of silence that opens the new lesson then
    // ends within the 1000 ms below, and its first line must be the one sound played.
    device.sound.clearLog();
    scheduler.advance(1000);
    EXPECT_EQ(device.sound.played(), (std::vector<std::string>{target.soundFile(0, 0)}));
}

INSTANTIATE_TEST_SUITE_P(Buttons, EndPanelNeighbour, ::testing::Values("previous", "next"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(ListeningStep, TheCoverTakesEveryTouchWhileAnotherLessonLoads) {
    StoredLesson l;
    l.lines = {1, 1};
    l.lineMs = 1000;
    l.next = "241";
    device.package.provide("XML/02.xml", R"(<xml><EnVideo video=""/></xml>)");
    // Lesson 241 is not on the device, and this answer does not come, so the loading state lasts
    // through the checks below.
    device.http.answer("http://127.0.0.1:8080/vozidadivezod/json/241.json",
                       FakeHttp::Answer::stalled());
    begin(l);
    scheduler.advance(20000);
    ASSERT_TRUE(endPanelShown());
    tap(step->endControlBtn->button("next"));
    ASSERT_TRUE(step->topMask->visible());
    ASSERT_TRUE(step->popUpProgress->visible());
    const unsigned slide = step->progressNum();

    // Every point of the step lands on the cover or on the pop-up above it.
    int missed = 0;
    // Samples the step on a grid of 37, starting just inside its edges. The step does not begin at
    // the top of the stage, so y is counted from its stage position.
    for (double y = step->stageY() + 1; y < step->stageY() + step->height(); y += 37) {
        for (double x = 1; x < step->width(); x += 37) {
            tk::Node* hit = stage.hitTest(x, y);
            // The counter is reached only when both tests before it have found a miss, because &&
            // stops at the first false one. The first miss is described, and the others are merely
            // counted.
            if (hit != step->topMask && !step->popUpProgress->contains(hit) && missed++ == 0) {
                ADD_FAILURE() << x << "," << y << " reaches " << (hit ? hit->name() : "nothing");
            }
        }
    }
    EXPECT_EQ(missed, 0);
    // The lesson is on its last slide, where an uncovered swipe of -1 would end it and one of 1
    // would go back a slide. Both directions must have no effect.
    for (int offset : {1, -1}) {
        swipe(offset);
        EXPECT_FALSE(step->movePictureGroup->isMoving());
        settle();
        EXPECT_EQ(step->progressNum(), slide);
        EXPECT_FALSE(endPanelShown());
    }
    EXPECT_TRUE(step->popUpProgress->visible());
}
