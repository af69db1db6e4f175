/*
 * Checks which on-screen control a keyboard key reaches, and which title the window takes, with
 * the application's screens running on a fake device. The bindings go into a key map over the
 * stage; target() tells which control a key would reach, and keyDown and keyUp act on it, so tests
 * compare either the control or the state it leaves. A lesson has to be stored and opened before
 * its screen is pushed, and the scheduler run before that screen is used.
 */
#include "app/window/WindowControls.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/LessonScreens.h"
#include "app/StoredLesson.h"
#include "app/views/ThreeStep/IphoneView/ClassView.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/ClassView/TopChooseItemView.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/RecordControlGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/RecordProgressGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/customMovePicture.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ContolButtonView.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/SubGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordControlGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordProgressGroup.h"
#include "app/views/ThreeStep/IphoneView/FifthJpView.h"
#include "app/views/ThreeStep/IphoneView/LearnClassView.h"
#include "app/views/ThreeStep/IphoneView/ListWordView.h"
#include "app/views/ThreeStep/IphoneView/MoreMessage/MoreClassMessage.h"
#include "app/views/ThreeStep/IphoneView/RecordView.h"
#include "app/views/ThreeStep/StepAs/CustomMic.h"
#include "app/views/ThreeStep/StepAs/DownLoad.h"
#include "app/views/ThreeStep/StepAs/HttpNet.h"
#include "support/AppFixture.h"
#include "toolkit/KeyMap.h"
#include "toolkit/Label.h"

// The lesson screen with the application's keys bound as the window binds them.
class WindowKeys : public AppFixture {
protected:
    // Bound in SetUp before the app or a screen exists, so a key has to find its control when it
    // is asked for, not when it is bound.
    tk::KeyMap keys{stage};
    StoredLesson lesson;

    void SetUp() override {
        LessonScreens::clear();
        WindowControls::bindKeys(keys);
    }
    void TearDown() override {
        // The app is tested first because some tests could end before it starts. The screen is
        // left while the app still runs, then the recorder is cleaned, the app stopped, and the
        // singletons destroyed last.
        if (app && screen() != nullptr) {
            screen()->goBackEvent(nullptr);
        }
        // The shared recorder goes with the screens that used it.
        if (CustomMic::hasInstance()) {
            CustomMic::getInstance()->cleanAll();
        }
        stop();
        LessonScreens::clear();
        DownLoad::destroyInstance();
        HttpNet::destroyInstance();
    }
    ClassView* open() {
        start();
        return pushLesson();
    }
    ClassView* pushLesson() {
        // Two slides, with three subtitles and one: enough to step between lines on the first
        // slide and to swipe to a second. The English lines follow the same grouping.
        lesson.lines = {3, 1};
        lesson.englishLines = {{"we all like tea", "see you soon", "one two three"},
                               {"good night to you"}};
        lesson.store(device);
        lesson.open();
        navigator().push(ClassView::screenClass(), lesson.listItem());
        scheduler.runPending();
        return screen();
    }
    // Null when the top screen is of another type, as with the advanced screen below.
    ClassView* screen() { return dynamic_cast<ClassView*>(navigator().top()); }
    void press(const std::string& key) {
        keys.keyDown(key);
        // Holds the key for about one frame, so that down and up are not handled in the same
        // instant.
        scheduler.advance(16);
        keys.keyUp(key);
        scheduler.runPending();
    }
};

TEST_F(WindowKeys, EachKeyDrivesTheControlOfTheStepOnShow) {
    ClassView* v = open();
    LearnClassView* learn = v->learn;
    scheduler.advance(1500);
    ASSERT_EQ(learn->subGroup->selectedIndex(), 0);

    // Space is the play button: it pauses and plays again.
    press("space");
    EXPECT_TRUE(learn->controlBtn->isStop.get());
    press("space");
    EXPECT_FALSE(learn->controlBtn->isStop.get());
    // Right and left are taps on the next and the previous subtitle.
    press("right");
    EXPECT_EQ(learn->subGroup->selectedIndex(), 1);
    EXPECT_EQ(learn->playDialogueNum(), 1u);
    press("left");
    EXPECT_EQ(learn->playDialogueNum(), 0u);
    press("left");  // no line before the first
    EXPECT_EQ(learn->playDialogueNum(), 0u);
    // Down and up swipe the slides.
    press("down");
    // Gives the swipe time to finish before the slide number is read.
    scheduler.advance(1500);
    EXPECT_EQ(learn->progressNum(), 1u);
    press("up");
    scheduler.advance(1500);
    EXPECT_EQ(learn->progressNum(), 0u);
    // The recording and word controls are not on show: their keys do nothing.
    EXPECT_EQ(keys.target("r"), nullptr);
    EXPECT_EQ(keys.target("enter"), nullptr);

    // The recording step: left and right are its line controls, R held records while held.
    tap(v->topChoose->tab("record"));
    scheduler.runPending();
    RecordView* record = v->record;
    // The same key now reaches another control, because the step on show has changed.
    EXPECT_EQ(keys.target("space"), record->progressGroup->musicPlay);
    press("right");
    EXPECT_EQ(record->playDialogueNum(), 1);
    press("left");
    EXPECT_EQ(record->playDialogueNum(), 0);
    // press() will not do here: it releases after 16 ms, and the recording state has to be read
    // while the key is still down.
    keys.keyDown("r");
    scheduler.advance(500);
    EXPECT_TRUE(device.microphone.started());
    EXPECT_EQ(record->controlGroup->controlState(), "recordDown");
    keys.keyUp("r");
    scheduler.advance(16);
    EXPECT_EQ(record->controlGroup->controlState(), "recordUp");

    // The word exercise: Enter is its confirm button.
    tap(v->topChoose->tab("list"));
    scheduler.runPending();
    EXPECT_EQ(keys.target("enter"), v->list->findByName("confirm"));
    // Both keys had a target in the step just left, so this shows that a step no longer on show
    // stops answering.
    EXPECT_EQ(keys.target("r"), nullptr);
    EXPECT_EQ(keys.target("space"), nullptr);
}

TEST_F(WindowKeys, NothingWhileAPanelCoversTheControls) {
    ClassView* v = open();
    scheduler.advance(1500);
    tap(v->keyBtn);
    scheduler.advance(500);
    ASSERT_TRUE(v->learn->messageGroup->visibleOnStage());
    for (const char* key : {"space", "left", "right", "up", "down"}) {
        EXPECT_EQ(keys.target(key), nullptr) << key;
    }
    // Sends a real press as well as looking up the target: playback has to go on, with isStop
    // still false.
    press("space");
    EXPECT_FALSE(v->learn->controlBtn->isStop.get());
}

TEST_F(WindowKeys, TheAdvancedScreensSpeakerRecordButtonAndSlides) {
    start();
    // open() would push the ordinary lesson screen, so this test stores its own lesson and pushes
    // the advanced one.
    lesson.id = "237";
    lesson.number = "37";
    lesson.lines = {1, 1};
    lesson.store(device);
    lesson.open();
    navigator().push(FifthJpView::screenClass(), lesson.listItem());
    scheduler.runPending();
    auto* v = dynamic_cast<FifthJpView*>(navigator().top());
    ASSERT_NE(v, nullptr);
    scheduler.advance(1500);
    EXPECT_EQ(keys.target("space"), v->ReprogressGroup->musicPlay);
    EXPECT_EQ(keys.target("r"), v->controlGroup->record);
    EXPECT_EQ(keys.target("down"), v->movePictureGroup);
    keys.keyDown("r");
    scheduler.advance(300);
    EXPECT_EQ(v->controlGroup->controlState(), "recordDown");
    keys.keyUp("r");
    scheduler.advance(16);
    EXPECT_EQ(v->controlGroup->controlState(), "recordUp");
    // TearDown looks for a ClassView and passes this screen by, so it is cleaned up here.
    v->cleanAll();
}

TEST_F(WindowKeys, TheWindowTitleIsTheScreensOwn) {
    start();
    EXPECT_EQ(WindowControls::screenTitle(stage), "英语口语练习");
    pushLesson();
    // The same call on the same stage now gives the lesson's title, so it follows the screen on
    // top rather than a value fixed at the start.
    EXPECT_EQ(WindowControls::screenTitle(stage), lesson.title);
}
