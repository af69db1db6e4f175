// The review list in the application: a lesson's wrong line put on it by the verdict, the side
// menu's count, and the review screen from the first due line to its summary.
#include "app/review/ReviewView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/LessonScreens.h"
#include "app/StoredLesson.h"
#include "app/review/ReviewFeature.h"
#include "app/review/ReviewList.h"
#include "app/review/ReviewMenuRow.h"
#include "app/review/VerdictMarks.h"
#include "app/views/CustomRender/Render1.h"
#include "app/views/CustomRender/Render2.h"
#include "app/views/ThreeStep/IphoneView/ClassView.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/ClassView/TopChooseItemView.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/ListWordView/WordChooseGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/ListWordView/WordEstimateGroup.h"
#include "app/views/ThreeStep/IphoneView/FifthJpView.h"
#include "app/views/ThreeStep/IphoneView/ListWordView.h"
#include "app/views/ThreeStep/StepAs/CustomMic.h"
#include "app/views/ThreeStep/StepAs/DownLoad.h"
#include "app/views/ThreeStep/StepAs/HttpNet.h"
#include "support/AppFixture.h"
#include "toolkit/Label.h"
#include "toolkit/Picture.h"
#include "toolkit/ScreenStack.h"

namespace {

const std::vector<std::vector<std::string>> kEnglish{{"I like green tea", "We can go home now"},
                                                     {"See you next week"}};

// Builds the entry the list should hold for a line of the lesson. Box and due date keep their
// defaults, so tests read those from the stored copy and use this one to look the line up.
ReviewList::Line lineOf(const StoredLesson& lesson, int slide, int line) {
    ReviewList::Line l;
    l.lesson = lesson.id;
    l.slide = slide;
    l.line = line;
    l.eSub = lesson.englishOf(slide, line);
    l.cSub = StoredLesson::chinese(slide, line);
    l.mp3 = lesson.soundAddress(slide, line);
    return l;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> words(1);
    for (char c : text) {
        if (c == ' ') {
            words.emplace_back();
        } else {
            words.back() += c;
        }
    }
    return words;
}

}  // namespace

// Holds the application and one stored lesson of two slides. The tests call start() themselves,
// which leaves room to change the store or the sound device before the application runs.
class Review : public AppFixture {
protected:
    StoredLesson lesson;

    void SetUp() override {
        LessonScreens::clear();
        lesson.lines = {2, 1};
        lesson.englishLines = kEnglish;
        lesson.store(device);
    }
    // The application stops first, so no screen is left using the shared objects destroyed after
    // it. The hasInstance() check means getInstance() is reached only when a microphone object
    // exists.
    void TearDown() override {
        stop();
        if (CustomMic::hasInstance()) {
            CustomMic::getInstance()->cleanAll();
        }
        LessonScreens::clear();
        DownLoad::destroyInstance();
        HttpNet::destroyInstance();
    }
    int today() const { return device.clock.today(); }
    // A new list over the application's store at each call, so a check sees what is stored at that
    // moment and not a copy taken earlier.
    ReviewList list() const { return ReviewList(Config::per); }

    // The same word exercise appears in the lesson and on the review screen, so this finds
    // whichever is present and gives null when there is none.
    ListWordView* step() { return dynamic_cast<ListWordView*>(find("ListWordView")); }
    void layOut() {
        WordChooseGroup& words = *step()->wordGroup;
        // The tiles are not ready as soon as the screen is built. This runs one frame at a time
        // until copyAc() holds something, and gives up after 100 frames so that a failure cannot
        // hang the test.
        for (int i = 0; i < 100 && !(words.copyAc() && !words.copyAc()->empty()); ++i) {
            scheduler.advance(scheduler.frameInterval());
        }
    }
    // Taps the tiles in the order of the sentence and then confirms, which brings the verdict. A
    // word without a usable tile ends this helper before the confirm tap.
    void build(const std::vector<std::string>& sentence) {
        layOut();
        WordChooseGroup& words = *step()->wordGroup;
        for (const std::string& word : sentence) {
            Render2* found = nullptr;
            for (std::size_t r = 0; r < words.rowCount() && found == nullptr; ++r) {
                for (std::size_t t = 0; t < words.rowAt(r)->tileCount(); ++t) {
                    Render2* tile = words.rowAt(r)->tileAt(t);
                    // Disabled tiles are passed over, so a sentence with the same word twice takes
                    // a different tile the second time, provided the first one was disabled by its
                    // tap.
                    if (tile->word() == word && tile->enabled()) {
                        found = tile;
                        break;
                    }
                }
            }
            ASSERT_NE(found, nullptr) << word;
            tap(found);
        }
        tap(step()->confirm);
    }
    VerdictMarks* marks() { return dynamic_cast<VerdictMarks*>(step()->estimateGroup->addon()); }
    ReviewMenuRow* menuEntry() { return dynamic_cast<ReviewMenuRow*>(find("reviewEntry")); }
    // Opens the side menu of the screen on top and taps its review entry.
    void openReview() {
        // The entry is looked up after the menu button is tapped and 600 ms have passed, because
        // the menu has to be open before its entry can be tapped.
        tap(find("menuBtn"));
        scheduler.advance(600);
        tap(menuEntry());
        scheduler.runPending();
        scheduler.advance(100);
    }
    // Null unless the review screen is the one on top, which lets the tests assert that it really
    // opened.
    ReviewView* review() { return dynamic_cast<ReviewView*>(navigator().top()); }
};

// Goes through one lesson in order: a right line marked by hand, a wrong line put on the list by
// its verdict, then a review opened from that lesson and left with the back key.
TEST_F(Review, AWrongLineInALessonIsMarkedAndGoesOnTheListARightOneDoesNot) {
    start();
    lesson.open();
    navigator().push(ClassView::screenClass(), lesson.listItem());
    scheduler.runPending();
    auto* lessonScreen = dynamic_cast<ClassView*>(navigator().top());
    ASSERT_NE(lessonScreen, nullptr);
    tap(lessonScreen->topChoose->tab("list"));
    scheduler.runPending();

    build(split(kEnglish[0][0]));
    ASSERT_NE(marks(), nullptr);
    EXPECT_TRUE(marks()->visibleOnStage());
    EXPECT_EQ(marks()->note->text(), "单词位置都对");
    // A right answer shows the marks but stores nothing, so the single entry counted after the tap
    // comes from the tap.
    EXPECT_TRUE(list().lines().empty());
    // The learner's own mark puts a right line there too.
    tap(marks()->markBtn);
    EXPECT_EQ(list().lines().size(), 1u);
    EXPECT_EQ(marks()->markLabel->text(), VerdictMarks::kMarked);

    tap(step()->estimateGroup->wordNext);
    // "now We can go home": out of place, "bad", and on the list with where it came from.
    build({"now", "We", "can", "go", "home"});
    EXPECT_EQ(step()->estimateGroup->verdict(), "bad");
    // All five positions differ from "We can go home now", yet one word is counted: "We can go
    // home" is still in order, and only "now" has to move.
    EXPECT_EQ(marks()->note->text(), "1 个单词位置不对");
    // Nobody tapped the mark button for this line, so the label shows that the wrong verdict
    // itself put it on the list.
    EXPECT_EQ(marks()->markLabel->text(), VerdictMarks::kMarked);
    const auto stored = list().find(lineOf(lesson, 0, 1));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->eSub, kEnglish[0][1]);
    EXPECT_EQ(stored->cSub, StoredLesson::chinese(0, 1));
    EXPECT_EQ(stored->mp3, lesson.soundAddress(0, 1));
    EXPECT_EQ(stored->due, today());

    // Reviewed from the lesson's own menu; the back key returns to the lesson, built again.
    openReview();
    ASSERT_NE(review(), nullptr);
    // The line marked by hand and the line got wrong are both due on the day they were added.
    EXPECT_EQ(review()->queue().size(), 2u);
    app->backKey();
    scheduler.runPending();
    // The lesson was built again, so the earlier pointer must not be used and the screen is
    // fetched anew from the stack.
    lessonScreen = dynamic_cast<ClassView*>(navigator().top());
    ASSERT_NE(lessonScreen, nullptr);
    scheduler.advance(1500);
    // The rebuilt lesson starts over at its first line, even though the review was opened from the
    // second.
    EXPECT_EQ(device.sound.played().back(), lesson.soundFile(0, 0));
    lessonScreen->goBackEvent(nullptr);
}

// Four lines are seeded: one playable, one from a lesson that is not stored, one whose sound
// cannot be loaded, and one not due until tomorrow. That makes three due, two skipped and one to
// do.
TEST_F(Review, TheScreenRunsTheDueLinesSkipsWhatCannotBeHadAndSumsUp) {
    StoredLesson gone;
    gone.id = "999";
    device.sound.setUnloadable(lesson.soundFile(0, 1));
    for (const ReviewList::Line& l :
         {lineOf(lesson, 0, 0), lineOf(gone, 0, 0), lineOf(lesson, 0, 1), lineOf(lesson, 1, 0)}) {
        // Written straight to the device's store before start(), so the application finds the list
        // already there when it comes up.
        ReviewList(device.store).add(l, today());
    }
    // Got wrong today already: due tomorrow.
    ReviewList(device.store).answer(lineOf(lesson, 1, 0), false, today());
    start();

    openReview();
    ASSERT_NE(review(), nullptr);
    EXPECT_EQ(review()->dueCount(), 3);
    ASSERT_EQ(review()->skipped().size(), 2u);
    EXPECT_EQ(review()->skipped()[0].line.lesson, "999");
    EXPECT_EQ(review()->skipped()[0].reason, ReviewView::kLessonGone);
    EXPECT_EQ(review()->skipped()[1].line.line, 1);
    EXPECT_EQ(review()->skipped()[1].reason, ReviewView::kSoundUnreadable);
    ASSERT_EQ(review()->queue().size(), 1u);
    // The word exercise on it: its picture and its sound.
    EXPECT_EQ(step()->correctAnswer(), kEnglish[0][0]);
    EXPECT_EQ(step()->pictureGroup->source(), "app-storage:/" + lesson.folder() + "image0");
    EXPECT_EQ(device.sound.played().back(), lesson.soundFile(0, 0));

    // Rebuilt right; a replay and a wrong second try change nothing more.
    build(split(kEnglish[0][0]));
    EXPECT_EQ(step()->estimateGroup->verdict(), "veryGood");
    tap(step()->estimateGroup->wordReplay);
    build({"tea", "green", "like", "I"});
    // "tea green like I" reverses the sentence. No two words are still in order, so one can stay
    // and the other three are out of place.
    EXPECT_EQ(marks()->note->text(), "3 个单词位置不对");
    EXPECT_TRUE(step()->estimateGroup->showsFinish());
    // The queue held a single line, so going on from it leads to the summary and not to another
    // exercise.
    tap(step()->estimateGroup->wordNext);
    EXPECT_TRUE(review()->summary->visibleOnStage());
    EXPECT_EQ(review()->summaryDue->text(), "今天要复习 3 句");
    EXPECT_EQ(review()->summaryDone->text(), "完成 1 句");
    EXPECT_EQ(review()->summaryRight->text(), "答对 1 句");
    EXPECT_NE(review()->summarySkipped->text().find(ReviewView::kLessonGone), std::string::npos);
    const auto moved = list().find(lineOf(lesson, 0, 0));
    ASSERT_TRUE(moved);
    // One right answer moves box 1 to box 2, due in three days. Had the wrong second try counted,
    // the line would be back in box 1 and due tomorrow.
    EXPECT_EQ(moved->box, 2);
    EXPECT_EQ(moved->due, today() + 3);
    // What was skipped waits as it was.
    EXPECT_EQ(list().find(lineOf(gone, 0, 0))->due, today());

    tap(review()->summaryBack);
    scheduler.runPending();
    EXPECT_NE(navigator().topClassName(), ReviewView::kClassName);
    // Still due today are the two skipped lines. The line answered right waits three days and the
    // one got wrong waits one.
    EXPECT_EQ(menuEntry()->count->text(), "2");
    device.clock.advanceDays(3);
    ReviewFeature::changed();
    // Three days later the line in box 2 and the one due tomorrow have joined the two skipped
    // lines, which makes four. The count is read after changed() has announced that the list may
    // differ.
    EXPECT_EQ(menuEntry()->count->text(), "4");
}

TEST_F(Review, WithNothingDueTheScreenSaysSo) {
    start();
    openReview();
    ASSERT_NE(review(), nullptr);
    EXPECT_EQ(menuEntry(), nullptr);
    EXPECT_TRUE(review()->summary->visibleOnStage());
    EXPECT_EQ(review()->progress->text(), ReviewView::kNothingDue);
    // The exercise is still found on the screen but hidden, with the summary shown in its place.
    EXPECT_FALSE(step()->visible());
}

TEST_F(Review, OverTheAdvancedLessonItsSoundStopsAndTheBackKeyBringsItBack) {
    StoredLesson advanced;
    advanced.id = "237";
    advanced.number = "37";
    advanced.store(device);
    start();
    advanced.open();
    navigator().push(FifthJpView::screenClass(), advanced.listItem());
    // Long enough for the lesson to begin its first sound. Without the check that follows, the
    // later silence would prove nothing.
    scheduler.advance(1500);
    ASSERT_FALSE(device.sound.playing().empty());

    openReview();
    ASSERT_NE(review(), nullptr);
    EXPECT_TRUE(device.sound.playing().empty());
    app->backKey();
    scheduler.runPending();
    // A new lookup, since the screen under the review may not be the object that was pushed. The
    // sound playing again shows that the lesson resumed.
    auto* screen = dynamic_cast<FifthJpView*>(navigator().top());
    ASSERT_NE(screen, nullptr);
    scheduler.advance(1500);
    EXPECT_FALSE(device.sound.playing().empty());
    screen->goBackEvent(nullptr);
}
