/*
 * Drives the recording step from outside on a fake device: presses, moves and lifts go in through
 * the stage, time moves through the scheduler, and results are read from the views, the store, the
 * microphone and the sample output. Most tests use the fixture in the same order: begin() opens a
 * lesson and starts the step, hearLine() lets the speaker's line finish, hold() records a take.
 * What a take leaves behind is checked in three places, the step's own counters, the stored record
 * and the played samples. The remaining tests cover the store key and the microphone recorder
 * without a step.
 */
#include "app/views/ThreeStep/IphoneView/RecordView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/StoredLesson.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordControlGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordProgressGroup.h"
#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "app/views/ThreeStep/StepAs/CustomMic.h"
#include "app/views/ThreeStep/StepAs/HttpNet.h"
#include "support/AppFixture.h"
#include "toolkit/BytesData.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Picture.h"

namespace {

constexpr const char* kIdle = RecordProgressGroup::kIdle;
constexpr const char* kPlaying = RecordProgressGroup::kPlaying;

// Copies the floats as they lie in memory, with no header, which is the form the stored
// "recordByte" has. Two samples such as {0.1f, 0.2f} become 8 bytes.
std::vector<std::uint8_t> bytesOf(const std::vector<float>& samples) {
    std::vector<std::uint8_t> out(samples.size() * sizeof(float));
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

}  // namespace

// The step where the lesson screen puts it, on a lesson the downloader holds, with the fake
// microphone and sound output.
class RecordingStep : public AppFixture {
protected:
    // Tests change its fields before begin(), which stores and opens the lesson as it then stands.
    StoredLesson lesson;
    RecordView* step = nullptr;
    std::vector<std::string> sent;  // "recordControl" values, in order
    // The listener captures the fixture and writes to `sent`, so TearDown() resets it first; a
    // later begin() replaces it with a watch on the new step.
    tk::Subscription sentWatch;

    // The store keys the tests look up, such as "07recordObj00", begin with this number.
    void SetUp() override { lesson.number = "07"; }
    // The order matters: the watch and the step go before the two singletons, because the step was
    // started on arrays that belong to the downloader. Destroying both singletons keeps one test's
    // lesson out of the next.
    void TearDown() override {
        sentWatch.reset();
        dropStep();
        DownLoad::destroyInstance();
        HttpNet::destroyInstance();
    }
    // May be called twice. The pointer is cleared after the first call, so when a test has already
    // dropped its step, the call from TearDown() only runs what is pending.
    void dropStep() {
        if (step != nullptr) {
            step->cleanAll();
            stage.deferDelete(stage.removeChild(step));
            step = nullptr;
        }
        scheduler.runPending();
    }

    // `lines` holds the number of spoken lines per slide: {2, 1} is a slide with two lines, then
    // one with a single line. With `store` false the lesson must already be on the device, as
    // after a restart. The step pointer is overwritten, so a test that begins again has to call
    // dropStep() first.
    void begin(std::vector<int> lines, bool store = true) {
        lesson.lines = std::move(lines);
        if (store) {
            lesson.store(device);
        }
        lesson.open();
        step = stage.add<RecordView>();
        step->move(0, 224);
        step->setSize(750, 1110);
        // Set up before start(), so events sent while the step opens would be recorded too. The
        // cast relies on RECORD_CONTROL being sent as a CustomEvent.
        sentWatch = step->listen(CustomEvent::RECORD_CONTROL, [this](tk::Event& e) {
            sent.push_back(static_cast<CustomEvent&>(e).recordControlWhat);
        });
        // The pending work run after this loads the first line's sound, so tests can read played()
        // as soon as begin() returns.
        step->start(dl().imageUrlArray, dl().mp3UrlArray);
        scheduler.runPending();
    }
    DownLoad& dl() { return DownLoad::getInstance(); }

    RecordControlGroup& controls() { return *step->controlGroup; }
    RecordProgressGroup& bars() { return *step->progressGroup; }
    tk::Node* recordButton() { return controls().record; }

    // Holds the record button for `ms` while the microphone delivers 441 samples of `level`
    // every 10 ms; `lift` false leaves it held.
    void hold(double ms, float level = 0.25f, bool lift = true) {
        auto [x, y] = centre(recordButton());
        stage.pointerDown(x, y);
        speak(ms, level);
        if (lift) {
            stage.pointerUp(x, y);
        }
    }
    // Each round delivers a block and then moves the clock by 10 ms, so samples are there before
    // the tick that counts them. 2350 ms gives 235 blocks, and 50 ms gives five blocks but no 100
    // ms tick.
    void speak(double ms, float level = 0.25f) {
        for (double t = 0; t < ms; t += 10) {
            device.microphone.pushConstant(441, level);
            scheduler.advance(10);
        }
    }
    // A tap on a line control; the new line's sound loads and starts.
    void next() {
        tap(controls().nextRecord);
        scheduler.runPending();
    }
    void previous() {
        tap(controls().preRecord);
        scheduler.runPending();
    }
    // Lets the speaker's line load and play to its end.
    void hearLine() { scheduler.advance(lesson.lineMs + 100); }
    std::vector<std::string> played() const { return device.sound.played(); }
    int speakerPlaying() const { return static_cast<int>(device.sound.playing().size()); }
    tk::Value stored(const std::string& key) { return device.store->get(key); }
};

// Ticks and samples are counted apart. 2350 ms holds 23 whole ticks of 100 ms, and the last 50 ms
// adds no tick, yet its samples are kept: all 235 blocks are in the stored bytes.
TEST_F(RecordingStep, AHoldOf235SecondsCounts23TicksAndPlaysBackIn23Steps) {
    begin({2, 2});
    hearLine();
    hold(2350);
    EXPECT_EQ(sent, (std::vector<std::string>{"recordDown", "recordUp"}));
    EXPECT_EQ(step->times(), 23u);
    tk::Value record = stored("07recordObj00");
    ASSERT_TRUE(record.get("recordByte").asBytes());
    EXPECT_EQ(record.get("times").asInt(), 23);
    EXPECT_EQ(record.get("recordByte").asBytes()->size(), 235u * 441 * sizeof(float));
    EXPECT_FALSE(device.store->hasUnsavedChanges());
    EXPECT_EQ(controls().shownPicture(), "reRecordPng");
    EXPECT_EQ(bars().recordPlayImg->source(), kPlaying);

    // The bar follows its own ticks: one step of 1/23 every 100 ms, full at the 23rd.
    ASSERT_TRUE(device.sampleOutput.running());
    for (int tick = 1; tick <= 23; ++tick) {
        scheduler.advance(100);
        EXPECT_DOUBLE_EQ(bars().recordNum(), tick / 23.0) << tick;
        // 750 is the width begin() gave the step, and the full bar is half of that: 375 at the
        // 23rd tick, about 16.3 at the first.
        EXPECT_DOUBLE_EQ(bars().recordLength(), tick / 23.0 * 750 * 0.5);
    }
    EXPECT_EQ(step->progressTimes(), 23u);
    EXPECT_EQ(bars().recordPlayImg->source(), kIdle);
    // The count must stay at its end value; a timer left running would push it past 23 here.
    scheduler.advance(1000);
    EXPECT_EQ(step->progressTimes(), 23u);

    // The sound is the samples, the same on both channels, and then it ends.
    std::vector<float> out = device.sampleOutput.pull(8192);
    // Samples come interleaved, two floats per frame, so 8192 frames are twice as many floats. The
    // output still runs although the bar is full, since the fake gives up its samples only when
    // they are pulled.
    ASSERT_EQ(out.size(), 8192u * 2);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[1], 0.25f);
    std::size_t frames = 8192;
    while (device.sampleOutput.running()) {
        frames += device.sampleOutput.pull(8192).size() / 2;
    }
    // 235 blocks make 103635 frames, so the last pull is a short one and the loop must count what
    // came back, not what was asked for.
    EXPECT_EQ(frames, 235u * 441);
}

TEST_F(RecordingStep, SlidingOffTheButtonEndsTheRecordingAsLiftingDoes) {
    begin({2});
    hearLine();
    auto [x, y] = centre(recordButton());
    stage.pointerDown(x, y);
    speak(500);
    stage.pointerMove(x + 10, y);  // still on the button
    speak(300);
    EXPECT_EQ(sent, (std::vector<std::string>{"recordDown"}));
    EXPECT_TRUE(step->recording());
    // Measured from the centre, a full width to the right is half a width past the edge, while the
    // 10 pixels before stayed inside.
    stage.pointerMove(x + recordButton()->width(), y);
    EXPECT_EQ(sent, (std::vector<std::string>{"recordDown", "recordUp"}));
    EXPECT_FALSE(step->recording());
    EXPECT_FALSE(device.microphone.started());
    // 500 ms and 300 ms before the slide make 8 ticks. The 300 ms spoken afterwards must not
    // change that.
    EXPECT_EQ(stored("07recordObj00").get("times").asInt(), 8);
    // The lift elsewhere afterwards is nothing more.
    speak(300);
    stage.pointerUp(x + recordButton()->width(), y);
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(stored("07recordObj00").get("times").asInt(), 8);
}

TEST(RecordKey, TwoDigitIndicesAreKeptApart) {
    Config::localClassStr = "07";
    struct Case {
        unsigned slide, line;
        const char* key;
    } cases[] = {{0, 0, "07recordObj00"},    {1, 2, "07recordObj12"},    {2, 3, "07recordObj23"},
                 {9, 9, "07recordObj99"},    {11, 2, "07recordObj11_2"}, {1, 12, "07recordObj1_12"},
                 {10, 0, "07recordObj10_0"}, {0, 10, "07recordObj0_10"}};
    for (const Case& c : cases) {
        EXPECT_EQ(RecordView::recordKey(c.slide, c.line), c.key) << c.slide << " " << c.line;
    }
}

TEST_F(RecordingStep, ARecordingIsFoundUnderItsLineAfterARestart) {
    // Slide 1 line 2, and slide 11 line 2 of a lesson of twelve slides.
    begin({3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3});
    // Slide 0 has three lines, so five steps from (0, 0) go through (0, 1), (0, 2), (1, 0) and (1,
    // 1) to (1, 2).
    for (int i = 0; i < 5; ++i) {
        next();
    }
    ASSERT_EQ(step->progressNum(), 1u);
    ASSERT_EQ(step->playDialogueNum(), 2);
    hold(700, 0.5f);
    // Nine steps pass the single-line slides 2 to 10, and three more reach (11, 0), (11, 1) and
    // (11, 2).
    for (int i = 0; i < 12; ++i) {
        next();
    }
    ASSERT_EQ(step->progressNum(), 11u);
    ASSERT_EQ(step->playDialogueNum(), 2);
    // Another level and length than the first take, so a mix-up of the two keys would show in the
    // counts and samples read back below.
    hold(400, -0.125f);
    dropStep();
    EXPECT_TRUE(device.store->has("07recordObj12"));
    EXPECT_TRUE(device.store->has("07recordObj11_2"));

    restart();
    sent.clear();
    // The lesson is not stored again: it and both recordings have to come from what the device
    // kept. The step opens on line (0, 0), which was never recorded, so the row is hidden at
    // first.
    begin({3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3}, false);
    EXPECT_FALSE(bars().recordPlay->visible());
    for (int i = 0; i < 5; ++i) {
        next();
    }
    EXPECT_TRUE(bars().recordPlay->visible());
    EXPECT_TRUE(bars().recordProgressGroup->visible());
    EXPECT_DOUBLE_EQ(bars().recordNum(), 1);
    EXPECT_EQ(step->times(), 7u);
    tap(bars().recordPlay);
    // Asks for one frame more than the 700 ms take holds (30870 + 1). Getting back exactly 30870
    // frames shows that the sound is complete and that nothing is padded on.
    std::vector<float> out = device.sampleOutput.pull(700 * 441 / 10 + 1);
    EXPECT_EQ(out.size(), 2u * 70 * 441);
    EXPECT_EQ(out, std::vector<float>(2 * 70 * 441, 0.5f));

    for (int i = 0; i < 12; ++i) {
        next();
    }
    // The step now stands on (11, 2) again: 400 ms, so 4 ticks and 40 blocks.
    EXPECT_EQ(step->times(), 4u);
    EXPECT_EQ(step->recordByte()->size(), 40u * 441 * sizeof(float));
}

TEST_F(RecordingStep, OpeningShowsTheFirstLinesStoredRecording) {
    // Two samples are far less than 5 ticks of sound, so the 5 read back below must come from the
    // record and not from the length of the bytes.
    device.store->set(
        "07recordObj00",
        tk::Value::object({{"recordByte", tk::Value::bytes(bytesOf({0.1f, 0.2f}))}, {"times", 5}}));
    begin({2});
    EXPECT_TRUE(bars().recordPlay->visible());
    EXPECT_TRUE(bars().recordProgressGroup->visible());
    EXPECT_DOUBLE_EQ(bars().recordNum(), 1);
    EXPECT_EQ(step->times(), 5u);
    EXPECT_EQ(step->recordByte()->size(), 8u);
    // The first line plays at once, its subtitles shown.
    EXPECT_EQ(played(), (std::vector<std::string>{lesson.soundFile(0, 0)}));
    EXPECT_EQ(step->subLabel->text(), "Line 0-0\n第0-0句");
    EXPECT_EQ(step->pictureGroup->source(), "app-storage:/" + lesson.folder() + "image0");
}

TEST_F(RecordingStep, AStepWithoutAStoredRecordingHidesTheRecordingRow) {
    begin({2});
    EXPECT_FALSE(bars().recordPlay->visible());
    EXPECT_FALSE(bars().recordProgressGroup->visible());
    EXPECT_EQ(step->times(), 0u);
    // With nothing recorded there is still a buffer to call, an empty one and not null.
    EXPECT_TRUE(step->recordByte()->empty());
}

TEST_F(RecordingStep, TheSpeakerButtonStopsTheRecordingAndPlaysTheLineFromItsStart) {
    // The line must not end by itself here, so the zero from speakerPlaying() after the hold means
    // that the press stopped it.
    device.sound.setAutoFinish(false);
    begin({2});
    scheduler.advance(500);
    hold(1000);
    ASSERT_TRUE(device.sampleOutput.running());
    ASSERT_EQ(bars().recordPlayImg->source(), kPlaying);
    ASSERT_EQ(speakerPlaying(), 0);
    scheduler.advance(300);
    const auto plays = played().size();

    bars().musicPlay->dispatchEvent("click");  // a second finger
    scheduler.runPending();
    EXPECT_FALSE(device.sampleOutput.running());
    EXPECT_EQ(bars().musicPlayImg->source(), kPlaying);
    EXPECT_EQ(bars().recordPlayImg->source(), kIdle);
    ASSERT_EQ(played().size(), plays + 1);
    EXPECT_EQ(played().back(), lesson.soundFile(0, 0));
    // The press cut the line off at about 500 ms; the button begins it again at 0 instead of
    // resuming there.
    EXPECT_EQ(device.sound.log().back().positionMs, 0);
    // The recording's bar stops where it was.
    const unsigned at = step->progressTimes();
    scheduler.advance(1000);
    EXPECT_EQ(step->progressTimes(), at);

    // And the speaker's button stops the line.
    bars().musicPlay->dispatchEvent("click");  // a second finger
    EXPECT_EQ(speakerPlaying(), 0);
    EXPECT_EQ(bars().musicPlayImg->source(), kIdle);
}

TEST_F(RecordingStep, TheSpeakersBarFollowsItsLineAndTheEndSetsItIdle) {
    begin({2});
    ASSERT_EQ(bars().musicPlayImg->source(), kPlaying);
    scheduler.advance(1000);
    // 1000 ms is half of the fixture's line, with a small tolerance for the moment at which the
    // position is read. The 1100 ms that follow go past the end.
    EXPECT_NEAR(bars().playNum(), 0.5, 0.02);
    scheduler.advance(1100);
    EXPECT_DOUBLE_EQ(bars().playNum(), 1);
    EXPECT_EQ(bars().musicPlayImg->source(), kIdle);
    EXPECT_FALSE(step->speakerBusy());
}

TEST_F(RecordingStep, AnotherLineStopsTheRecordingPlayingAndPlaysAtOnce) {
    begin({2, 1});
    hearLine();
    hold(800);
    ASSERT_TRUE(device.sampleOutput.running());
    // Counted before the change, so the check below proves that exactly one sound was started for
    // the new line.
    const auto plays = played().size();
    next();
    EXPECT_FALSE(device.sampleOutput.running());
    EXPECT_FALSE(bars().recordPlay->visible());
    EXPECT_EQ(controls().shownPicture(), "startRecordPng");
    ASSERT_EQ(played().size(), plays + 1);
    EXPECT_EQ(played().back(), lesson.soundFile(0, 1));
    EXPECT_EQ(step->subLabel->text(), "Line 0-1\n第0-1句");
    const unsigned at = step->progressTimes();
    scheduler.advance(2000);
    EXPECT_EQ(step->progressTimes(), at);

    // Across the slide and back: the picture follows, and the recording is there again.
    next();
    EXPECT_EQ(step->progressNum(), 1u);
    EXPECT_EQ(step->pictureGroup->source(), "app-storage:/" + lesson.folder() + "image1");
    // Two steps back go through (0, 1), which has no recording, to (0, 0), whose 800 ms take reads
    // back as 8 ticks.
    previous();
    previous();
    EXPECT_EQ(step->progressNum(), 0u);
    EXPECT_EQ(step->playDialogueNum(), 0);
    EXPECT_EQ(step->pictureGroup->source(), "app-storage:/" + lesson.folder() + "image0");
    EXPECT_TRUE(bars().recordPlay->visible());
    EXPECT_EQ(step->times(), 8u);
    EXPECT_EQ(played().back(), lesson.soundFile(0, 0));
}

TEST_F(RecordingStep, LineControlsShowWhereTheLineCanGo) {
    struct Case {
        std::vector<int> lines;
        std::vector<std::pair<bool, bool>> shown;  // previous, next: at start, then after each next
    } cases[] = {
        {{1}, {{false, false}}},
        {{2}, {{false, true}, {true, false}}},
        {{1, 1}, {{false, true}, {true, false}}},
        {{2, 1}, {{false, true}, {true, true}, {true, false}}},
    };
    // Each case runs on a step of its own. The start is checked first, then the state after each
    // tap on next, so a case needs one entry per line of its lesson: {2, 1} has three.
    for (const Case& c : cases) {
        begin(c.lines);
        for (std::size_t i = 0; i < c.shown.size(); ++i) {
            if (i > 0) {
                next();
            }
            EXPECT_EQ(controls().preRecord->visible(), c.shown[i].first) << c.lines.size() << i;
            EXPECT_EQ(controls().nextRecord->visible(), c.shown[i].second) << c.lines.size() << i;
        }
        // Past the last line nothing moves, even for a tap sent in code.
        const unsigned slide = step->progressNum();
        const int line = step->playDialogueNum();
        controls().nextRecord->dispatchEvent("click");
        EXPECT_EQ(step->progressNum(), slide);
        EXPECT_EQ(step->playDialogueNum(), line);
        dropStep();
        // The next case has other line counts, so it gets an id of its own instead of that of the
        // lesson just stored.
        lesson.id = std::to_string(std::stoi(lesson.id) + 1);
    }
}

TEST_F(RecordingStep, SlidesWithoutLinesArePassedBothWays) {
    device.store->set(
        "07recordObj10",
        tk::Value::object({{"recordByte", tk::Value::bytes(bytesOf({0.1f, 0.2f}))}, {"times", 5}}));
    // Slides 0, 2 and 4 have no lines, so the stops are (1, 0), (3, 0) and (3, 1). The empty
    // slides at both ends also decide the controls: previous is hidden at (1, 0) and next at (3,
    // 1), although slides lie beyond them.
    begin({0, 1, 0, 2, 0});
    struct Stop {
        unsigned slide;
        int line;
        bool previous, next;  // the controls shown
    };
    auto expectAt = [&](const Stop& at) {
        EXPECT_EQ(step->progressNum(), at.slide);
        EXPECT_EQ(step->playDialogueNum(), at.line);
        EXPECT_EQ(played().back(), lesson.soundFile(static_cast<int>(at.slide), at.line));
        EXPECT_EQ(step->pictureGroup->source(),
                  "app-storage:/" + lesson.folder() + "image" + std::to_string(at.slide));
        EXPECT_EQ(controls().preRecord->visible(), at.previous);
        EXPECT_EQ(controls().nextRecord->visible(), at.next);
    };
    // It opens on the first line there is, with that line's stored recording.
    expectAt({1, 0, false, true});
    EXPECT_TRUE(bars().recordPlay->visible());
    EXPECT_EQ(step->times(), 5u);
    const std::vector<Stop> forward{{3, 0, true, true}, {3, 1, true, false}};
    for (const Stop& at : forward) {
        next();
        expectAt(at);
    }
    const std::vector<Stop> back{{3, 0, true, true}, {1, 0, false, true}};
    for (const Stop& at : back) {
        previous();
        expectAt(at);
    }
    EXPECT_EQ(step->times(), 5u);
}

TEST_F(RecordingStep, ARecordingStopsByItselfAt600Ticks) {
    begin({1});
    hearLine();
    // 61 s is one second more than 600 ticks of 100 ms, and the button is not lifted, so
    // "recordUp" can only come from the step itself. The last 100 blocks arrive after the stop,
    // which leaves 6000 stored.
    hold(61000, 0.1f, false);
    EXPECT_EQ(sent, (std::vector<std::string>{"recordDown", "recordUp"}));
    EXPECT_EQ(stored("07recordObj00").get("times").asInt(), 600);
    EXPECT_EQ(stored("07recordObj00").get("recordByte").asBytes()->size(),
              6000u * 441 * sizeof(float));
    EXPECT_EQ(controls().shownPicture(), "reRecordPng");
    EXPECT_FALSE(device.microphone.started());
    // The finger lifted later changes nothing.
    auto [x, y] = centre(recordButton());
    stage.pointerUp(x, y);
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(RecordingStep, LeavingWhileHeldStoresNothingAnywhere) {
    begin({1});
    hearLine();
    hold(500, 0.3f, false);
    // Called directly, not through dropStep(), so the step stays on the stage and the late lift
    // and the recordClick() calls still have something to reach. TearDown() cleans it a second
    // time, which cleanAll() has to bear.
    step->cleanAll();
    EXPECT_FALSE(device.microphone.started());
    EXPECT_FALSE(CustomMic::hasInstance());
    EXPECT_EQ(controls().controlState(), "");
    EXPECT_EQ(controls().shownPicture(), "startRecordPng");
    // Another lesson's step is open when the finger lifts.
    lesson.number = "08";
    // Keys take their prefix from here, so a take stored late would land under lesson 08. That is
    // why both keys are checked for absence.
    Config::localClassStr = "08";
    auto [x, y] = centre(recordButton());
    stage.pointerUp(x, y);
    step->recordClick("recordStop");
    EXPECT_EQ(sent, (std::vector<std::string>{"recordDown"}));
    EXPECT_FALSE(device.store->has("07recordObj00"));
    EXPECT_FALSE(device.store->has("08recordObj00"));
    // Not started: a press does nothing either.
    step->recordClick("recordStart");
    EXPECT_FALSE(device.microphone.started());
}

// A take needs both a whole tick and samples to be stored. Which picture returns depends on the
// line: the first one if it has no recording, the record-again one if it has.
TEST_F(RecordingStep, NothingRecordedGivesTheButtonItsPictureBack) {
    begin({1});
    hearLine();
    // Shorter than a tick: the first picture again.
    hold(50);
    EXPECT_EQ(sent, (std::vector<std::string>{"recordDown", "recordUp"}));
    EXPECT_EQ(controls().shownPicture(), "startRecordPng");
    EXPECT_FALSE(device.store->has("07recordObj00"));
    hold(300, 0.5f);
    ASSERT_EQ(controls().shownPicture(), "reRecordPng");
    // Lets the 3 ticks of playback run out before the next press.
    scheduler.advance(1000);
    // A press too short, then ticks without a sample from the microphone: the record-again
    // picture stays, and so does the line's recording, stored and playable with a full bar.
    auto [x, y] = centre(recordButton());
    for (double ms : {50.0, 400.0}) {
        SCOPED_TRACE(ms);
        stage.pointerDown(x, y);
        // The two ways to record nothing: 50 ms brings samples but no tick, while 400 ms brings
        // four ticks but no samples.
        if (ms < RecordingSession::kTickMs) {
            speak(ms);
        } else {
            scheduler.advance(ms);
        }
        stage.pointerUp(x, y);
        EXPECT_EQ(controls().shownPicture(), "reRecordPng");
        EXPECT_EQ(stored("07recordObj00").get("times").asInt(), 3);
        EXPECT_FALSE(device.sampleOutput.running());
        EXPECT_EQ(step->times(), 3u);
        EXPECT_TRUE(bars().recordPlay->visible());
        EXPECT_DOUBLE_EQ(bars().recordNum(), 1);
        tap(bars().recordPlay);
        // The full 300 ms at the old level comes back, so the failed press neither emptied nor
        // replaced the buffer.
        EXPECT_EQ(device.sampleOutput.pull(30 * 441), std::vector<float>(2 * 30 * 441, 0.5f));
        // Longer than the 3 ticks of this playback, so the next round starts with the bar at rest.
        scheduler.advance(400);
    }
}

TEST_F(RecordingStep, AStoredBufferWithAPartSampleIsPlayedAsWholeSamples) {
    // Three floats and two stray bytes make 14 bytes. Only the 12 that form whole samples are
    // played, so a pull of 10 frames returns 3 frames, each sample twice, and the output ends.
    std::vector<std::uint8_t> bytes = bytesOf({0.5f, -0.5f, 0.25f});
    bytes.push_back(0x7F);
    bytes.push_back(0x7F);
    device.store->set("07recordObj00",
                      tk::Value::object({{"recordByte", tk::Value::bytes(bytes)}, {"times", 1}}));
    begin({1});
    tap(bars().recordPlay);
    ASSERT_TRUE(device.sampleOutput.running());
    EXPECT_EQ(device.sampleOutput.pull(10),
              (std::vector<float>{0.5f, 0.5f, -0.5f, -0.5f, 0.25f, 0.25f}));
    EXPECT_FALSE(device.sampleOutput.running());
}

TEST_F(RecordingStep, WithoutAMicrophoneTheButtonIsDimmedAndDoesNothing) {
    struct Case {
        const char* what;
        bool supported, failStart;
    } cases[] = {{"no input", false, false}, {"input that cannot open", true, true}};
    for (const Case& c : cases) {
        // Set before begin(). Without any input the button is dimmed from the opening on; an input
        // that fails to open leaves it enabled until a press has tried it.
        device.microphone.setSupported(c.supported);
        device.microphone.setFailStart(c.failStart);
        sent.clear();
        begin({1});
        hearLine();
        // A failing input is found out by the first press.
        if (c.failStart) {
            hold(300);
            EXPECT_EQ(controls().shownPicture(), "startRecordPng") << c.what;
        }
        EXPECT_FALSE(recordButton()->enabled()) << c.what;
        hold(300);
        EXPECT_FALSE(device.store->has("07recordObj00")) << c.what;
        EXPECT_FALSE(step->recording()) << c.what;
        EXPECT_EQ(controls().shownPicture(), "startRecordPng") << c.what;
        // Needed in the loop, because the next begin() overwrites the step pointer.
        dropStep();
    }
}

// Each opening of the step asks the device again, behind the last answer, and the button follows
// each answer that comes in: a microphone missing at first (a server down when the application
// started) is found once it is there, and one that went away dims the button.
TEST_F(RecordingStep, OpeningAsksForTheMicrophoneAgainAndTheButtonFollowsTheAnswer) {
    device.microphone.setSupported(false);
    begin({1});
    EXPECT_EQ(device.microphone.rechecks(), 1);
    EXPECT_FALSE(recordButton()->enabled()) << "the last answer stands meanwhile";
    // Plays the part of the device answering late, after the step has opened on the old answer.
    device.microphone.answer(true);
    EXPECT_TRUE(recordButton()->enabled());
    hold(300);
    EXPECT_EQ(stored("07recordObj00").get("times").asInt(), 3);

    // An answer during a hold leaves the hold to its release.
    auto [x, y] = centre(recordButton());
    stage.pointerDown(x, y);
    speak(200);
    // The microphone is reported gone in the middle of a take. Ticks from before and after this
    // are both counted, 200 ms and 200 ms, which gives the 4 stored below.
    device.microphone.answer(false);
    EXPECT_TRUE(step->recording());
    speak(200);
    stage.pointerUp(x, y);
    EXPECT_EQ(stored("07recordObj00").get("times").asInt(), 4);
    device.microphone.answer(false);
    EXPECT_FALSE(recordButton()->enabled());

    // Opened again: asked again.
    dropStep();
    device.microphone.answer(true);  // heard by no step
    begin({1});
    EXPECT_EQ(device.microphone.rechecks(), 2);
    // True before the second recheck is answered: the answer given between the two steps is the
    // last one known.
    EXPECT_TRUE(recordButton()->enabled());
}

TEST_F(RecordingStep, ACaptureThatBreaksOffStoresNothing) {
    begin({1});
    hearLine();
    hold(300);
    ASSERT_EQ(stored("07recordObj00").get("times").asInt(), 3);
    auto [x, y] = centre(recordButton());
    stage.pointerDown(x, y);
    speak(500);
    ASSERT_TRUE(device.microphone.fail());
    EXPECT_FALSE(step->recording());
    EXPECT_EQ(controls().shownPicture(), "reRecordPng");
    scheduler.advance(1000);
    stage.pointerUp(x, y);
    // The second "recordDown" has no "recordUp" after it: a take that breaks off sends none, and
    // neither does the lift that follows.
    EXPECT_EQ(sent, (std::vector<std::string>{"recordDown", "recordUp", "recordDown"}));
    EXPECT_EQ(stored("07recordObj00").get("times").asInt(), 3);
    // The line's recording is the one from before the press.
    EXPECT_EQ(step->times(), 3u);
    // 30 blocks are the first 300 ms take. The 500 ms gathered before the failure are gone from
    // the step as well as from the store.
    EXPECT_EQ(step->recordByte()->size(), 30u * 441 * sizeof(float));
    // The next press records again.
    hold(200);
    EXPECT_EQ(stored("07recordObj00").get("times").asInt(), 2);
}

// What a second finger may do while the first holds the record button. The recording belonged to
// the line and the moment it began on: it ends there, unstored and not played, the line keeping
// the recording it had, and the lift that follows does nothing.
TEST_F(RecordingStep, ALineChangeWhileHeldEndsTheRecordingUnstored) {
    // 5 ticks here against 3 on the first line, so times() tells which line's recording the step
    // holds.
    device.store->set(
        "07recordObj01",
        tk::Value::object({{"recordByte", tk::Value::bytes(bytesOf({0.5f, 0.5f}))}, {"times", 5}}));
    begin({2});
    hearLine();
    hold(300);
    ASSERT_EQ(stored("07recordObj00").get("times").asInt(), 3);
    // Lets the playback and the save of the first take finish; otherwise that write could fall
    // after the count taken below and look like a second one.
    scheduler.advance(1000);
    sent.clear();
    const std::size_t writes = device.storeBackend->writes().size();
    auto [x, y] = centre(recordButton());
    stage.pointerDown(x, y);
    speak(500);
    controls().nextRecord->dispatchEvent("click");  // a second finger
    scheduler.runPending();
    EXPECT_FALSE(device.microphone.started());
    EXPECT_FALSE(step->recording());
    EXPECT_EQ(step->playDialogueNum(), 1);
    EXPECT_EQ(played().back(), lesson.soundFile(0, 1));
    speak(300);
    stage.pointerUp(x, y);
    scheduler.runPending();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "recordUp"), 0) << "the lift is for nothing";
    EXPECT_FALSE(device.sampleOutput.running()) << "played back";
    EXPECT_EQ(device.storeBackend->writes().size(), writes);
    // Checked beside the finished writes, because a save is queued first and would not yet be in
    // that list.
    EXPECT_EQ(device.storeBackend->waitingWrites(), 0u);
    EXPECT_EQ(stored("07recordObj00").get("times").asInt(), 3);
    EXPECT_EQ(step->times(), 5u) << "the new line's own recording";
    // A line change brings back the first picture even where the new line has a recording, as this
    // one does.
    EXPECT_EQ(controls().shownPicture(), "startRecordPng");
}

// The speaker's button stops what plays and the count, not the microphone: the release stores
// the take with the ticks counted up to the stop.
TEST_F(RecordingStep, ThePlayButtonWhileHeldStopsTheCountAndTheReleaseStoresTheTake) {
    // The count and the capture come apart here: the click freezes the count at 5 ticks, while the
    // microphone goes on for the 300 ms that follow.
    begin({2});
    hearLine();
    auto [x, y] = centre(recordButton());
    stage.pointerDown(x, y);
    speak(500);
    bars().musicPlay->dispatchEvent("click");  // a second finger
    scheduler.runPending();
    EXPECT_TRUE(device.microphone.started());
    EXPECT_TRUE(step->recording());
    EXPECT_EQ(played().back(), lesson.soundFile(0, 0));
    speak(300);
    EXPECT_EQ(step->times(), 5u);
    stage.pointerUp(x, y);
    scheduler.runPending();
    EXPECT_FALSE(device.microphone.started());
    EXPECT_FALSE(step->recording());
    EXPECT_EQ(step->times(), 5u);
    // 800 ms of samples, those after the click included, although the record says 5 ticks.
    EXPECT_EQ(step->recordByte()->size(), 800u * 441 / 10 * sizeof(float));
    EXPECT_TRUE(device.sampleOutput.running()) << "played back";
    EXPECT_EQ(stored("07recordObj00").get("times").asInt(), 5);
}

// Held past the cap after a stop, the take still ends by itself at 60 s.
TEST_F(RecordingStep, AStoppedCountStillEndsTheTakeAtTheCap) {
    begin({2});
    hearLine();
    auto [x, y] = centre(recordButton());
    stage.pointerDown(x, y);
    speak(200);
    bars().musicPlay->dispatchEvent("click");  // a second finger
    // A whole cap of 60000 ms on top of the 200 ms already held. The count stands still at 2 and
    // can never reach 600, so the end of the take must be measured by something else than times().
    scheduler.advance(RecordingSession::kMaxTimes * RecordingSession::kTickMs);
    EXPECT_FALSE(device.microphone.started());
    EXPECT_FALSE(step->recording());
    EXPECT_EQ(stored("07recordObj00").get("times").asInt(), 2);
    stage.pointerUp(x, y);
}

// begin() has already started the first line, so fristCome() has to stop a sound that is playing,
// not just prevent one. The 5 s wait is longer than the line and would show a start that comes
// late.
TEST_F(RecordingStep, FristComeKeepsTheFirstLineSilent) {
    begin({2});
    step->fristCome();
    EXPECT_EQ(speakerPlaying(), 0);
    EXPECT_EQ(bars().musicPlayImg->source(), kIdle);
    EXPECT_EQ(bars().recordPlayImg->source(), kIdle);
    scheduler.advance(5000);
    EXPECT_EQ(speakerPlaying(), 0);
}

TEST_F(RecordingStep, TheMessageButtonShowsThePanelAndALineChangeHidesIt) {
    begin({2});
    tap(step->messageBtn);
    EXPECT_TRUE(step->playOverGroup->visible());
    tap(step->messageBtn);
    EXPECT_FALSE(step->playOverGroup->visible());
    // Opened a third time, so that the line change has a visible panel to hide.
    tap(step->messageBtn);
    step->controlGroup->nextRecord->dispatchEvent("click");
    EXPECT_FALSE(step->playOverGroup->visible());
}

// The silence level changes with the recording: 100 at rest, 0 from press to lift, then 100 again.
// It is checked at each stage, so a lift that stops the microphone but forgets the level fails.
TEST_F(RecordingStep, TheRecorderListensOnlyWhileRecording) {
    begin({1});
    EXPECT_FALSE(device.microphone.started());
    EXPECT_DOUBLE_EQ(device.microphone.gain(), 60);
    EXPECT_DOUBLE_EQ(device.microphone.silenceLevel(), 100);
    auto [x, y] = centre(recordButton());
    stage.pointerDown(x, y);
    EXPECT_TRUE(device.microphone.started());
    EXPECT_DOUBLE_EQ(device.microphone.silenceLevel(), 0);
    EXPECT_DOUBLE_EQ(device.microphone.silenceTimeout(), 0);
    stage.pointerUp(x, y);
    EXPECT_FALSE(device.microphone.started());
    EXPECT_DOUBLE_EQ(device.microphone.silenceLevel(), 100);
}

TEST(CustomMicTest, OnlyGetInstanceBuildsTheRecorder) {
    // Declared first and so destroyed last: the recorder has a device beneath it for the whole
    // test.
    FakeDevice device;
    try {
        CustomMic mic(nullptr);
        FAIL() << "built without the token";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "单例模式");
    }
    auto first = CustomMic::getInstance();
    EXPECT_EQ(CustomMic::getInstance(), first);
    first->cleanAll();
    EXPECT_FALSE(CustomMic::hasInstance());
    auto second = CustomMic::getInstance();
    EXPECT_NE(second, first);
    // Leaves no recorder behind for the next test, which expects to build its own.
    second->cleanAll();
}

TEST(CustomMicTest, AppendsEveryBlockWhileRecording) {
    FakeDevice device;
    auto mic = CustomMic::getInstance();
    auto buffer = std::make_shared<tk::BytesData>();
    // The recorder writes into the caller's buffer. Blocks of two samples and one sample end up
    // side by side, in order and without a gap.
    ASSERT_TRUE(mic->startRecord(buffer));
    device.microphone.push({0.5f, -0.25f});
    device.microphone.push({1.0f});
    mic->stopRecord();
    // After stopRecord() a push is refused, and the buffer keeps its three samples.
    EXPECT_FALSE(device.microphone.push({0.75f}));
    EXPECT_EQ(buffer->bytes(), bytesOf({0.5f, -0.25f, 1.0f}));
    mic->cleanAll();
}

// A long recording is saved alone, after the release has returned, and is not written again when
// something else changes.
TEST_F(RecordingStep, SavingARecordingWritesOnlyItsLine) {
    begin({2});
    hearLine();
    // Opening the lesson has already written to the store, so only the growth from here on counts.
    const std::size_t before = device.storeBackend->writes().size();
    hold(3000);
    EXPECT_EQ(device.storeBackend->writes().size(), before) << "written inside the release";
    EXPECT_EQ(device.storeBackend->waitingWrites(), 1u);
    EXPECT_EQ(bars().recordPlayImg->source(), kPlaying) << "played back meanwhile";
    // The queued save goes out here, as a single write.
    scheduler.runPending();
    ASSERT_EQ(device.storeBackend->writes().size(), before + 1);
    // The key, and the samples in a record of their own.
    std::vector<std::string> upserted = device.storeBackend->writes().back().upserted;
    ASSERT_EQ(upserted.size(), 2u);
    // The record with the samples is listed ahead of the key it belongs to, and is known by the
    // first character of its name.
    EXPECT_EQ(upserted[0][0], device::StoreBackend::kDeferredPrefix);
    EXPECT_EQ(upserted[1], "07recordObj00");
    device.store->set("hasClick", true);
    device.store->save();
    // Only the changed key is written, so a later save does not carry the long recording again.
    EXPECT_EQ(device.storeBackend->writes().back().upserted,
              (std::vector<std::string>{"hasClick"}));
}
