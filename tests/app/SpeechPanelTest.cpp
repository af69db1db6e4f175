/*
 * Tests how recordings are scored on two screens, the recording step and the advanced lesson. The
 * tests hold the record button while feeding samples to the fake microphone; letting go sends a
 * request to the fake analyzer, which stays silent until the test answers it by index. That gap
 * lets a test change the line, the slide or the screen while a result is pending. On the recording
 * step a result is stored under a key built from the lesson number, slide and line, while the
 * advanced screen keeps nothing.
 */
#include "app/speech/SpeechPanel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/LessonScreens.h"
#include "app/StoredLesson.h"
#include "app/views/ControlAdvertise/CustomAdvertise.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/RecordControlGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/customMovePicture.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordControlGroup.h"
#include "app/views/ThreeStep/IphoneView/FifthJpView.h"
#include "app/views/ThreeStep/IphoneView/RecordView.h"
#include "app/views/ThreeStep/StepAs/CustomMic.h"
#include "app/views/ThreeStep/StepAs/HttpNet.h"
#include "support/AppFixture.h"
#include "toolkit/Label.h"
#include "toolkit/Picture.h"

namespace {

// Stands in a word's place in the list given to the fake analyzer and marks it as not heard. Zero
// is used for the words that were heard.
constexpr double kNotFound = -1e9;

}  // namespace

// The recording step with speech analysis on the fake device: the learner records, the fake
// answers when the test says.
class SpeechOnRecordingStep : public AppFixture {
protected:
    StoredLesson lesson;
    // Owned by the stage. It is null before begin() and after a test has taken the step down
    // itself, and TearDown relies on that.
    RecordView* step = nullptr;

    // Analysis is available unless a test turns it off, which it has to do before begin(). The
    // number "07" is what the store keys start with, as in "07recordObj00".
    void SetUp() override {
        lesson.number = "07";
        lesson.englishLines = {{"Hello, Daniel: 5 friends!", "See you."}};
        device.speech.supported = true;
    }
    // The step is cleaned while still on the stage and then handed over for deletion. Pending work
    // runs before the shared objects go, so the deferred deletion happens while they still exist.
    void TearDown() override {
        if (step != nullptr) {
            step->cleanAll();
            stage.deferDelete(stage.removeChild(step));
        }
        scheduler.runPending();
        DownLoad::destroyInstance();
        HttpNet::destroyInstance();
    }
    // Stores and opens the lesson before building the step, because start() takes the picture and
    // sound lists that opening it put into DownLoad.
    void begin() {
        lesson.lines = {2};
        lesson.store(device);
        lesson.open();
        step = stage.add<RecordView>();
        step->move(0, 224);
        step->setSize(750, 1110);
        step->start(DownLoad::getInstance().imageUrlArray, DownLoad::getInstance().mp3UrlArray);
        scheduler.runPending();
    }
    // Holds the button while sound comes in: 441 samples for each 10 ms is 44,100 a second. The
    // default 1000 ms makes 100 rounds, or 44,100 samples, all at a level of 0.25.
    void record(double ms = 1000) {
        auto [x, y] = centre(step->controlGroup->record);
        stage.pointerDown(x, y);
        for (double t = 0; t < ms; t += 10) {
            device.microphone.pushConstant(441, 0.25f);
            scheduler.advance(10);
        }
        stage.pointerUp(x, y);
        scheduler.runPending();
    }
    void next() {
        tap(step->controlGroup->nextRecord);
        scheduler.runPending();
    }
    void previous() {
        tap(step->controlGroup->preRecord);
        scheduler.runPending();
    }
    SpeechPanel& panel() { return *step->speechPanel; }
    FakeSpeechAnalyzer& speech() { return device.speech; }
    // The first line: "Daniel" is a name the dictionary lacks, "5" is said "five", "friends" was
    // not heard.
    device::VoiceAnalysis firstLineSaid() {
        // One value for each word of the latest request, so a recording must have been made first.
        // The fourth, "friends", is the one not heard.
        device::VoiceAnalysis v =
            FakeSpeechAnalyzer::voice(speech().asked.back().request, {0, 0, 0, kNotFound});
        // Word 1 is "daniel". Marked as unknown it is shown in the plain colour and takes no part
        // in the score.
        v.words[1].known = false;
        return v;
    }
    tk::Value stored(const std::string& key) { return device.store->get(key); }
    // Colours in the order of the words. The cast is unchecked and relies on the words group
    // holding labels and nothing else.
    std::vector<std::uint32_t> wordColours() {
        std::vector<std::uint32_t> colours;
        for (const auto& child : panel().wordsGroup->children()) {
            colours.push_back(static_cast<tk::Label*>(child.get())->color());
        }
        return colours;
    }
};

TEST_F(SpeechOnRecordingStep, WithoutSpeechAnalysisOnTheDeviceNothingOfItShows) {
    speech().supported = false;
    begin();
    record();
    EXPECT_TRUE(speech().asked.empty());
    EXPECT_FALSE(panel().visible());
    EXPECT_TRUE(stored("ce.speech.07recordObj00").isNull());
    EXPECT_FALSE(stored("07recordObj00").isNull());  // the recording itself as ever
}

TEST_F(SpeechOnRecordingStep, ARecordingIsScoredWordByWordAndTheResultStoredBesideIt) {
    begin();
    record(1000);
    ASSERT_EQ(speech().asked.size(), 1u);
    const auto& request = speech().asked[0].request;
    // The text "Hello, Daniel: 5 friends!" reaches the analyzer in lower case, without punctuation
    // and with the digit spelled out, so these words and not the text shown are what the result
    // must line up with.
    EXPECT_EQ(request.words, (std::vector<std::string>{"hello", "daniel", "five", "friends"}));
    EXPECT_EQ(request.learner.size(), 100u * 441);
    EXPECT_EQ(request.learnerRate, 44100);
    EXPECT_EQ(request.speakerFile, lesson.soundFile(0, 0));
    EXPECT_TRUE(panel().visible());
    EXPECT_TRUE(panel().busy());
    EXPECT_EQ(panel().statusLabel->text(), "评分中…");

    speech().answer(0, firstLineSaid());
    EXPECT_FALSE(panel().busy());
    EXPECT_EQ(wordColours(),
              (std::vector<std::uint32_t>{SpeechPanel::kGood, SpeechPanel::kPlain,
                                          SpeechPanel::kGood, SpeechPanel::kNotHeard}));
    // Three words count, since "daniel" is unknown, and two of them were good: 2 / 3 is 66.7
    // percent, shown and stored as 67.
    EXPECT_EQ(panel().scoreLabel->text(), "发音评分 67");
    EXPECT_TRUE(panel().graph->visible());
    EXPECT_EQ(stored("ce.speech.07recordObj00").get("score").asInt(), 67);
}

TEST_F(SpeechOnRecordingStep, TheResultShowsAgainOnRevisitAndANewRecordingReplacesIt) {
    begin();
    record();
    speech().answer(0, firstLineSaid());
    next();
    EXPECT_FALSE(panel().visible());  // the second line has no recording
    previous();
    // Still the one request from the recording, so the revisit did not ask for a new analysis.
    EXPECT_EQ(speech().asked.size(), 1u);  // shown from the store
    ASSERT_TRUE(panel().visible());
    EXPECT_EQ(panel().scoreLabel->text(), "发音评分 67");

    record();
    // Cleared as soon as the new recording is made and before its answer comes. Otherwise leaving
    // the line now would keep a score that belongs to a recording already replaced.
    EXPECT_TRUE(stored("ce.speech.07recordObj00").isNull());  // it was of the old recording
    ASSERT_EQ(speech().asked.size(), 2u);
    // An empty list marks no word as missing, which gives the full score.
    speech().answer(1, FakeSpeechAnalyzer::voice(speech().asked[1].request, {}));
    EXPECT_EQ(panel().scoreLabel->text(), "发音评分 100");
    EXPECT_EQ(stored("ce.speech.07recordObj00").get("score").asInt(), 100);
}

// Each case leaves while the analysis is pending and answers afterwards. The late result must
// change neither the panel nor the store.
TEST_F(SpeechOnRecordingStep, AResultForALineOrStepNoLongerShownIsDroppedAndNotStored) {
    struct Case {
        const char* what;
        std::function<void()> leave;
    };
    const std::vector<Case> cases = {
        {"next line", [this] { next(); }},
        {"step released", [this] { step->cleanAll(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both rounds start from the same state: no earlier requests, so the answer has index 0,
        // and neither a recording nor a result stored for the first line.
        speech().asked.clear();
        device.store->set("ce.speech.07recordObj00", tk::Value());
        device.store->set("07recordObj00", tk::Value());
        begin();
        record();
        ASSERT_EQ(speech().asked.size(), 1u);
        c.leave();
        speech().answer(0, firstLineSaid());
        EXPECT_FALSE(panel().result().has_value());
        EXPECT_TRUE(stored("ce.speech.07recordObj00").isNull());
        // The line now shown is checked too, since a late result could also be stored wrongly
        // under its key.
        EXPECT_TRUE(stored("ce.speech.07recordObj01").isNull());
        step->cleanAll();
        stage.deferDelete(stage.removeChild(step));
        // Each round builds its own step, so this one is removed here. Null tells TearDown that
        // nothing is left to remove if this was the last round.
        step = nullptr;
        scheduler.runPending();
    }
}

TEST_F(SpeechOnRecordingStep, ARecordingWhoseResultWasDroppedIsAnalysedAgainOnRevisit) {
    begin();
    record();
    next();  // drops the analysis
    previous();
    // The recording was kept but has no result beside it, so coming back sends it again. The
    // second request has index 1, and its answer is stored as usual.
    ASSERT_EQ(speech().asked.size(), 2u);
    EXPECT_TRUE(panel().busy());
    speech().answer(1, firstLineSaid());
    EXPECT_EQ(stored("ce.speech.07recordObj00").get("score").asInt(), 67);
}

TEST_F(SpeechOnRecordingStep, SilenceAndShoutingAreToldApart) {
    begin();
    record();
    device::VoiceAnalysis silent = firstLineSaid();
    // The words are the same ones that scored 67 elsewhere. With the level at zero throughout, the
    // score becomes 0 and the learner is asked to come closer.
    silent.level.assign(silent.level.size(), 0.0f);
    speech().answer(0, silent);
    EXPECT_EQ(panel().scoreLabel->text(), "发音评分 0");
    EXPECT_EQ(panel().statusLabel->text(), "没有听到声音，请靠近话筒再说一遍");

    record();
    device::VoiceAnalysis loud = firstLineSaid();
    // Here the level is left alone and a clipped value of 0.1 is enough to bring the advice to
    // move away from the microphone.
    loud.clipped = 0.1;
    speech().answer(1, loud);
    EXPECT_EQ(panel().statusLabel->text(), "声音太大了，离话筒远一点");
}

TEST_F(SpeechOnRecordingStep, ATapOnTheMelodiesPlaysTheLineAndThenTheRecording) {
    begin();
    // Lets the sound started by opening the line finish first, so it cannot mix with the recording
    // or with the playback counted below.
    scheduler.advance(lesson.lineMs + 100);
    record();
    speech().answer(0, firstLineSaid());
    scheduler.advance(1200);  // the recording's own playback ends
    const std::size_t before = device.sound.played().size();
    tap(panel().graph);
    scheduler.runPending();
    // The tap starts one sound, the line itself. The recording must wait until that has ended,
    // which the checks before and after the next wait show.
    EXPECT_EQ(device.sound.played().size(), before + 1);
    EXPECT_FALSE(step->recordPlaying());
    scheduler.advance(lesson.lineMs + 100);
    EXPECT_TRUE(step->recordPlaying());
}

// The advanced screen: its one recording is scored and shown, never stored; a new slide drops
// what was shown or still comes.
class SpeechOnAdvancedScreen : public AppFixture {
protected:
    StoredLesson lesson;

    // Here the whole application runs and the lesson is pushed as a screen. Support for analysis
    // is switched on before start(), so it is in place when the screen is built.
    void SetUp() override {
        LessonScreens::clear();
        device.speech.supported = true;
        start();
        lesson.id = "237";
        lesson.number = "37";
        lesson.englishLines = {{"Good morning, everyone."}, {"Thank you."}};
        lesson.lines = {1, 1};
        lesson.store(device);
        lesson.open();
        navigator().push(FifthJpView::screenClass(), lesson.listItem());
        scheduler.runPending();
    }
    void TearDown() override {
        // The screen is left through its own way out while the application still runs. When
        // another screen or none is on top, v() gives null and this is skipped.
        if (v() != nullptr) {
            v()->goBackEvent(nullptr);
        }
        stop();
        if (CustomMic::hasInstance()) {
            CustomMic::getInstance()->cleanAll();
        }
        LessonScreens::clear();
        CustomAdvertise::destroyInstance();
        DownLoad::destroyInstance();
        HttpNet::destroyInstance();
    }
    // Looked up at each call and not kept, so it gives null once the advanced screen is no longer
    // on top.
    FifthJpView* v() { return dynamic_cast<FifthJpView*>(navigator().top()); }
    void record() {
        auto [x, y] = centre(v()->controlGroup->record);
        stage.pointerDown(x, y);
        for (double t = 0; t < 1000; t += 10) {
            device.microphone.pushConstant(441, 0.25f);
            scheduler.advance(10);
        }
        stage.pointerUp(x, y);
        scheduler.runPending();
    }
    void nextSlide() {
        auto [x, y] = centre(v()->movePictureGroup);
        drag(x, y, -300.0, 0, 4);
        // Waits for the slide's movement and two frames more, so checks made after this see the
        // new slide in place.
        scheduler.advance(CustomItem::FifthJpView::customMovePicture::kMoveDuration +
                          2 * scheduler.frameInterval());
    }
};

TEST_F(SpeechOnAdvancedScreen, TheRecordingOfTheLineShownIsScoredAndANewSlideDropsIt) {
    scheduler.advance(FifthJpView::kStartDelay + lesson.lineMs + 100);
    // The first round changes the slide with a result on the screen, the second with the analysis
    // still pending. Both must end with the panel hidden and nothing stored.
    for (bool answeredFirst : {true, false}) {
        SCOPED_TRACE(answeredFirst ? "shown" : "under way");
        // Requests pile up over the rounds. The count before recording is therefore the index of
        // the request this round makes.
        const std::size_t asked = device.speech.asked.size();
        record();
        ASSERT_EQ(device.speech.asked.size(), asked + 1);
        const auto& request = device.speech.asked.back().request;
        EXPECT_EQ(request.words, (std::vector<std::string>{"good", "morning", "everyone"}));
        EXPECT_EQ(request.speakerFile, lesson.soundFile(0, 0));
        if (answeredFirst) {
            device.speech.answer(asked, FakeSpeechAnalyzer::voice(request, {}));
            EXPECT_EQ(v()->speechPanel->scoreLabel->text(), "发音评分 100");
        }
        nextSlide();
        if (!answeredFirst) {
            // The answer comes after the slide has changed and must not bring the panel back.
            device.speech.answer(asked, FakeSpeechAnalyzer::voice(request, {}));
        }
        EXPECT_FALSE(v()->speechPanel->visible());
        EXPECT_TRUE(device.store->get("ce.speech.37recordObj00").isNull());
        // Back to the first slide for the next round.
        auto [x, y] = centre(v()->movePictureGroup);
        drag(x, y, 300.0, 0, 4);
        // Besides the movement this waits for the first line's sound to end, so the next round's
        // recording starts in quiet.
        scheduler.advance(CustomItem::FifthJpView::customMovePicture::kMoveDuration +
                          2 * scheduler.frameInterval() + lesson.lineMs + 100);
    }
}

TEST_F(SpeechOnAdvancedScreen, ATapOnTheMelodiesPlaysTheLineAndThenTheRecordingAndStaysThere) {
    scheduler.advance(FifthJpView::kStartDelay + lesson.lineMs + 100);
    record();
    device.speech.answer(0, FakeSpeechAnalyzer::voice(device.speech.asked.back().request, {}));
    scheduler.advance(1200);  // the recording's own playback ends
    const std::size_t before = device.sound.played().size();
    tap(v()->speechPanel->graph);
    scheduler.runPending();
    ASSERT_EQ(device.sound.played().size(), before + 1);
    EXPECT_EQ(device.sound.played().back(), lesson.soundFile(0, 0));
    EXPECT_FALSE(v()->recordPlaying());
    scheduler.advance(lesson.lineMs + 100);
    EXPECT_TRUE(v()->recordPlaying());
    // The lesson does not go on by itself under the recording, nor after it.
    scheduler.advance(FifthJpView::kLineGap + 2000);
    EXPECT_EQ(device.sound.played().size(), before + 1);
    // Still on the first line: the lesson has two slides, so there was somewhere to go on to.
    EXPECT_EQ(v()->progressNum(), 0u);
}
