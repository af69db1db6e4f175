/*
 * Drives the lesson screen as a user would, on a fake device with a scheduler the tests advance
 * themselves. LessonScreen stores a lesson, pushes the screen above the home screen and offers
 * helpers for tabs, sounds and the next-lesson download; input goes in as taps, drags and key
 * presses, and results are read back from the sound log, the store, the HTTP fake and the
 * navigator. RatingPrompt builds on it by writing rating flags to the store before the application
 * starts. DownLoad and HttpNet are singletons and Config is static, so state there can outlive a
 * screen, and the order of cleaning, stopping and destroying matters throughout.
 */
#include "app/views/ThreeStep/IphoneView/ClassView.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/LessonScreens.h"
#include "app/StoredLesson.h"
#include "app/views/CorvanEnglishView.h"
#include "app/views/NavigatorClassView.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/ClassView/TopChooseItemView.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ChangeSubGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ContolButtonView.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/EndControlButtonGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/SubGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/customMovePicture.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/ListWordView/WordChooseGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/ListWordView/WordEstimateGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordControlGroup.h"
#include "app/views/ThreeStep/IphoneView/LearnClassView.h"
#include "app/views/ThreeStep/IphoneView/ListWordView.h"
#include "app/views/ThreeStep/IphoneView/MoreMessage/MoreClassMessage.h"
#include "app/views/ThreeStep/IphoneView/PopUpGroup.h"
#include "app/views/ThreeStep/IphoneView/RecordView.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/CustomSlideButton.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/SlideBar.h"
#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "app/views/ThreeStep/StepAs/CustomMic.h"
#include "app/views/ThreeStep/StepAs/HttpNet.h"
#include "support/AppFixture.h"
#include "toolkit/Label.h"
#include "toolkit/ListView.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"

using TabBar = CustomItem::ClassView::TopChooseItemView;

namespace {

using Kind = FakeSound::Entry::Kind;

// Tests append a lesson id and ".json", so the neighbour lesson 241 gets its canned answer under
// this prefix plus "241.json".
const std::string kDescriptionPrefix = "http://127.0.0.1:8080/vozidadivezod/json/";

}  // namespace

// The application with a stored lesson open on the lesson screen, above the home screen.
class LessonScreen : public AppFixture {
protected:
    // The lesson last given to open(), kept because the expectations build sound paths, the title
    // and the list item from it. It is default-constructed until then, which is also a usable
    // lesson: the lesson list test stores it directly.
    StoredLesson lesson;

    void SetUp() override {
        // The application registers the lesson screen itself.
        LessonScreens::clear();
    }
    // The order is fixed: the screen cleans its step while the application still runs, then the
    // application stops, and the singletons go last, so that the next test starts with new ones. A
    // test may already have stopped the application or left the screen, hence the two checks, with
    // app tested before screen() asks the navigator.
    void TearDown() override {
        // Left as the user leaves it, so the shared recorder goes with a recording step.
        if (app && screen() != nullptr) {
            screen()->goBackEvent(nullptr);
        }
        stop();
        LessonScreens::clear();
        DownLoad::destroyInstance();
        HttpNet::destroyInstance();
    }

    // Storing comes before the push, since the screen loads the lesson as it opens, and the list
    // item is what the screen receives as its data. The final runPending() carries out work that
    // is already due, so tests begin with a settled screen. The returned pointer is borrowed from
    // the navigator and must not be used once the screen is popped.
    ClassView* open(const StoredLesson& l = StoredLesson{}) {
        start();
        lesson = l;
        lesson.store(device);
        lesson.open();
        navigator().push(ClassView::screenClass(), lesson.listItem());
        scheduler.runPending();
        return screen();
    }
    // Null when another screen is on top. TearDown tests for that, but learn() and tab() below
    // dereference the result directly, so they may be called only while the lesson screen is the
    // top one.
    ClassView* screen() { return dynamic_cast<ClassView*>(navigator().top()); }
    LearnClassView* learn() { return screen()->learn; }
    tk::Node* tab(const std::string& id) { return screen()->topChoose->tab(id); }
    // Goes through tap() instead of dispatching "click" on the tab, so a disabled tab bar really
    // does ignore it. The test of the loading state depends on this.
    void chooseTab(const std::string& id) { tap(tab(id)); }

    // Counts what is sounding at this moment, while played() lists the files started since the log
    // was last cleared. Many tests need both: playing() shows that nothing overlaps, played()
    // shows which line it was. The cast avoids comparing signed and unsigned numbers in the
    // expectations.
    int playing() const { return static_cast<int>(device.sound.playing().size()); }
    std::vector<std::string> played() const { return device.sound.played(); }
    // Takes a point on the scheduler's clock, not a span: with the clock at 1000, advanceTo(1500)
    // advances by 500. The target must not lie before the present time.
    void advanceTo(double ms) { scheduler.advance(ms - scheduler.now()); }

    // Plays the lesson to its end panel and asks for the next lesson there.
    void askForNext() {
        // A minute is far more than the single 1000 ms line that the callers' lessons hold, so the
        // lesson has certainly reached its end panel.
        scheduler.advance(60000);
        // A fatal assertion in a helper ends only the helper. The calling test carries on after a
        // failure here, so its own assertions have to notice that no loading began.
        ASSERT_TRUE(learn()->playOverGroup->visible());
        tk::Node* next = learn()->endControlBtn->button("next");
        ASSERT_TRUE(next->visibleOnStage());
        tap(next);
        // Long enough for a download to ask for the description.
        scheduler.advance(100);
    }
    // A neighbour lesson that is not stored: its download waits for an answer that never comes.
    StoredLesson withNeighbourToFetch() {
        StoredLesson l;
        l.lines = {1};
        l.lineMs = 1000;
        l.next = "241";
        device.package.provide("XML/02.xml", R"(<xml><EnVideo video=""/></xml>)");
        // The request stays open for as long as the test runs, which keeps the screen in its
        // loading state and lets a test see whether leaving cancels the request.
        device.http.answer(kDescriptionPrefix + "241.json", FakeHttp::Answer::stalled());
        return l;
    }
};

TEST_F(LessonScreen, OpensOnTheListeningStepWithTheLessonTitle) {
    ClassView* v = open();
    EXPECT_EQ(v->titleLabel->text(), lesson.title);
    EXPECT_EQ(v->preChoose(), "learn");
    EXPECT_FALSE(v->isFristCome());
    EXPECT_TRUE(v->learn->visible());
    EXPECT_TRUE(v->keyBtn->visible());
    EXPECT_EQ(v->topChoose->lastClickGroup(), "learn");
    EXPECT_EQ(v->background->fillColor(), 0x41C4F4u);
    // The first line starts by itself after a wait, so the log is read one second into the run.
    // Exactly one entry also shows that the line was not started twice while the screen opened.
    advanceTo(1000);
    EXPECT_EQ(played(), (std::vector<std::string>{lesson.soundFile(0, 0)}));
}

// The id doubles as the name of the generated test, so it must be unique and hold only letters,
// digits and underscores, as GoogleTest requires.
struct TabLook {
    const char* chosen;
};

class TabBarLook : public LessonScreen, public ::testing::WithParamInterface<TabLook> {};

TEST_P(TabBarLook, OnlyTheChosenTabIsBlueOnWhite) {
    open();
    // For "learn" this tap changes nothing, as that tab is chosen from the start; that case
    // therefore checks the bar's initial look.
    chooseTab(GetParam().chosen);
    const TabBar& bar = *screen()->topChoose;
    struct Parts {
        std::string id;
        const tk::Picture* picture;
        const tk::Label* label;
        const tk::Rect* back;
        std::string pictureName;
    };
    // The picture names differ from the tab ids for two of the tabs, so they are listed by hand.
    // With "list" chosen, its picture must be listWordBlue.png on white, while the learn tab shows
    // playWhite.png on the bar's blue.
    const std::vector<Parts> parts{
        {"learn", bar.learnPicture, bar.learnLabel, bar.learnBackColor, "play"},
        {"list", bar.listPicture, bar.listLabel, bar.listBackColor, "listWord"},
        {"record", bar.recordPicture, bar.recordLabel, bar.recordBackColor, "record"},
    };
    EXPECT_EQ(bar.lastClickGroup(), GetParam().chosen);
    for (const auto& p : parts) {
        const bool chosen = p.id == GetParam().chosen;
        SCOPED_TRACE(p.id);
        EXPECT_EQ(p.picture->source(),
                  "Asset/classViewAsset/" + p.pictureName + (chosen ? "Blue.png" : "White.png"));
        EXPECT_EQ(p.back->fillColor(), chosen ? 0xFFFFFFu : 0x41C4F4u);
        EXPECT_EQ(p.label->color(), chosen ? 0x1F96D8u : 0xFFFFFFu);
    }
}

INSTANTIATE_TEST_SUITE_P(Tabs, TabBarLook,
                         ::testing::Values(TabLook{"learn"}, TabLook{"list"}, TabLook{"record"}),
                         [](const auto& info) { return std::string(info.param.chosen); });

// Tests the bar alone, without an application. It starts with "learn" chosen, so the first click
// sends nothing, and neither does the second click on "list": five clicks give three events.
TEST(LessonTabBar, SendsTopChooseOnlyForAnotherTab) {
    TabBar bar;
    bar.setSize(750, 96);
    std::vector<std::string> chosen;
    bar.addEventListener("topChoose", [&](tk::Event& e) {
        chosen.push_back(static_cast<CustomEvent&>(e).chooseName);
    });
    for (const char* id : {"learn", "list", "list", "record", "learn"}) {
        bar.tab(id)->dispatchEvent("click");
    }
    EXPECT_EQ(chosen, (std::vector<std::string>{"list", "record", "learn"}));
}

TEST_F(LessonScreen, AnotherTabStopsTheListeningStepAndLearnStartsItAgain) {
    StoredLesson l;
    // One entry for each picture, holding its number of lines: here two pictures with one line
    // each, so that there is a second picture to drag to.
    l.lines = {1, 1};
    l.lineMs = 3000;
    ClassView* v = open(l);
    advanceTo(1000);
    auto [x, y] = centre(learn()->movePictureGroup);
    // Moves on to the second picture. Without this the position would be 0 all along, and the
    // later check that choosing "learn" begins again at 0 would prove nothing.
    drag(x, y, -300, 0, 4);
    scheduler.advance(1000);
    ASSERT_EQ(learn()->progressNum(), 1u);
    ASSERT_EQ(playing(), 1);

    chooseTab("list");
    EXPECT_EQ(v->preChoose(), "list");
    EXPECT_EQ(playing(), 0);
    EXPECT_FALSE(learn()->visible());
    EXPECT_FALSE(v->keyBtn->visible());
    EXPECT_FALSE(learn()->lineWaitPending());
    EXPECT_FALSE(learn()->startWaitPending());
    // Ten seconds is longer than both 3000 ms lines together, so a line wait or start wait that
    // survived the change of tab would add an entry to the log.
    const auto heard = played().size();
    scheduler.advance(10000);
    EXPECT_EQ(played().size(), heard);

    chooseTab("record");
    EXPECT_EQ(v->preChoose(), "record");
    EXPECT_FALSE(v->keyBtn->visible());
    EXPECT_FALSE(learn()->visible());

    chooseTab("learn");
    EXPECT_TRUE(learn()->visible());
    EXPECT_TRUE(v->keyBtn->visible());
    EXPECT_EQ(learn()->progressNum(), 0u);
    EXPECT_EQ(learn()->playDialogueNum(), 0u);
    // The start wait is measured from the moment the tab is chosen, so the expected time is taken
    // relative to it. One more entry than before, and that one the first line, means a fresh start
    // and not a continuation.
    const double chosenAt = scheduler.now();
    advanceTo(chosenAt + 1000);
    ASSERT_EQ(played().size(), heard + 1);
    EXPECT_EQ(played().back(), lesson.soundFile(0, 0));
}

TEST_F(LessonScreen, TheRecordTabStartsTheRecordingStepAndLeavingItCleansIt) {
    StoredLesson l;
    l.lines = {2};
    ClassView* v = open(l);
    chooseTab("record");
    scheduler.runPending();
    ASSERT_NE(v->record, nullptr);
    EXPECT_TRUE(v->record->visible());
    EXPECT_FALSE(learn()->visible());
    EXPECT_TRUE(v->record->hasStart());
    EXPECT_TRUE(CustomMic::hasInstance());
    ASSERT_EQ(playing(), 1);
    EXPECT_EQ(played().back(), lesson.soundFile(0, 0));

    // The finger is still on the record button when the tab changes, so the step is left in the
    // middle of a recording. The microphone must stop with the step, and the release that follows
    // must not complete the recording.
    auto [x, y] = centre(v->record->controlGroup->record);
    stage.pointerDown(x, y);
    EXPECT_TRUE(device.microphone.started());
    chooseTab("learn");
    EXPECT_FALSE(v->record->visible());
    EXPECT_FALSE(v->record->hasStart());
    EXPECT_FALSE(CustomMic::hasInstance());
    EXPECT_FALSE(device.microphone.started());
    stage.pointerUp(x, y);
    // Gives a late save two seconds to happen before the store is checked for the key.
    scheduler.advance(2000);
    EXPECT_FALSE(device.store->has("01recordObj00"));

    // Leaving the screen from the step cleans it too.
    chooseTab("record");
    EXPECT_TRUE(v->record->hasStart());
    tap(v->backBtn);
    EXPECT_FALSE(CustomMic::hasInstance());
}

// A lesson whose lines the word exercise offers.
StoredLesson wordLesson() {
    StoredLesson l;
    l.lines = {2, 1};
    // The shape must follow lines: two sentences for the first picture and one for the second.
    l.englishLines = {{"we all like tea", "see you soon"}, {"good night to you"}};
    return l;
}

// The listening step is left while its line is sounding, so the single playing sound at the end
// shows that the old line stopped before the exercise played its own. The length is 2 because
// pictures are counted, not the three lines.
TEST_F(LessonScreen, TheListTabStartsTheWordExerciseOnTheDownloadersLines) {
    ClassView* v = open(wordLesson());
    advanceTo(1500);
    ASSERT_EQ(playing(), 1);
    // Fixed draws, set before the tab is chosen, make whatever the exercise draws at random the
    // same in every run.
    device.random.setSequence({0.1, 0.7, 0.4, 0.9});
    chooseTab("list");
    ListWordView* words = v->list;
    EXPECT_TRUE(words->visible());
    EXPECT_FALSE(learn()->visible());
    EXPECT_FALSE(v->keyBtn->visible());
    EXPECT_EQ(words->allLength(), 2u);
    EXPECT_EQ(words->correctAnswer(), "we all like tea");
    EXPECT_EQ(words->localAnswer(), StoredLesson::chinese(0, 0));
    EXPECT_EQ(words->pictureGroup->source(), "app-storage:/" + lesson.folder() + "image0");
    scheduler.runPending();
    EXPECT_EQ(played().back(), lesson.soundFile(0, 0));
    EXPECT_EQ(playing(), 1);
    // The downloader's tables stay as they were.
    EXPECT_EQ(DownLoad::getInstance().mp3UrlArray->at(0).asList()->size(), 2u);

    chooseTab("record");
    EXPECT_FALSE(words->visible());
    EXPECT_FALSE(words->soundBusy());
    // Choosing the step a second time begins at the first line again, and does not resume where
    // the exercise was left.
    chooseTab("list");
    EXPECT_TRUE(words->visible());
    EXPECT_EQ(words->playDialogueNum(), 0u);
}

// Each pass opens a complete application, fills the state the exercise shares through Config,
// leaves in one of three ways and then takes everything down. Config is static, so a step that was
// merely destroyed would leave its replay flag and word rows behind for the next lesson.
TEST_F(LessonScreen, LeavingTheWordExerciseCleansItBeforeAnythingElse) {
    for (const std::string way : {"learn", "back", "backKey"}) {
        SCOPED_TRACE(way);
        ClassView* v = open(wordLesson());
        chooseTab("list");
        ListWordView* words = v->list;
        // The word rows are not there as soon as the tab is tapped; ten frames give them time to
        // be built. The assertion after the loop guards the rest, which would otherwise tap
        // confirm on an empty exercise.
        for (int i = 0; i < 10; ++i) {
            scheduler.advance(scheduler.frameInterval());
        }
        ASSERT_TRUE(words->wordGroup->copyAc() && !words->wordGroup->copyAc()->empty());
        // Confirming brings up the estimate, whose replay button sets Config::isReplay and fills
        // Config::ac1. Both are asserted first, since the checks for false and empty after leaving
        // mean something only if they were set before.
        tap(words->confirm);
        tap(words->estimateGroup->wordReplay);
        ASSERT_TRUE(Config::isReplay);
        ASSERT_FALSE(Config::ac1->empty());
        scheduler.runPending();
        ASSERT_EQ(playing(), 1);

        if (way == "learn") {
            chooseTab("learn");
            EXPECT_EQ(words->msArray(), nullptr);
            EXPECT_FALSE(words->visible());
            EXPECT_TRUE(learn()->visible());
            advanceTo(scheduler.now() + 1000);
            EXPECT_EQ(playing(), 1);
            EXPECT_EQ(played().back(), lesson.soundFile(0, 0));
        } else if (way == "back") {
            tap(v->backBtn);
        } else {
            stage.backKey();
        }
        scheduler.runPending();
        // Cleaned, not only destroyed: the shared rows and the replay flag are let go.
        EXPECT_FALSE(Config::isReplay);
        EXPECT_TRUE(Config::ac1->empty());
        if (way != "learn") {
            EXPECT_EQ(playing(), 0);
            EXPECT_NE(navigator().top(), v);
        }
        // The fixture's TearDown runs only after the last pass, so its order is repeated here: the
        // application first, then the singletons, then the screen registrations, which the next
        // start() makes anew. Resetting Config removes what this pass changed in the static
        // settings.
        stop();
        DownLoad::destroyInstance();
        HttpNet::destroyInstance();
        LessonScreens::clear();
        resetConfig();
    }
}

TEST_F(LessonScreen, TheSelectedTabDoesNotRestartTheStep) {
    open();
    advanceTo(1500);
    // With the log emptied in the middle of a line, a restart would show up as a new entry. An
    // empty log together with one playing sound means the line simply went on.
    device.sound.clearLog();
    chooseTab("learn");
    scheduler.advance(100);
    EXPECT_TRUE(device.sound.log().empty());
    EXPECT_EQ(playing(), 1);
}

TEST_F(LessonScreen, LearnChosenAgainKeepsSubtitleModeAndRepeat) {
    StoredLesson l;
    l.lines = {2};
    l.lineMs = 1000;
    open(l);
    advanceTo(1500);
    tap(learn()->controlBtn->button("subBtn"));
    tap(learn()->controlSub->findByName("cBtn"));
    tap(learn()->controlBtn->button("loop"));
    ASSERT_EQ(learn()->subNum(), 0u);
    ASSERT_TRUE(learn()->isLoop());

    chooseTab("list");
    chooseTab("learn");
    EXPECT_EQ(learn()->subNum(), 0u);
    EXPECT_TRUE(learn()->isLoop());
    // In this subtitle mode the row keeps its line break in front of the Chinese text, so the
    // expected text begins with a newline.
    EXPECT_EQ(learn()->subGroup->rowText(0), "\n" + StoredLesson::chinese(0, 0));
    // Emptied while the restarted step is still waiting to play, so the log holds this round
    // alone. The three seconds cover the start wait, the 1000 ms line and the pause after it,
    // which is just enough for the next line to begin.
    device.sound.clearLog();
    // The first line, then the same line again instead of the second.
    scheduler.advance(1000 + 1000 + 1000);
    EXPECT_EQ(played(), (std::vector<std::string>{lesson.soundFile(0, 0), lesson.soundFile(0, 0)}));
}

TEST_F(LessonScreen, HintFadesUntilTheKeyPointsButtonIsTapped) {
    ClassView* v = open();
    ASSERT_TRUE(v->hintRunning());
    // Halfway through the fade the button must be dimmer than full but not below the lowest alpha;
    // the tiny margin allows for rounding when it is exactly at that limit.
    scheduler.advance(ClassView::kHintDuration / 2);
    EXPECT_LT(v->keyPng->alpha(), 1.0);
    EXPECT_GT(v->keyPng->alpha(), ClassView::kHintAlpha - 1e-9);
    // Over and over.
    scheduler.advance(ClassView::kHintDuration * 5);
    EXPECT_TRUE(v->hintRunning());
    EXPECT_TRUE(v->effectOut.isPlaying());

    // Leaving the listening step stops it; coming back starts it again.
    chooseTab("list");
    EXPECT_FALSE(v->hintRunning());
    EXPECT_DOUBLE_EQ(v->keyPng->alpha(), 1.0);
    chooseTab("learn");
    EXPECT_TRUE(v->hintRunning());

    // One tap does three things: it ends the hint and restores full alpha, stores "hasClick", and
    // opens the key points panel. The store must have no unsaved changes straight away, as the
    // flag has to survive even if the application ends without leaving the screen. A second tap
    // only closes the panel.
    tap(v->keyBtn);
    EXPECT_FALSE(v->hintRunning());
    EXPECT_FALSE(v->effectOut.isPlaying());
    EXPECT_DOUBLE_EQ(v->keyPng->alpha(), 1.0);
    EXPECT_TRUE(device.store->get("hasClick").boolean());
    EXPECT_FALSE(device.store->hasUnsavedChanges());
    EXPECT_TRUE(learn()->messageGroup->visible());
    tap(v->keyBtn);
    EXPECT_FALSE(learn()->messageGroup->visible());

    // Coming back to the step normally starts the hint, as shown above, but not once the button
    // has been used.
    chooseTab("list");
    chooseTab("learn");
    EXPECT_FALSE(v->hintRunning());
    scheduler.advance(ClassView::kHintDuration / 2);
    EXPECT_DOUBLE_EQ(v->keyPng->alpha(), 1.0);
}

TEST_F(LessonScreen, HintNeverRunsOnceHasClickIsStored) {
    open();
    tap(screen()->keyBtn);
    stop();
    DownLoad::destroyInstance();  // it holds the store too
    // The new application runs on the same device, so the store and the lesson's files are still
    // there. That is why lesson.open() is enough here, without storing the lesson again.
    restart();
    lesson.open();
    navigator().push(ClassView::screenClass(), lesson.listItem());
    EXPECT_FALSE(screen()->hintRunning());
    scheduler.advance(ClassView::kHintDuration / 2);
    EXPECT_DOUBLE_EQ(screen()->keyPng->alpha(), 1.0);
}

TEST_F(LessonScreen, ALessonLoadedFromTheStepStaysHereWithItsTitle) {
    StoredLesson first;
    first.number = "36";
    first.lines = {1};
    first.lineMs = 1000;
    first.next = "240";
    StoredLesson second;
    second.id = "240";
    second.number = "37";
    second.title = "问路";
    second.lines = {1, 1};
    // The next lesson is already on the device, so it loads without a download and the end panel
    // leads straight into it. It has two pictures where the first lesson has one, so the length of
    // 2 shows that the step took over the new tables.
    second.store(device);
    open(first);

    askForNext();
    EXPECT_EQ(navigator().topClassName(), "ClassView");
    EXPECT_EQ(screen()->titleLabel->text(), "问路");
    EXPECT_EQ(Config::localClassStr, "37");
    EXPECT_EQ(DownLoad::getInstance().studyName, "240");
    EXPECT_FALSE(learn()->isCovered.get());
    EXPECT_EQ(learn()->allLength(), 2u);
    device.sound.clearLog();
    scheduler.advance(1000);
    EXPECT_EQ(played(), (std::vector<std::string>{second.soundFile(0, 0)}));
}

TEST_F(LessonScreen, ANeighbourDownloadsBehindThePopUpAndThenPlays) {
    StoredLesson l;
    l.lines = {1};
    l.lineMs = 1000;
    l.next = "241";
    device.package.provide("XML/02.xml", R"(<xml><EnVideo video=""/></xml>)");
    using json = nlohmann::json;
    // Builds two lines, each with one sound and with subtitles in language 1 (English) and 2
    // (Chinese). The explicit json::array calls are needed because the library turns a braced list
    // of name and value pairs into an object.
    json lines = json::array();
    for (int i = 0; i < 2; ++i) {
        std::string at = std::to_string(i);
        lines.push_back(
            {{"dialogLineSounds", json::array({{{"language", {{"langId", 1}}},
                                                {"library", {{"url", "/a" + at + ".mp3"}}}}})},
             {"dialogLineSubtitles",
              json::array({{{"language", {{"langId", 1}}}, {"subtitle", "Next " + at}},
                           {{"language", {{"langId", 2}}}, {"subtitle", "下" + at}}})}});
    }
    json description = {
        {"status", "success"},
        {"content",
         {{"slides", json::array({{{"library", {{"url", "/p0.png"}}}, {"dialogLines", lines}}})}}}};
    // The delays are chosen so that the download is under way, but not finished, when askForNext()
    // returns after 100 ms: 10 ms for the description, then one picture and two sounds at 40 ms
    // each, 130 ms in all when they are fetched one after another.
    device.http.answer(kDescriptionPrefix + "241.json",
                       FakeHttp::Answer::ok(description.dump()).after(10));
    // Answers the addresses that have no answer of their own, which here means the picture and
    // sound files. Reporting progress in steps is what lets the pop-up show a rate between 0 and
    // 1.
    device.http.setHandler([](const std::string&) -> std::optional<FakeHttp::Answer> {
        return FakeHttp::Answer::ok("file bytes").after(40).withProgress(4);
    });
    device.sound.setDefault(true, 1000);
    open(l);
    // The description carries no title. The screen finds it in this table under the lesson's id,
    // so the entry must be there before the next lesson is asked for.
    device.store->get("titleObj").asObject()->set("241", "问路");

    askForNext();
    ASSERT_TRUE(learn()->popUpProgress->visible());
    EXPECT_GT(learn()->popUpProgress->progressRate(), 0.0);
    EXPECT_LT(learn()->popUpProgress->progressRate(), 1.0);
    EXPECT_EQ(learn()->subGroup->rowCount(), 0u);

    scheduler.advance(500);  // three files of 40 ms
    EXPECT_FALSE(learn()->popUpProgress->visible());
    EXPECT_FALSE(learn()->isCovered.get());
    EXPECT_EQ(screen()->titleLabel->text(), "问路");
    EXPECT_EQ(learn()->subGroup->rowText(1), "Next 1");
    device.sound.clearLog();
    scheduler.advance(1000);
    EXPECT_EQ(played(), (std::vector<std::string>{std::string(FakePrivateStorage::kLocalRoot) +
                                                  "MirelQuenlyeEnglish/241/mp302"}));
}

TEST_F(LessonScreen, WhileAnotherLessonLoadsOnlyBackIsLive) {
    ClassView* v = open(withNeighbourToFetch());
    askForNext();
    ASSERT_TRUE(learn()->isCovered.get());
    ASSERT_TRUE(learn()->popUpProgress->visible());
    ASSERT_TRUE(learn()->topMask->visible());
    // Disabled, and so drawn faded: only the back button looks as if it would answer.
    for (tk::Node* off : std::initializer_list<tk::Node*>{v->topChoose, v->keyBtn, v->menuBtn}) {
        EXPECT_FALSE(off->enabled()) << off->name();
    }
    EXPECT_TRUE(v->backBtn->enabled());

    // Taps on disabled controls must leave no trace: the step stays, the tab bar does not mark the
    // tapped tab, "hasClick" is not stored and the panel stays closed.
    chooseTab("list");
    EXPECT_EQ(v->preChoose(), "learn");
    EXPECT_EQ(v->topChoose->lastClickGroup(), "learn");
    tap(v->keyBtn);
    EXPECT_FALSE(device.store->get("hasClick").boolean());
    EXPECT_FALSE(learn()->messageGroup->visible());
    // The menu opens on press, not on a completed tap, so the press is sent by itself to make sure
    // that it is ignored as well. The second that follows would be enough for the menu to slide
    // in.
    auto [mx, my] = centre(v->menuBtn);
    stage.pointerDown(mx, my);
    stage.pointerUp(mx, my);
    scheduler.advance(1000);
    EXPECT_FALSE(v->slideBar->backVisiable.get());

    int cleaned = 0;
    // Counts the downloader's clean events from here on. At least one is asked for, not exactly
    // one, so cleaning twice on the way out is allowed.
    auto watch = DownLoad::getInstance().listen("downLoadClean", [&](tk::Event&) { ++cleaned; });
    tap(v->backBtn);
    scheduler.runPending();
    EXPECT_EQ(navigator().topClassName(), CorvanEnglishView::kClassName);
    EXPECT_GE(cleaned, 1);
    EXPECT_TRUE(DownLoad::getInstance().isFristDown);
    ASSERT_NE(device.http.last(), nullptr);
    EXPECT_TRUE(device.http.last()->cancelled);
}

TEST_F(LessonScreen, ClosingTheDownloadPopUpClosesTheScreen) {
    open(withNeighbourToFetch());
    askForNext();
    ASSERT_TRUE(learn()->popUpProgress->visible());
    tap(learn()->popUpProgress->closeBtn());
    scheduler.runPending();
    EXPECT_EQ(navigator().topClassName(), CorvanEnglishView::kClassName);
    // A depth of 1 means that only the home screen is left: the screen was popped once and nothing
    // below it went too.
    EXPECT_EQ(navigator().depth(), 1u);
    EXPECT_TRUE(device.http.last()->cancelled);
    EXPECT_EQ(playing(), 0);
}

TEST_F(LessonScreen, ANetworkFailureWhileLoadingClosesTheScreenOnPress) {
    StoredLesson l = withNeighbourToFetch();
    open(l);
    // Replaces the stalled answer that withNeighbourToFetch() registered for the same address. It
    // has to happen before the next lesson is asked for, or the request would hang.
    device.http.answer(kDescriptionPrefix + "241.json", FakeHttp::Answer::failed("offline"));
    askForNext();
    scheduler.runPending();
    ASSERT_TRUE(learn()->netGroup->visible());
    EXPECT_FALSE(learn()->popUpProgress->visible()) << "the notice replaces the pop-up";
    EXPECT_TRUE(learn()->isCovered.get());

    // The position is worked out before the press, because the press alone closes the screen. The
    // finger then goes up over a screen that no longer holds the notice, and five more seconds
    // show that nothing starts playing afterwards.
    auto [x, y] = centre(learn()->netGroup);
    stage.pointerDown(x, y);
    scheduler.runPending();
    EXPECT_EQ(navigator().topClassName(), CorvanEnglishView::kClassName);
    stage.pointerUp(x, y);
    scheduler.advance(5000);
    EXPECT_EQ(playing(), 0);
}

struct WayOut {
    const char* name;
    bool backKey;
};

class LeavingTheScreen : public LessonScreen, public ::testing::WithParamInterface<WayOut> {};

// The back button on the screen and the device's back key take different paths but must end alike:
// one screen left, silence, and the liked list written to the store. The "loadFinish" listener has
// to go because DownLoad outlives the screen and would otherwise call into a destroyed one.
TEST_P(LeavingTheScreen, ReleasesTheSameWay) {
    ClassView* v = open();
    advanceTo(1500);
    ASSERT_EQ(playing(), 1);
    tap(v->keyBtn);  // the panel is open too
    if (GetParam().backKey) {
        app->backKey();
    } else {
        tap(v->backBtn);
    }
    scheduler.runPending();
    EXPECT_EQ(navigator().depth(), 1u);
    EXPECT_EQ(navigator().topClassName(), CorvanEnglishView::kClassName);
    EXPECT_EQ(playing(), 0);
    EXPECT_FALSE(DownLoad::getInstance().hasEventListener("loadFinish"));
    EXPECT_EQ(device.store->get("likeAc").asList(), Config::likeAc);
    const auto heard = played().size();
    scheduler.advance(10000);
    EXPECT_EQ(played().size(), heard);
}

INSTANTIATE_TEST_SUITE_P(Ways, LeavingTheScreen,
                         ::testing::Values(WayOut{"BackButton", false}, WayOut{"BackKey", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Called directly, goBackEvent() cleans the screen but does not pop it, as the stack does that for
// the back key. The call comes before the first line has started, so an empty log after five
// seconds shows that the start wait was cancelled too.
TEST_F(LessonScreen, TheBackKeyLeavesThePopToTheStack) {
    ClassView* v = open();
    v->goBackEvent(nullptr);
    scheduler.runPending();
    EXPECT_EQ(navigator().topClassName(), "ClassView");
    EXPECT_EQ(playing(), 0);
    scheduler.advance(5000);
    EXPECT_TRUE(played().empty());
}

TEST_F(LessonScreen, LeavingReleasesTheSideMenu) {
    ClassView* v = open();
    auto [mx, my] = centre(v->menuBtn);
    stage.pointerDown(mx, my);
    stage.pointerUp(mx, my);
    scheduler.advance(1000);
    SlideBar* menu = v->slideBar;
    // The menu must have finished sliding, or the knob's centre would be measured in a moving
    // panel and the press could miss it.
    ASSERT_DOUBLE_EQ(menu->slideBar->x(), menu->openX());
    // A finger on a switch's knob: the switch follows it on the stage.
    auto [kx, ky] = centre(menu->localLoop->slide);
    stage.pointerDown(kx, ky);
    ASSERT_TRUE(stage.hasEventListener("mouseUp"));

    v->goBackEvent(nullptr);  // the device back key: the screen stays until the stack pops it
    // The stage outlives the screen, so the listeners that a pressed knob puts on it must be taken
    // off even though the finger is still down. After that, changing a switch's state must no
    // longer reach the loop settings in Config.
    EXPECT_FALSE(stage.hasEventListener("mouseMove"));
    EXPECT_FALSE(stage.hasEventListener("mouseUp"));
    stage.pointerUp(kx, ky);
    menu->localLoop->state = CustomSlideButton::STS_ON;
    menu->allLoop->state = CustomSlideButton::STS_ON;
    EXPECT_FALSE(Config::isLoopLocal);
    EXPECT_FALSE(Config::isLoopAll);
}

TEST_F(LessonScreen, TheMenuButtonOpensTheSideMenuOnPress) {
    ClassView* v = open();
    auto [x, y] = centre(v->menuBtn);
    stage.pointerDown(x, y);
    EXPECT_TRUE(v->slideBar->backVisiable.get());
    stage.pointerUp(x, y);
}

TEST_F(LessonScreen, ARowOfTheLessonListOpensIt) {
    // Does not use open(), which would push the lesson screen itself. Here the screen has to come
    // from tapping the list's only row, which also checks that the row hands over a usable list
    // item.
    start();
    lesson.store(device);
    navigator().push(NavigatorClassView::screenClass(),
                     tk::Value::observableList({lesson.listItem()}));
    auto* list = dynamic_cast<NavigatorClassView*>(navigator().top());
    ASSERT_NE(list, nullptr);
    tap(list->classList()->rendererAt(0));
    scheduler.runPending();
    ASSERT_EQ(navigator().topClassName(), "ClassView");
    EXPECT_EQ(screen()->titleLabel->text(), lesson.title);
    scheduler.advance(1000);
    EXPECT_EQ(played(), (std::vector<std::string>{lesson.soundFile(0, 0)}));
}

// The rating prompt in front of the recording step.
class RatingPrompt : public LessonScreen {
protected:
    // Store keys as the news feed and earlier runs left them; absent when not given.
    ClassView* openWith(std::optional<bool> openEstimate, std::optional<bool> newHasEstimate = {},
                        std::optional<bool> hasEstimate = {}) {
        for (const auto& [key, value] :
             {std::pair{"openEstimate", openEstimate}, std::pair{"newHasEstimate", newHasEstimate},
              std::pair{"hasEstimate", hasEstimate}}) {
            if (value) {
                device.store->set(key, *value);
            }
        }
        // The flags are set and saved before open() starts the application, so it finds them as an
        // earlier run would have left them. An argument left out means the key does not exist,
        // which is not the same as a stored false.
        device.store->save();
        StoredLesson l;
        l.lines = {2};
        return open(l);
    }
    ClassView* v() { return screen(); }
    // Asks for both the flag and real visibility on the stage, as the flag alone could be true
    // while a hidden parent keeps the prompt out of sight.
    bool promptShown() { return v()->showEstimate.get() && v()->estimateView->visibleOnStage(); }
    // An empty result means that nothing is stored under the key, so tests can tell "never
    // answered" from a stored false.
    std::optional<bool> stored() { return device.store->get("newHasEstimate").asBool(); }
    // The recording step is in view, started, and its first line did (or did not) play by itself.
    void expectRecordingStep(bool firstLinePlays) {
        // The first line plays by itself when the tab opens the step directly, but not when the
        // step opens from an answered prompt. In the second case the step is started and silent,
        // and both the step's speaker and the device are checked for it.
        EXPECT_FALSE(promptShown());
        EXPECT_TRUE(v()->record->visibleOnStage());
        EXPECT_TRUE(v()->record->hasStart());
        scheduler.runPending();
        EXPECT_EQ(v()->record->speakerBusy(), firstLinePlays);
        EXPECT_EQ(playing(), firstLinePlays ? 1 : 0);
    }
};

using MaybeBool = std::optional<bool>;

struct GateCase {
    MaybeBool openEstimate, newHasEstimate, hasEstimate;
};

// Gives 3 x 3 x 2 = 18 combinations. The last key is tried only as absent or true.
std::vector<GateCase> gateCases() {
    std::vector<GateCase> cases;
    for (MaybeBool open : {MaybeBool{}, MaybeBool{false}, MaybeBool{true}}) {
        for (MaybeBool accepted : {MaybeBool{}, MaybeBool{false}, MaybeBool{true}}) {
            for (MaybeBool old : {MaybeBool{}, MaybeBool{true}}) {
                cases.push_back({open, accepted, old});
            }
        }
    }
    return cases;
}

// Yields names such as openTrue_acceptedAbsent_oldTrue, which are unique for each combination as
// GoogleTest requires.
std::string gateCaseName(const ::testing::TestParamInfo<GateCase>& info) {
    auto text = [](MaybeBool b) { return b ? (*b ? "True" : "False") : "Absent"; };
    return std::string("open") + text(info.param.openEstimate) + "_accepted" +
           text(info.param.newHasEstimate) + "_old" + text(info.param.hasEstimate);
}

class RatingGate : public RatingPrompt, public ::testing::WithParamInterface<GateCase> {};

TEST_P(RatingGate, ShowsThePromptOnlyWhilePromptingIsOnAndNotYetAccepted) {
    const GateCase& c = GetParam();
    // Comparing optionals makes an absent key differ from true, so a missing "openEstimate" means
    // no prompt and a missing "newHasEstimate" means not yet accepted. Four of the 18 cases
    // prompt: open is true, accepted is absent or false, with either value of the old key.
    const bool prompt = c.openEstimate == MaybeBool{true} && c.newHasEstimate != MaybeBool{true};
    openWith(c.openEstimate, c.newHasEstimate, c.hasEstimate);
    chooseTab("record");
    scheduler.runPending();
    EXPECT_EQ(promptShown(), prompt);
    if (prompt) {
        EXPECT_FALSE(v()->record->visible());
        EXPECT_FALSE(v()->record->hasStart());
        const bool old = c.hasEstimate == MaybeBool{true};
        EXPECT_EQ(v()->playState, old ? "old" : "new");
        EXPECT_EQ(v()->estimatePng->source(),
                  old ? "Asset/oldEstimate.png" : "Asset/newEstimate.png");
        EXPECT_EQ(playing(), 0);
    } else {
        // Stays "new" even where the old key is true: the form is picked only when the prompt is
        // actually shown.
        EXPECT_EQ(v()->playState, "new");
        expectRecordingStep(true);
    }
    // The gate itself stores nothing.
    EXPECT_EQ(stored(), c.newHasEstimate);
}

INSTANTIATE_TEST_SUITE_P(Keys, RatingGate, ::testing::ValuesIn(gateCases()), gateCaseName);

TEST_F(RatingPrompt, DismissInTheNewFormLeavesTheStepEmptyUntilRecordIsChosenAgain) {
    openWith(true);
    chooseTab("record");
    tap(v()->estimateDismiss);
    scheduler.advance(20000);
    EXPECT_FALSE(promptShown());
    EXPECT_FALSE(v()->record->visible());
    EXPECT_FALSE(v()->record->hasStart());
    // An empty optional is not equal to false, so this checks that dismissing really stored a
    // false. That value does not count as accepted, which is why the prompt returns when the tab
    // is chosen again.
    EXPECT_EQ(stored(), false);
    EXPECT_TRUE(device.browser.opened().empty());
    chooseTab("learn");
    chooseTab("record");
    EXPECT_TRUE(promptShown());
}

TEST_F(RatingPrompt, AcceptOpensTheRatingPageAndTheStepTenSecondsAfterTheLastTap) {
    openWith(true);
    chooseTab("record");
    const double first = scheduler.now();
    tap(v()->estimateAccept);
    EXPECT_EQ(device.browser.last(), Config::ratingUrl);
    scheduler.advance(4000);
    tap(v()->estimateAccept);  // the wait starts again here
    EXPECT_EQ(device.browser.opened().size(), 2u);
    // One millisecond before the wait ends, counted from the second tap. With a wait of ten
    // seconds and taps at 0 and 4000, this looks at 13999 and finds the prompt still up and
    // nothing stored; the next millisecond stores true and opens the step.
    advanceTo(first + 4000 + ClassView::kEstimateWait - 1);
    EXPECT_TRUE(promptShown());
    EXPECT_FALSE(stored().has_value());
    EXPECT_FALSE(v()->record->hasStart());
    scheduler.advance(1);
    EXPECT_EQ(stored(), true);
    expectRecordingStep(false);

    // From now on, also in later runs, the tab opens the step at once.
    chooseTab("learn");
    chooseTab("record");
    expectRecordingStep(true);
    stop();
    restart();
    lesson.open();
    navigator().push(ClassView::screenClass(), lesson.listItem());
    scheduler.runPending();
    chooseTab("record");
    expectRecordingStep(true);
}

struct Leaving {
    const char* name;
    bool screen;  // the screen, or only the tab
};

class LeavingTheWait : public RatingPrompt, public ::testing::WithParamInterface<Leaving> {};

TEST_P(LeavingTheWait, CancelsItAndStoresNothing) {
    openWith(true);
    chooseTab("record");
    tap(v()->estimateAccept);
    // Leaves with 100 ms of the wait to go, so a timer that was not cancelled would fire early in
    // the 30 seconds that follow, store the acceptance and start the recorder.
    scheduler.advance(ClassView::kEstimateWait - 100);
    if (GetParam().screen) {
        tap(v()->backBtn);
        scheduler.runPending();
        ASSERT_NE(navigator().topClassName(), "ClassView");
    } else {
        chooseTab("learn");
        EXPECT_FALSE(promptShown());
    }
    scheduler.advance(30000);
    EXPECT_FALSE(stored().has_value());
    EXPECT_FALSE(CustomMic::hasInstance());
    // v() may be used only in the case that left the tab, because in the other one the lesson
    // screen is no longer on top and the lookup gives null.
    if (!GetParam().screen) {
        EXPECT_FALSE(v()->record->hasStart());
        chooseTab("record");
        EXPECT_TRUE(promptShown());
        EXPECT_FALSE(v()->record->hasStart());
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, LeavingTheWait,
                         ::testing::Values(Leaving{"TheTab", false}, Leaving{"TheScreen", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OldFormButton {
    const char* name;
    bool accept;
};

class OldForm : public RatingPrompt, public ::testing::WithParamInterface<OldFormButton> {};

TEST_P(OldForm, EitherButtonOpensTheStepAtOnce) {
    const bool accept = GetParam().accept;
    openWith(true, std::nullopt, true);
    chooseTab("record");
    ASSERT_TRUE(promptShown());
    tap(accept ? v()->estimateAccept : v()->estimateDismiss);
    EXPECT_FALSE(promptShown());
    // In the old form accepting stores true at once, without a wait, and dismissing stores nothing
    // at all, whereas dismissing the new form stores false. The old form also opens a different
    // page from the new one.
    EXPECT_EQ(stored(), accept ? MaybeBool{true} : MaybeBool{});
    EXPECT_EQ(device.browser.opened(),
              accept ? std::vector<std::string>{Config::estimateUrl} : std::vector<std::string>{});
    expectRecordingStep(false);
    // The form stays old for the screen's life; a dismissed prompt comes back.
    chooseTab("learn");
    chooseTab("record");
    EXPECT_EQ(promptShown(), !accept);
    EXPECT_EQ(v()->playState, "old");
}

INSTANTIATE_TEST_SUITE_P(Buttons, OldForm,
                         ::testing::Values(OldFormButton{"Dismiss", false},
                                           OldFormButton{"Accept", true}),
                         [](const auto& info) { return std::string(info.param.name); });
