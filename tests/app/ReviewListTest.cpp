// The review list's boxes in virtual days, and its keys across a restart.
#include "app/review/ReviewList.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/AppFixture.h"
#include "support/FakeDevice.h"
#include "toolkit/Store.h"

namespace {

ReviewList::Line lineAt(int slide, int line) {
    ReviewList::Line l;
    l.lesson = "236";
    l.slide = slide;
    l.line = line;
    l.eSub = "We can go home now";
    l.cSub = "我们现在可以回家了";
    l.mp3 = "app-storage:/MirelQuenlyeEnglish/236/mp3" + std::to_string(slide);
    return l;
}

bool dueOn(const ReviewList& list, int day) {
    return !list.due(day).empty();
}

}  // namespace

TEST(ReviewSchedule, RightMovesUpABoxWrongGoesBackAndTheLastBoxLetsItGo) {
    FakeDevice device;
    ReviewList list(device.store);
    const ReviewList::Line line = lineAt(0, 1);
    list.add(line, 0);

    // Day, answer, then the box and the first day it is due again (0: off the list).
    struct Step {
        int day;
        bool right;
        int box;
        int due;
    };
    const std::vector<Step> steps{
        {0, true, 2, 3},   // added and due the same day; right: three days
        {3, false, 1, 4},  // wrong: back to the first box, one day
        {4, true, 2, 7},   {7, true, 3, 14},
        {14, true, 4, 28}, {28, true, 5, 58},  // the last box: thirty days
        {58, true, 0, 0},                      // right in the last box: it leaves
    };
    EXPECT_TRUE(dueOn(list, 0));
    for (const Step& s : steps) {
        SCOPED_TRACE("day " + std::to_string(s.day));
        ASSERT_TRUE(dueOn(list, s.day));
        list.answer(line, s.right, s.day);
        const std::optional<ReviewList::Line> stored = list.find(line);
        if (s.box == 0) {
            EXPECT_FALSE(stored);
            EXPECT_TRUE(list.lines().empty());
            continue;
        }
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->box, s.box);
        EXPECT_FALSE(dueOn(list, s.due - 1));
        EXPECT_TRUE(dueOn(list, s.due));
        EXPECT_TRUE(dueOn(list, s.due + 5));
    }
}

TEST(ReviewSchedule, AddingAgainPutsALineBackInTheFirstBoxOnce) {
    FakeDevice device;
    ReviewList list(device.store);
    list.add(lineAt(0, 1), 0);
    list.add(lineAt(1, 0), 0);
    list.answer(lineAt(0, 1), true, 0);
    list.answer(lineAt(0, 1), true, 3);
    list.add(lineAt(0, 1), 5);
    ASSERT_EQ(list.lines().size(), 2u);
    EXPECT_EQ(list.find(lineAt(0, 1))->box, 1);
    EXPECT_EQ(list.due(5).size(), 2u);
    // The order they came in stays.
    EXPECT_EQ(list.due(5)[0].slide, 0);
}

TEST(ReviewSchedule, ADateGoneBackBringsTheLineBackAtOnceNotInWeeks) {
    FakeDevice device;
    ReviewList list(device.store);
    const ReviewList::Line line = lineAt(0, 0);
    list.add(line, 100);
    list.answer(line, true, 100);  // box 2, due on day 103
    list.answer(line, true, 103);  // box 3, due on day 110
    EXPECT_FALSE(dueOn(list, 109));
    // The clock set back before the last review: due, and scheduled from the new date.
    EXPECT_TRUE(dueOn(list, 90));
    list.answer(line, true, 90);
    EXPECT_EQ(list.find(line)->box, 4);
    EXPECT_FALSE(dueOn(list, 103));
    EXPECT_TRUE(dueOn(list, 104));
}

class ReviewStore : public AppFixture {};

TEST_F(ReviewStore, TheListIsKeptUnderItsOwnKeyAcrossARestart) {
    start();
    ReviewList(Config::per).add(lineAt(1, 2), FakeClock::kFirstDay);
    ReviewList(Config::per).answer(lineAt(1, 2), true, FakeClock::kFirstDay);
    restart();
    EXPECT_TRUE(Config::per->has("ce.reviewLines"));
    const std::vector<ReviewList::Line> lines = ReviewList(Config::per).lines();
    ASSERT_EQ(lines.size(), 1u);
    const ReviewList::Line& l = lines[0];
    EXPECT_EQ(l.lesson, "236");
    EXPECT_EQ(l.slide, 1);
    EXPECT_EQ(l.line, 2);
    EXPECT_EQ(l.eSub, lineAt(1, 2).eSub);
    EXPECT_EQ(l.cSub, lineAt(1, 2).cSub);
    EXPECT_EQ(l.mp3, lineAt(1, 2).mp3);
    EXPECT_EQ(l.box, 2);
    EXPECT_EQ(l.due, FakeClock::kFirstDay + 3);
}
