/*
 * Drives the advanced lesson screen through a fake device whose clock moves only when a test
 * advances it, and checks what is heard, shown and recorded at given milliseconds. The fixture
 * stores a lesson, pushes its screen and hands the test a pointer to it; the test then advances
 * time, swipes, taps or holds the record button. Results are read from the device's sound log, its
 * microphone and sample output, and the screen's own parts. Lines of the lesson go through the
 * sound player and recordings through the sample output, so the two are checked apart. Teardown
 * leaves the screen before the application stops, and then destroys the shared instances.
 */
#include "app/views/ThreeStep/IphoneView/FifthJpView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "app/LessonScreens.h"
#include "app/StoredLesson.h"
#include "app/views/ControlAdvertise/CustomAdvertise.h"
#include "app/views/NavigatorClassView.h"
#include "app/views/ThreeStep/IphoneView/ClassView.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/EndControlButtonGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/ProgressGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/RecordControlGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/RecordProgressGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/customMovePicture.h"
#include "app/views/ThreeStep/IphoneView/PopUpGroup.h"
#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "app/views/ThreeStep/StepAs/CustomMic.h"
#include "app/views/ThreeStep/StepAs/HttpNet.h"
#include "support/AppFixture.h"
#include "toolkit/BytesData.h"
#include "toolkit/Label.h"
#include "toolkit/ListView.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"

namespace {

using Kind = FakeSound::Entry::Kind;
// Tests append the lesson id and ".json" to this to choose how the fake network answers for that
// lesson's description.
const std::string kDescriptionPrefix = "http://127.0.0.1:8080/vozidadivezod/json/";
// The pictures show what a press would do, so the idle row carries the play picture and the
// running row the stop picture. The speaker row counts as running during the silent second before
// the first line too.
constexpr const char* kIdle = "Asset/RecordAsset/musicPlay.png";
constexpr const char* kPlaying = "Asset/RecordAsset/musicStop.png";

// One start of a lesson sound. Times are compared exactly, so a start that follows a carousel move
// is checked against the time its MOVE_END event reported, not against a calculated one.
struct Play {
    double atMs;
    std::string path;
    bool operator==(const Play&) const = default;
};

struct Box {
    double left, top, right, bottom;
    // Edges count as inside, so a box holds another of exactly its own size.
    bool holds(const Box& o) const {
        return left <= o.left && top <= o.top && right >= o.right && bottom >= o.bottom;
    }
    // The overlap of two boxes. Boxes that don't meet give an inverted result instead of an empty
    // one: 0 to 10 within 20 to 30 gives left 20 and right 10. Callers must test for left >= right
    // or top >= bottom before using it.
    Box within(const Box& o) const {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom)};
    }
};

// Stage coordinates let nodes with different parents be compared directly.
Box boxOf(const tk::Node& n) {
    return {n.stageX(), n.stageY(), n.stageX() + n.width(), n.stageY() + n.height()};
}

}  // namespace

// The application with an advanced lesson open on its screen, above the home screen.
class AdvancedLesson : public AppFixture {
protected:
    // The lesson given to open(); file() builds its paths from it. It doesn't follow the screen to
    // a next lesson, so a test that moves on must ask that lesson's own StoredLesson for paths.
    StoredLesson lesson;
    // Clock times at which carousel moves ended, added by the listener that open() installs.
    std::vector<double> moveEnds;
    tk::Subscription moveEndWatch;

    void SetUp() override { LessonScreens::clear(); }
    // The order matters: the listener goes first because it watches a part of the screen, then the
    // screen is left while the application still runs, and the shared instances go last. One test
    // also calls this by hand between its cases, so it has to cope with running again when no
    // application is up, hence the check on app before v() asks the navigator.
    void TearDown() override {
        moveEndWatch.reset();
        if (app && v() != nullptr) {
            v()->goBackEvent(nullptr);
        }
        stop();
        // The screen keeps the shared recorder; it must not outlive this device.
        if (CustomMic::hasInstance()) {
            CustomMic::getInstance()->cleanAll();
        }
        LessonScreens::clear();
        CustomAdvertise::destroyInstance();
        DownLoad::destroyInstance();
        HttpNet::destroyInstance();
    }

    // Number 37 is what makes the list open this screen rather than the ordinary one. The id is a
    // separate value, and neighbouring lessons are named by id.
    static StoredLesson advanced() {
        StoredLesson l;
        l.id = "237";
        l.number = "37";
        l.title = "工作面试";
        return l;
    }
    // Starts the application, stores the lesson and only then pushes the screen, which plays from
    // the stored data. The MOVE_END listener can be added only once the screen exists, so moves
    // before that point would not be counted. The returned pointer is good until the navigator
    // drops the screen.
    FifthJpView* open(const StoredLesson& l) {
        start();
        lesson = l;
        lesson.store(device);
        lesson.open();
        navigator().push(FifthJpView::screenClass(), lesson.listItem());
        scheduler.runPending();
        moveEndWatch = v()->movePictureGroup->listen(
            CustomEvent::MOVE_END, [this](tk::Event&) { moveEnds.push_back(scheduler.now()); });
        return v();
    }
    // Null when another screen is on top, which is how teardown tells that the lesson was already
    // left.
    FifthJpView* v() { return dynamic_cast<FifthJpView*>(navigator().top()); }

    // Each start since the log was last cleared, including sounds that were cut short later. To
    // learn what sounds at this moment, use playing(). Calling back() on the result needs at least
    // one earlier start.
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
    // Takes an absolute clock time, which must not lie behind the current one, since the
    // difference is passed on as the step.
    void advanceTo(double ms) { scheduler.advance(ms - scheduler.now()); }
    // Long enough for one carousel move. The two extra frames leave room for a move that doesn't
    // begin or end exactly on a frame. Passing over a slide without lines takes a further move,
    // and so a further settle().
    void settle() {
        scheduler.advance(customMovePicture::kMoveDuration + 2 * scheduler.frameInterval());
    }
    // A positive offset drags 300 to the right, towards the previous slide; a negative one drags
    // left, towards the next.
    void swipe(int offset) {
        auto [x, y] = centre(v()->movePictureGroup);
        drag(x, y, offset * 300.0, 0, 4);
    }
    // Feeds 441 samples for each 10 ms, a rate of 44100 a second, so the recording grows in step
    // with the clock. A hold of 1000 ms makes 100 rounds; a length that is not a multiple of 10 is
    // rounded up. With lift false the pointer stays down, and the caller has to release it before
    // pressing again.
    void hold(double ms, bool lift = true) {
        auto [x, y] = centre(v()->controlGroup->record);
        stage.pointerDown(x, y);
        for (double t = 0; t < ms; t += 10) {
            device.microphone.pushConstant(441, 0.25f);
            scheduler.advance(10);
        }
        if (lift) {
            stage.pointerUp(x, y);
        }
    }
    std::string speakerIcon() { return v()->ReprogressGroup->musicPlayImg->source(); }
    std::string recordIcon() { return v()->ReprogressGroup->recordPlayImg->source(); }
    bool endPanelShown() { return v()->playOverGroup->visible(); }
    // A minute outlasts the short lessons used here, provided the screen is playing and not
    // resting after a recording or a stop. A failed assertion leaves only this helper, so the
    // calling test still runs on.
    void toEndPanel() {
        scheduler.advance(60000);
        ASSERT_TRUE(endPanelShown());
    }
};

// Untouched: a second of silence, two seconds between lines, two seconds and the carousel's move
// between slides, three seconds before the end panel.
TEST_F(AdvancedLesson, TwoSlidesPlayedUntouchedFollowTheTimeline) {
    StoredLesson l = advanced();
    l.lines = {2, 2};
    // Slide one sounds from 1000 to 2500 and from 4500 to 7000, and the move starts at 9000. If
    // that move ends at s, slide two sounds from s to s + 1200 and from s + 3200 to s + 4000, and
    // the end panel comes at s + 7000.
    l.lengths = {{1500, 2500}, {1200, 800}};
    FifthJpView* s = open(l);
    EXPECT_EQ(s->titleLabel->text(), "工作面试");
    EXPECT_EQ(s->background->fillColor(), FifthJpView::kBackgroundColor);
    // The bar counts the slide being shown as done: the first of two gives 1/2, the second 2/2.
    EXPECT_DOUBLE_EQ(s->progressGroup->progress(), 0.5);
    EXPECT_EQ(speakerIcon(), kPlaying);

    advanceTo(999);
    EXPECT_TRUE(plays().empty());
    advanceTo(1000);
    EXPECT_EQ(plays(), (std::vector<Play>{{1000, file(0, 0)}}));
    EXPECT_EQ(s->subLabel->text(),
              StoredLesson::english(0, 0) + "\n" + StoredLesson::chinese(0, 0));

    advanceTo(1000 + 1500 + 2000 - 1);
    EXPECT_EQ(plays().size(), 1u);
    // The first line has ended at 2500, so its progress stays full through the pause before the
    // next one.
    EXPECT_DOUBLE_EQ(s->ReprogressGroup->playNum(), 1.0);
    advanceTo(4500);
    ASSERT_EQ(plays().size(), 2u);
    EXPECT_EQ(plays()[1], (Play{4500, file(0, 1)}));

    // The slide's last line ends at 7000; two seconds later the carousel moves.
    advanceTo(8999);
    EXPECT_FALSE(s->movePictureGroup->isMoving());
    advanceTo(9000);
    EXPECT_TRUE(s->movePictureGroup->isMoving());
    settle();
    ASSERT_EQ(moveEnds.size(), 1u);
    // The end of the move depends on frames, so it is measured, and the rest of the timeline is
    // counted from it.
    const double settled = moveEnds[0];
    ASSERT_EQ(plays().size(), 3u);
    EXPECT_EQ(plays()[2], (Play{settled, file(1, 0)}));
    EXPECT_EQ(s->progressNum(), 1u);
    EXPECT_DOUBLE_EQ(s->progressGroup->progress(), 1.0);

    advanceTo(settled + 1200 + 2000);
    ASSERT_EQ(plays().size(), 4u);
    EXPECT_EQ(plays()[3], (Play{settled + 3200, file(1, 1)}));
    advanceTo(settled + 3200 + 800 + 3000 - 1);
    EXPECT_FALSE(endPanelShown());
    advanceTo(settled + 3200 + 800 + 3000);
    EXPECT_TRUE(endPanelShown());
    EXPECT_TRUE(s->stopBoolean());
    EXPECT_FALSE(s->ReprogressGroup->enabled());
    EXPECT_FALSE(s->controlGroup->enabled());
    EXPECT_EQ(speakerIcon(), kIdle);
    EXPECT_EQ(recordIcon(), kIdle);
    // Behind the end panel no timer may be left that would start another line.
    scheduler.advance(10000);
    EXPECT_EQ(plays().size(), 4u);
}

TEST_F(AdvancedLesson, ASwipeLeftOnTheLastSlideDoesNothingAndOthersPlayTheNewSlide) {
    StoredLesson l = advanced();
    l.lines = {1, 1};
    FifthJpView* s = open(l);
    advanceTo(1500);
    swipe(1);  // towards the right on the first slide: nothing
    EXPECT_FALSE(s->movePictureGroup->isMoving());
    swipe(-1);
    // The old line is cut when the move begins, not when the new slide settles.
    EXPECT_EQ(playing(), 0);
    settle();
    EXPECT_EQ(s->progressNum(), 1u);
    EXPECT_EQ(plays().back().path, file(1, 0));
    // A refused swipe must not disturb the line: the same sound goes on and no new start is
    // logged.
    const auto heard = plays().size();
    swipe(-1);
    EXPECT_FALSE(s->movePictureGroup->isMoving());
    EXPECT_EQ(playing(), 1);
    EXPECT_FALSE(endPanelShown());
    EXPECT_EQ(plays().size(), heard);

    // Silenced with the speaker button, a swipe back still plays the slide it lands on.
    tap(s->ReprogressGroup->musicPlay);
    EXPECT_EQ(playing(), 0);
    swipe(1);
    settle();
    EXPECT_EQ(s->progressNum(), 0u);
    EXPECT_EQ(plays().back().path, file(0, 0));
}

// A slide without lines is passed on the way the screen was going; the end panel comes 3000 ms
// after the lesson's last line.
TEST_F(AdvancedLesson, SlidesWithoutLinesArePassed) {
    struct Case {
        std::vector<int> lines;
        std::vector<std::pair<int, int>> played;
    };
    // Empty slides in the middle, at the start and at the end. In the first case slides 1 and 2
    // are passed, so the sound of slide 3 directly follows that of slide 0.
    const std::vector<Case> cases{
        {{1, 0, 0, 1}, {{0, 0}, {3, 0}}},
        {{0, 1}, {{1, 0}}},
        {{1, 0}, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.size());
        StoredLesson l = advanced();
        l.lines = c.lines;
        l.lineMs = 1000;
        open(l);
        const std::size_t before = plays().size();
        // How long the passing takes depends on the number of moves, so time goes frame by frame
        // until the expected starts are logged. The time limit ends the loop if they never come,
        // and the assertion after it then reports the failure.
        while (plays().size() < before + c.played.size() && scheduler.now() < 600000) {
            scheduler.advance(scheduler.frameInterval());
        }
        ASSERT_EQ(plays().size(), before + c.played.size());
        for (std::size_t i = 0; i < c.played.size(); ++i) {
            EXPECT_EQ(plays()[before + i].path, file(c.played[i].first, c.played[i].second));
        }
        // Counted from the end of the last sound, not from the last move, so a trailing empty
        // slide must not delay the panel. With 1000 ms lines, a last start at 1000 ends at 2000
        // and the panel is due at 5000.
        const double lastEnd = plays().back().atMs + l.lineMs;
        advanceTo(lastEnd + FifthJpView::kLessonEndDelay - 1);
        EXPECT_FALSE(endPanelShown());
        advanceTo(lastEnd + FifthJpView::kLessonEndDelay + 1);
        EXPECT_TRUE(endPanelShown());
        v()->goBackEvent(nullptr);
        stop();
    }

    // A swipe back onto a slide without lines goes on back.
    StoredLesson l = advanced();
    l.lines = {1, 0, 1};
    l.lineMs = 4000;
    FifthJpView* s = open(l);
    advanceTo(1500);
    swipe(-1);
    settle();
    // The first settle() brings the empty slide 1 into place, the second covers the move on to
    // slide 2.
    settle();
    ASSERT_EQ(s->progressNum(), 2u);
    swipe(1);
    settle();
    settle();
    EXPECT_EQ(s->progressNum(), 0u);
    EXPECT_EQ(plays().back().path, file(0, 0));
}

TEST_F(AdvancedLesson, ARecordingStopsTheLinePlaysBackAndWaitsForTheSpeaker) {
    StoredLesson l = advanced();
    l.lines = {2};
    l.lineMs = 3000;
    FifthJpView* s = open(l);
    advanceTo(1500);
    ASSERT_EQ(playing(), 1);
    hold(1000);
    EXPECT_EQ(playing(), 0);
    EXPECT_FALSE(device.microphone.started());
    // The counter runs at ten a second, so a hold of 1000 ms gives 10.
    EXPECT_EQ(s->times(), 10u);
    ASSERT_TRUE(device.sampleOutput.running());
    EXPECT_TRUE(s->ReprogressGroup->recordPlay->visible());
    EXPECT_EQ(recordIcon(), kPlaying);
    // Four frames come back as eight values because the output is stereo; the single recorded
    // channel has to appear equally in both.
    std::vector<float> out = device.sampleOutput.pull(4);
    ASSERT_EQ(out.size(), 8u);
    EXPECT_FLOAT_EQ(out[0], out[1]);
    scheduler.advance(1000);
    EXPECT_DOUBLE_EQ(s->ReprogressGroup->recordNum(), 1.0);
    EXPECT_EQ(recordIcon(), kIdle);
    // Silent until the speaker button: nothing is pending.
    const auto heard = plays().size();
    // Far longer than the pauses and lines that remain, so a forgotten timer would show up as a
    // new start.
    scheduler.advance(20000);
    EXPECT_EQ(plays().size(), heard);
    EXPECT_FALSE(s->waitPending());
    // Nothing of it is stored.
    EXPECT_FALSE(device.store->has("37recordObj00"));
    EXPECT_FALSE(device.store->has("01recordObj00"));

    tap(s->ReprogressGroup->musicPlay);
    scheduler.runPending();
    const double again = scheduler.now();
    ASSERT_EQ(plays().size(), heard + 1);
    EXPECT_EQ(plays().back(), (Play{again, file(0, 0)}));
    // The speaker button restarts the interrupted line from its beginning, so its full 3000 ms and
    // the 2000 ms pause pass before the second line.
    advanceTo(again + 3000 + 2000);
    EXPECT_EQ(plays().back(), (Play{again + 5000, file(0, 1)}));

    // The recording plays again until the slide changes; the next one replaces it.
    tap(s->ReprogressGroup->recordPlay);
    EXPECT_TRUE(device.sampleOutput.running());
    // The second line had only just started, so playing the recording has to cut it off.
    EXPECT_EQ(playing(), 0);
}

TEST_F(AdvancedLesson, ARecordingOutlivesALessonChangeButItsRowDoesNot) {
    StoredLesson l = advanced();
    l.lines = {1};
    FifthJpView* s = open(l);
    advanceTo(1500);
    hold(500);
    const auto recording = s->recordByte();
    ASSERT_TRUE(recording && !recording->empty());
    // After the recording the screen rests until the speaker button.
    tap(s->ReprogressGroup->musicPlay);
    toEndPanel();
    tap(s->endControlBtn->button("replay"));
    EXPECT_FALSE(endPanelShown());
    EXPECT_FALSE(s->ReprogressGroup->recordPlay->visible());
    EXPECT_TRUE(s->controlGroup->enabled());
    // Starts the lesson again with the arrays already loaded. The recording is compared as a
    // pointer, so it must be the very same buffer and not a copy. It is then played by a direct
    // call, because the row that holds its button is hidden.
    s->start(DownLoad::getInstance().imageUrlArray, DownLoad::getInstance().mp3UrlArray);
    EXPECT_EQ(s->recordByte(), recording);
    s->recordSoundPlay();
    EXPECT_TRUE(device.sampleOutput.running());
}

TEST_F(AdvancedLesson, ARecordingEndsByItselfAfterSixtySecondsAndLeavingWhileHeldStoresNothing) {
    StoredLesson l = advanced();
    l.lines = {1};
    FifthJpView* s = open(l);
    advanceTo(1500);
    // One second past the limit with the finger still down. The recording has stopped without a
    // lift and its playback, a minute long, is still running.
    hold(61000, false);
    EXPECT_EQ(s->times(), RecordingSession::kMaxTimes);
    EXPECT_FALSE(device.microphone.started());
    EXPECT_TRUE(device.sampleOutput.running());

    // Held again while the screen is left by the back key: everything stops.
    auto [x, y] = centre(s->controlGroup->record);
    stage.pointerUp(x, y);
    stage.pointerDown(x, y);
    ASSERT_TRUE(device.microphone.started());
    // The release the back key gives the screen ends the recording before the stack pops it.
    s->releaseForBackKey();
    EXPECT_FALSE(device.microphone.started());
    EXPECT_FALSE(s->recording());
    app->backKey();
    scheduler.runPending();
    EXPECT_FALSE(device.microphone.started());
    EXPECT_FALSE(device.sampleOutput.running());
    EXPECT_NE(navigator().topClassName(), FifthJpView::kClassName);
    const auto heard = plays().size();
    scheduler.advance(10000);
    EXPECT_EQ(plays().size(), heard);
    EXPECT_TRUE(DownLoad::getInstance().isFristDown);
}

TEST_F(AdvancedLesson, AMicrophoneThatFailsWhileHeldEndsTheRecordingWithNothingToPlay) {
    StoredLesson l = advanced();
    l.lines = {1};
    l.lineMs = 1000;
    FifthJpView* s = open(l);
    // The only line sounded from 1000 to 2000, so the press falls into the wait before the end
    // panel, which was due at 5000.
    advanceTo(2500);
    hold(500, false);
    ASSERT_TRUE(device.microphone.fail());
    EXPECT_FALSE(s->recording());
    EXPECT_EQ(s->controlGroup->shownPicture(), "startRecordPng");
    EXPECT_TRUE(s->controlGroup->record->enabled());
    scheduler.advance(10000);
    // The finger comes up long after the failure. That late lift must not be taken as the end of a
    // recording and start playback.
    auto [x, y] = centre(s->controlGroup->record);
    stage.pointerUp(x, y);
    EXPECT_EQ(s->times(), 0u);
    EXPECT_FALSE(device.sampleOutput.running());
    tap(s->ReprogressGroup->recordPlay);
    EXPECT_FALSE(device.sampleOutput.running());
    EXPECT_EQ(recordIcon(), kIdle);

    // The next press records again.
    hold(300);
    // Three counts for 300 ms: the half second from the failed attempt is not carried over.
    EXPECT_EQ(s->times(), 3u);
    EXPECT_TRUE(device.sampleOutput.running());
}

TEST_F(AdvancedLesson, AStopWhileTheButtonIsHeldTurnsTheMicrophoneOff) {
    StoredLesson l = advanced();
    l.lines = {2};
    l.lineMs = 1000;
    FifthJpView* s = open(l);
    // What a second finger may do while the first holds the record button.
    const std::vector<std::pair<const char*, std::function<void()>>> stops{
        {"message button", [&] { s->messageBtn->dispatchEvent("click"); }},
        {"speaker button", [&] { s->ReprogressGroup->musicPlay->dispatchEvent("click"); }},
    };
    for (const auto& [what, stopNow] : stops) {
        SCOPED_TRACE(what);
        hold(500, false);
        ASSERT_TRUE(device.microphone.started());
        stopNow();
        EXPECT_FALSE(device.microphone.started());
        EXPECT_FALSE(s->recording());
        const std::size_t kept = s->recordByte()->size();
        // Nothing is taken in after the stop, nor after the lift.
        for (int i = 0; i < 50; ++i) {
            device.microphone.pushConstant(441, 0.25f);
            scheduler.advance(10);
        }
        auto [x, y] = centre(s->controlGroup->record);
        stage.pointerUp(x, y);
        EXPECT_FALSE(device.microphone.started());
        // The fake microphone refuses samples while it is off, so the false result confirms it was
        // not turned on again by the lift.
        EXPECT_FALSE(device.microphone.pushConstant(441, 0.25f));
        EXPECT_EQ(s->recordByte()->size(), kept);
        // The message button has opened the key points panel. It is closed again so that the next
        // round can reach the record button.
        if (s->keySubGroup->visible()) {
            s->messageBtn->dispatchEvent("click");
        }
    }
}

// Pressed while the carousel moves: the slide settles silent, as the line would be recorded with
// the voice, and the screen then rests until the speaker button.
TEST_F(AdvancedLesson, ASlideThatSettlesDuringARecordingStaysSilent) {
    StoredLesson l = advanced();
    l.lines = {1, 1};
    FifthJpView* s = open(l);
    advanceTo(1500);
    swipe(-1);
    ASSERT_TRUE(s->movePictureGroup->isMoving());
    hold(100, false);
    settle();
    ASSERT_EQ(moveEnds.size(), 1u);
    EXPECT_EQ(s->progressNum(), 1u);
    EXPECT_TRUE(device.microphone.started());
    EXPECT_EQ(playing(), 0);
    // The last start logged is still that of the slide that was left.
    EXPECT_EQ(plays().back().path, file(0, 0));
    auto [x, y] = centre(s->controlGroup->record);
    stage.pointerUp(x, y);
    EXPECT_TRUE(device.sampleOutput.running());
    const auto heard = plays().size();
    scheduler.advance(20000);
    EXPECT_EQ(plays().size(), heard);
    tap(s->ReprogressGroup->musicPlay);
    scheduler.runPending();
    EXPECT_EQ(plays().back().path, file(1, 0));
}

TEST_F(AdvancedLesson, TheKeyPointsPanelPausesAndClosingItPlaysTheLineAgain) {
    StoredLesson l = advanced();
    l.lines = {2};
    FifthJpView* s = open(l);
    advanceTo(1500);
    EXPECT_EQ(s->keyText->text(), lesson.keyPoints() + "\n\n" + DownLoad::getInstance().allSub);
    tap(s->messageBtn);
    EXPECT_TRUE(s->keySubGroup->visible());
    EXPECT_EQ(playing(), 0);
    EXPECT_TRUE(s->stopBoolean());
    EXPECT_EQ(speakerIcon(), kIdle);
    EXPECT_EQ(recordIcon(), kIdle);
    scheduler.advance(10000);
    EXPECT_EQ(plays().size(), 1u);
    tap(s->messageBtn);
    scheduler.runPending();
    EXPECT_FALSE(s->keySubGroup->visible());
    // The line is started afresh rather than resumed, which is why the same path is logged a
    // second time.
    EXPECT_EQ(plays().size(), 2u);
    EXPECT_EQ(plays().back().path, file(0, 0));
    EXPECT_EQ(speakerIcon(), kPlaying);
}

// The name becomes the suffix of the test's name, so it has to be unique and made of letters,
// digits or underscores.
struct ScreenSize {
    const char* name;
    double width, height;
};

// The key points open over the lesson on every screen the phones and tablets have: nothing of the
// lesson under the header (picture, subtitles, play buttons, record button) shows beside the card,
// and the message button that closes the panel stays on top.
class KeyPointsPanel : public AdvancedLesson, public ::testing::WithParamInterface<ScreenSize> {};

TEST_P(KeyPointsPanel, CoversEverythingOfTheLessonUnderIt) {
    const ScreenSize& screen = GetParam();
    // The layout is taken from these settings, so they must be in place before the screen is
    // built. The navigator can be sized only after open() has started the application.
    configSettings.screenWidth = screen.width;
    configSettings.screenHeight = screen.height;
    resetConfig();
    StoredLesson l = advanced();
    l.lines = {2};
    FifthJpView* s = open(l);
    navigator().setSize(screen.width, screen.height);
    advanceTo(1500);
    // The recording row appears only once something was recorded; without this its button would
    // not take part in the check.
    hold(500);
    scheduler.advance(300);
    ASSERT_TRUE(s->ReprogressGroup->recordPlay->visible());
    tap(s->messageBtn);
    ASSERT_TRUE(s->keySubGroup->visible());

    const Box panel = boxOf(*s->keySubGroup);
    std::vector<Box> opaque;
    // Only visible, fully opaque rectangles directly inside the panel count as cover. One of them
    // alone must hold the whole part; two that cover it together would not pass.
    for (const auto& child : s->keySubGroup->children()) {
        auto* rect = dynamic_cast<const tk::Rect*>(child.get());
        if (rect != nullptr && rect->visible() && rect->alpha() == 1 && rect->fillAlpha() == 1) {
            opaque.push_back(boxOf(*rect));
        }
    }
    int checked = 0;
    for (const tk::Node* part : std::initializer_list<const tk::Node*>{
             s->movePictureGroup, s->progressGroup, s->subLabel, s->ReprogressGroup->musicPlay,
             s->ReprogressGroup->recordPlay, s->controlGroup->record}) {
        // Only what lies inside the panel must be covered. A part from 50 to 250 down the stage
        // under a panel that begins at 100 is checked from 100 to 250, and one wholly outside is
        // skipped.
        const Box under = boxOf(*part).within(panel);
        if (under.left >= under.right || under.top >= under.bottom) {
            continue;
        }
        ++checked;
        const bool covered =
            std::any_of(opaque.begin(), opaque.end(), [&](const Box& b) { return b.holds(under); });
        EXPECT_TRUE(covered) << part->name() << " " << under.left << "," << under.top << " "
                             << under.right << "," << under.bottom;
    }
    // Guards against a pass with nothing compared: of the six parts, at most one may lie outside
    // the panel.
    EXPECT_GE(checked, 5);
    auto [x, y] = centre(s->messageBtn);
    EXPECT_TRUE(s->messageBtn->contains(stage.hitTest(x, y)));
    tap(s->messageBtn);
    EXPECT_FALSE(s->keySubGroup->visible());
}

INSTANTIATE_TEST_SUITE_P(Screens, KeyPointsPanel,
                         ::testing::Values(ScreenSize{"Phone", 750, 1334},
                                           ScreenSize{"Tall", 1080, 2340},
                                           ScreenSize{"Pad", 1536, 2048},
                                           ScreenSize{"Phone6s", 1242, 2208},
                                           ScreenSize{"Phone4", 640, 960}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdvancedLesson, TheMessageButtonWaitsWhileTheEndPanelIsUp) {
    StoredLesson l = advanced();
    l.lines = {1};
    FifthJpView* s = open(l);
    toEndPanel();
    const auto heard = plays().size();
    tap(s->messageBtn);
    tap(s->messageBtn);
    // Also a tap that reaches the button itself (the panel covers it on every layout here).
    for (int i = 0; i < 2; ++i) {
        tk::Event click("click");
        s->messageBtn->dispatchEvent(click);
    }
    scheduler.advance(10000);
    EXPECT_EQ(plays().size(), heard);
    EXPECT_FALSE(s->keySubGroup->visible());
    EXPECT_TRUE(endPanelShown());
    EXPECT_TRUE(s->stopBoolean());
    // The close picture gives the controls back; the screen stays on the last line.
    tap(s->endClose);
    EXPECT_FALSE(endPanelShown());
    EXPECT_TRUE(s->controlGroup->enabled());
    scheduler.advance(10000);
    EXPECT_EQ(plays().size(), heard);
}

TEST_F(AdvancedLesson, TheEndPanelLoadsTheNextLessonBehindThePopUp) {
    StoredLesson l = advanced();
    l.lines = {1};
    l.next = "241";
    device.package.provide("XML/38.xml", R"(<xml><EnVideo video=""/></xml>)");
    // The answer never arrives, which holds the screen in its loading state long enough to look at
    // the pop-up.
    device.http.answer(kDescriptionPrefix + "241.json", FakeHttp::Answer::stalled());
    FifthJpView* s = open(l);
    toEndPanel();
    tap(s->endControlBtn->button("next"));
    scheduler.advance(100);
    EXPECT_FALSE(endPanelShown());
    EXPECT_TRUE(s->topMask->visible());
    EXPECT_TRUE(s->popUpProgress->visible());
    // Closing the pop-up stops the download and leaves for the list.
    s->popUpProgress->dispatchEvent("closePopUp");
    scheduler.runPending();
    EXPECT_NE(navigator().topClassName(), FifthJpView::kClassName);
    EXPECT_TRUE(DownLoad::getInstance().isFristDown);
}

TEST_F(AdvancedLesson, AStoredNextLessonPlaysHereWithItsTitleAndTheRecordingKept) {
    StoredLesson first = advanced();
    first.lines = {1};
    first.next = "238";
    StoredLesson second = advanced();
    second.id = "238";
    second.number = "38";
    second.title = "租房看房";
    second.lines = {1, 1};
    // The second lesson is already on the device, so going on needs no download and the pop-up
    // never has to stay up.
    second.store(device);
    FifthJpView* s = open(first);
    advanceTo(1500);
    hold(500);
    const auto recording = s->recordByte();
    tap(s->ReprogressGroup->musicPlay);
    toEndPanel();
    tap(s->endControlBtn->button("next"));
    scheduler.runPending();
    // The same screen object takes the next lesson instead of a new one being pushed, so the
    // pointer s stays good.
    ASSERT_EQ(v(), s);
    EXPECT_EQ(s->titleLabel->text(), "租房看房");
    EXPECT_FALSE(s->topMask->visible());
    EXPECT_FALSE(s->popUpProgress->visible());
    EXPECT_EQ(s->allLength(), 2u);
    EXPECT_TRUE(s->controlGroup->enabled());
    EXPECT_EQ(s->recordByte(), recording);
    // Drops the first lesson's starts, so the comparison below sees the new lesson alone. Its
    // first line comes after the usual second of silence, exactly at the current time.
    device.sound.clearLog();
    scheduler.advance(1000);
    EXPECT_EQ(plays(), (std::vector<Play>{{scheduler.now(), second.soundFile(0, 0)}}));
}

TEST_F(AdvancedLesson, ThePreviousAndNextLineControlsAreHidden) {
    FifthJpView* s = open(advanced());
    EXPECT_FALSE(s->controlGroup->preRecord->visible());
    EXPECT_FALSE(s->controlGroup->nextRecord->visible());
    EXPECT_TRUE(s->controlGroup->record->visible());
}

// The screen asks the device again whether there is a microphone, and its button follows the
// answer when it comes.
TEST_F(AdvancedLesson, TheRecordButtonFollowsTheMicrophonesLateAnswer) {
    // Must come before open(), because the screen asks about the microphone as it is set up.
    device.microphone.setSupported(false);
    FifthJpView* s = open(advanced());
    EXPECT_EQ(device.microphone.rechecks(), 1);
    EXPECT_FALSE(s->controlGroup->record->enabled());
    device.microphone.answer(true);
    EXPECT_TRUE(s->controlGroup->record->enabled());
    EXPECT_FALSE(s->ReprogressGroup->recordPlay->visible());
    hold(300);
    EXPECT_TRUE(s->ReprogressGroup->recordPlay->visible()) << "recorded";
}

struct ByNumber {
    const char* number;
    const char* screen;
};

// The values 36 and 37 sit on either side of the change from one screen to the other. The screen
// is reached by tapping a row, so open() is not used.
class LessonListByNumber : public AdvancedLesson, public ::testing::WithParamInterface<ByNumber> {};

TEST_P(LessonListByNumber, ARowOpensTheScreenForItsNumber) {
    StoredLesson l = advanced();
    l.number = GetParam().number;
    start();
    lesson = l;
    lesson.store(device);
    navigator().push(NavigatorClassView::screenClass(),
                     tk::Value::observableList({lesson.listItem()}));
    auto* list = dynamic_cast<NavigatorClassView*>(navigator().top());
    ASSERT_NE(list, nullptr);
    tap(list->classList()->rendererAt(0));
    scheduler.runPending();
    EXPECT_EQ(navigator().topClassName(), GetParam().screen);
    // Both screens begin with a second of silence, so one line has started by now, whichever was
    // opened.
    scheduler.advance(1000);
    EXPECT_EQ(plays().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Numbers, LessonListByNumber,
                         ::testing::Values(ByNumber{"36", ClassView::kClassName},
                                           ByNumber{"37", FifthJpView::kClassName},
                                           ByNumber{"40", FifthJpView::kClassName}),
                         [](const auto& info) { return std::string(info.param.number); });

TEST_F(AdvancedLesson, TheEndPanelOffersOnlyTheNeighboursTheLessonHas) {
    struct Case {
        const char* next;
        const char* previous;
    };
    for (const Case& c : {Case{"", ""}, Case{"238", ""}, Case{"", "236"}, Case{"238", "236"}}) {
        SCOPED_TRACE(std::string("next '") + c.next + "', previous '" + c.previous + "'");
        StoredLesson l = advanced();
        l.lines = {1};
        l.next = c.next;
        l.previous = c.previous;
        FifthJpView* s = open(l);
        toEndPanel();
        EXPECT_TRUE(s->endControlBtn->button("replay")->visibleOnStage());
        EXPECT_EQ(s->endControlBtn->button("next")->visibleOnStage(), *c.next != '\0');
        EXPECT_EQ(s->endControlBtn->button("previous")->visibleOnStage(), *c.previous != '\0');
        // Each case needs a fresh application, so the fixture is torn down and set up by hand. The
        // framework tears it down once more after the last case.
        TearDown();
        SetUp();
    }
}

TEST_F(AdvancedLesson, ANetworkFailureWhileLoadingLeavesTheScreenOnPress) {
    StoredLesson l = advanced();
    l.lines = {1};
    l.next = "241";
    device.package.provide("XML/38.xml", R"(<xml><EnVideo video=""/></xml>)");
    device.http.answer(kDescriptionPrefix + "241.json", FakeHttp::Answer::failed("offline"));
    FifthJpView* s = open(l);
    toEndPanel();
    tap(s->endControlBtn->button("next"));
    scheduler.runPending();
    ASSERT_TRUE(s->netGroup->visible());
    EXPECT_TRUE(s->topMask->visible());
    EXPECT_FALSE(s->popUpProgress->visible()) << "the notice replaces the pop-up";
    auto [x, y] = centre(s->netGroup);
    // The press alone leaves the screen. The lift comes when the screen is already gone and must
    // have no effect.
    stage.pointerDown(x, y);
    scheduler.runPending();
    EXPECT_NE(navigator().topClassName(), FifthJpView::kClassName);
    stage.pointerUp(x, y);
    const auto heard = plays().size();
    scheduler.advance(10000);
    EXPECT_EQ(plays().size(), heard);
    EXPECT_TRUE(DownLoad::getInstance().isFristDown);
}

TEST_F(AdvancedLesson, AnotherSlideHidesTheRecordingRowAndPlaysOn) {
    StoredLesson l = advanced();
    l.lines = {1, 1};
    FifthJpView* s = open(l);
    advanceTo(1500);
    hold(500);
    // Lets the half-second playback finish. The row stays visible afterwards, so it is the swipe
    // that hides it.
    scheduler.advance(1000);
    ASSERT_TRUE(s->ReprogressGroup->recordPlay->visible());
    swipe(-1);
    EXPECT_FALSE(s->ReprogressGroup->recordPlay->visible());
    EXPECT_DOUBLE_EQ(s->ReprogressGroup->recordNum(), 0.0);
    // The swipe also ends the rest that follows a recording: the speaker row shows as running
    // while the carousel still moves, and the new slide then plays without a tap.
    EXPECT_EQ(speakerIcon(), kPlaying);
    settle();
    EXPECT_EQ(plays().back().path, file(1, 0));
}
