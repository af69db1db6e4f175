// The word tiles and their row-filling layout, in virtual time with measured widths known in
// advance: at 32 px every ASCII letter is 10 px wide and every Chinese character 9 px, and with a
// system width of 500 every tile is its text plus 10 px.
#include "app/views/ThreeStep/IphoneView/CustomItem/ListWordView/WordChooseGroup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Config.h"
#include "app/views/CustomRender/Render1.h"
#include "app/views/CustomRender/Render2.h"
#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "support/FakeDevice.h"
#include "support/StageFixture.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/Scroller.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A word of `letters` ASCII letters: a tile 10 * letters + 10 wide.
std::string letters(int count, char c = 'a') {
    return std::string(static_cast<std::size_t>(count), c);
}

}  // namespace

// Drives one WordChooseGroup on a stage by stepping the fake device's scheduler. Tests read the
// result two ways: shown() walks the live rows and tiles, while saved() reads the arrangement the
// group keeps in copyAc().
class WordTiles : public StageFixture {
protected:
    FakeDevice device{scheduler};
    WordChooseGroup* group = nullptr;

    void SetUp() override {
        Config::reset(ConfigSettings{}, device.store);
        Config::systemWidth = 500;
        // The factors are widths per pixel of font size, so at 32 px a letter measures 32 * 10/32
        // = 10 and a Chinese character 32 * 9/32 = 9. Changing the font size in setMetrics()
        // changes the widths that the tests below count on.
        device.textMeasurer.setFactors(10.0 / 32, 9.0 / 32);
        group = stage.add<WordChooseGroup>();
        group->move(0, 300);
        group->setSize(500, 700);
        group->setMetrics(32, 64, 0, 14);
    }
    void TearDown() override {
        // The group is cleaned and taken off the stage before its deletion is queued, and
        // runPending() then carries the queued work out while the scheduler still exists. Config
        // lets go of the store last, because the device that owns it is destroyed after
        // TearDown().
        group->clean();
        stage.deferDelete(stage.removeChild(group));
        scheduler.runPending();
        Config::reset(ConfigSettings{}, nullptr);
    }

    void pass() { scheduler.advance(scheduler.frameInterval()); }
    // copyAc() is null after clean(), and a null or empty list both count as not yet complete.
    bool complete() const { return group->copyAc() && !group->copyAc()->empty(); }
    // Layout passes until every word is placed.
    int layOut(int most = 100) {
        // The return value is the number of passes it took, and `most` ends the loop when the
        // layout never completes, as happens while replaying.
        int passes = 0;
        while (!complete() && passes < most) {
            pass();
            ++passes;
        }
        return passes;
    }
    // The words of the rows shown.
    Rows shown() const {
        Rows rows;
        for (std::size_t r = 0; r < group->rowCount(); ++r) {
            rows.emplace_back();
            for (std::size_t t = 0; t < group->rowAt(r)->tileCount(); ++t) {
                rows.back().push_back(group->rowAt(r)->tileAt(t)->word());
            }
        }
        return rows;
    }
    Rows saved() const {
        Rows rows;
        // Without a saved arrangement the result has no rows, so a comparison with expected rows
        // fails instead of reading through null.
        if (group->copyAc()) {
            for (const tk::Value& row : *group->copyAc()) {
                rows.emplace_back();
                for (const tk::Value& item : *row.asList()) {
                    rows.back().push_back(*item.get("word").asText());
                }
            }
        }
        return rows;
    }
    Render2* tile(std::size_t row, std::size_t index) const {
        return group->rowAt(row) ? group->rowAt(row)->tileAt(index) : nullptr;
    }
};

TEST_F(WordTiles, RowsFillBelowTheSystemWidthOneWordPerLayoutPass) {
    struct Case {
        const char* what;
        std::vector<std::string> words;
        double gap;
        Rows rows;
    };
    // 4 letters * 10 + 10.
    const std::string w4 = letters(4);  // 50 px
    std::vector<std::string> tenOf50;
    for (char c = 'a'; c < 'a' + 10; ++c) {
        tenOf50.push_back(letters(4, c));
    }
    // Nine tiles of 50 make 450, and the last one is 3 * 10 + 9 + 10 = 49, so the row comes to 499
    // and stays below 500. With ten tiles of 50 the sum is exactly 500, which is already too much.
    std::vector<std::string> nineOf50AndOneOf49(tenOf50.begin(), tenOf50.begin() + 9);
    nineOf50AndOneOf49.push_back("ab中c");  // 3 letters, 1 character: 49 px
    const std::string wide = letters(60);   // 610 px
    const std::string exact = letters(49);  // 500 px
    // In the case with gaps, nine tiles take 450 and the eight gaps between them 80, together 530,
    // so the ninth word moves down. Eight tiles with seven gaps take 470 and fit.
    const std::vector<Case> cases{
        {"one row", {"I", "am", "here"}, 0, {{"I", "am", "here"}}},
        {"ten tiles exactly as wide as a row",
         tenOf50,
         0,
         {{"aaaa", "bbbb", "cccc", "dddd", "eeee", "ffff", "gggg", "hhhh", "iiii"}, {"jjjj"}}},
        {"one pixel less fits in one row", nineOf50AndOneOf49, 0, {nineOf50AndOneOf49}},
        {"the gaps count",
         {tenOf50.begin(), tenOf50.begin() + 9},
         10,
         {{"aaaa", "bbbb", "cccc", "dddd", "eeee", "ffff", "gggg", "hhhh"}, {"iiii"}}},
        {"a word wider than a row keeps one to itself",
         {w4, wide, "bbbb", "cccc"},
         0,
         {{w4}, {wide}, {"bbbb", "cccc"}}},
        {"a first word exactly a row wide stays alone", {exact, w4}, 0, {{exact}, {w4}}},
        {"two wide words in a row", {wide, wide, w4}, 0, {{wide}, {wide}, {w4}}},
        {"a repeated word gives two tiles", {"the", "cat", "the"}, 0, {{"the", "cat", "the"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        group->setMetrics(32, 64, c.gap, 14);
        group->setAc(c.words);
        const int words = static_cast<int>(c.words.size());
        // One pass fewer than there are words must leave the arrangement incomplete, and the
        // single pass after the loop must finish it. This pins the pace at one word a pass.
        for (int i = 1; i < words; ++i) {
            pass();
        }
        EXPECT_FALSE(complete()) << "placed before its last pass";
        pass();
        EXPECT_TRUE(complete());
        EXPECT_EQ(shown(), c.rows);
        EXPECT_EQ(saved(), c.rows);
        // The words still to be placed wait in dataAc, so it has to be empty once the arrangement
        // is complete.
        EXPECT_TRUE(Config::dataAc->empty());
        // Nothing moves on afterwards.
        for (int i = 0; i < 3; ++i) {
            pass();
        }
        EXPECT_EQ(shown(), c.rows);
        for (std::size_t r = 0; r < c.rows.size(); ++r) {
            // Rows that were closed because the next word did not fit have hasRemove() set. The
            // last row passes either way: with three rows, rows 0 and 1 are held to it and row 2
            // is not.
            EXPECT_TRUE(group->rowAt(r)->hasRemove() || r + 1 == c.rows.size()) << r;
            // Only rows of several tiles must stay below the system width. A row holding a single
            // word may reach it or go past it, as the words of 500 and 610 px do.
            if (c.rows[r].size() > 1) {
                EXPECT_LT(group->rowAt(r)->laidOutWidth(), Config::systemWidth) << r;
            }
        }
        group->clean();
    }
}

TEST_F(WordTiles, ATileIsItsDrawnWordPlusAFiftiethOfTheSystemWidth) {
    group->setAc({"aaaa", "中文", "Hello,"});
    layOut();
    ASSERT_EQ(shown(), (Rows{{"aaaa", "中文", "Hello,"}}));
    // The margin is 500 / 50 = 10, which gives 4 * 10 + 10 = 50, 2 * 9 + 10 = 28 and 6 * 10 + 10 =
    // 70, the comma counting as a letter. With no gap the second tile starts at 50 and the third
    // at 50 + 28 = 78.
    EXPECT_DOUBLE_EQ(tile(0, 0)->localNum(), 50);
    EXPECT_DOUBLE_EQ(tile(0, 1)->localNum(), 28);
    EXPECT_DOUBLE_EQ(tile(0, 2)->localNum(), 70);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(tile(0, i)->width(), tile(0, i)->localNum());
        EXPECT_TRUE(tile(0, i)->hasChange());
    }
    // Side by side, left to right.
    EXPECT_DOUBLE_EQ(tile(0, 1)->x(), 50);
    EXPECT_DOUBLE_EQ(tile(0, 2)->x(), 78);
    // Tiles are measured in bold, as they are drawn.
    EXPECT_TRUE(tile(0, 0)->label->bold());
    EXPECT_DOUBLE_EQ(tile(0, 0)->label->fontSize(), 32);
}

// A word longer than a row is drawn smaller, its whole text inside its tile and the tile inside
// the row; the words around it keep their size.
TEST_F(WordTiles, AWordTooLongForARowIsDrawnSmallerToFitIt) {
    struct Case {
        const char* what;
        std::string word;
        bool shrinks;
    };
    std::string chinese;
    for (int i = 0; i < 60; ++i) {
        chinese += "中";
    }
    // At full size these tiles would be 500, 510, 1210 and, for 60 Chinese characters, 550 wide.
    // Only the first is not over 500, so it alone keeps the font size of 32.
    const std::vector<Case> cases{
        {"exactly a row wide", letters(49), false},
        {"one letter more", letters(50), true},
        {"far too long", letters(120), true},
        {"Chinese", chinese, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        group->setAc({"aaaa", c.word, "bbbb"});
        layOut();
        ASSERT_EQ(shown(), (Rows{{"aaaa"}, {c.word}, {"bbbb"}}));
        const Render2* t = tile(1, 0);
        // The text is measured again at the size the label ended up with, so the checks below
        // compare what is drawn and not what was asked for. The 1e-9 allows for rounding in the
        // scaled font size.
        const double text = device.textMeasurer.textWidth(c.word, t->label->fontSize(), true);
        EXPECT_LE(t->x() + t->width(), group->rowAt(1)->width() + 1e-9);
        EXPECT_LE(text + Config::systemWidth / 50, t->width() + 1e-9);
        EXPECT_DOUBLE_EQ(t->label->width(), t->width());
        EXPECT_EQ(t->label->fontSize() < 32, c.shrinks) << t->label->fontSize();
        EXPECT_DOUBLE_EQ(tile(0, 0)->label->fontSize(), 32);
        EXPECT_DOUBLE_EQ(tile(2, 0)->label->fontSize(), 32);
        group->clean();
    }
}

TEST_F(WordTiles, WhileReplayingShownTilesDoNotReport) {
    Config::isReplay = true;
    group->setAc({"one", "two", "three"});
    // Ten passes are far more than three words need, so a layout that still shows one word is held
    // up and not just slow.
    for (int i = 0; i < 10; ++i) {
        pass();
    }
    EXPECT_FALSE(complete());
    EXPECT_FALSE(tile(0, 0)->hasChange());
    EXPECT_EQ(shown(), (Rows{{"one"}}));
    // All three words are still queued although the first is on show: a word does not leave dataAc
    // until its tile has reported.
    EXPECT_EQ(Config::dataAc->size(), 3u);
}

TEST_F(WordTiles, ResetShowsTheSavedArrangementAgainAllUnchosen) {
    group->setAc({"a", "bb", "ccc", "dddd"});
    layOut();
    const Rows rows = shown();
    std::vector<std::string> chosen;
    auto listener = group->listen(CustomEvent::CHOOSE_WORD, [&](tk::Event& e) {
        chosen.push_back(static_cast<CustomEvent&>(e).chooseWord);
    });
    // The tiles are tapped out of order, third then first, so the events must follow the taps and
    // not the position in the row.
    tap(tile(0, 2));
    tap(tile(0, 0));
    EXPECT_EQ(chosen, (std::vector<std::string>{"ccc", "a"}));
    EXPECT_FALSE(tile(0, 2)->enabled());

    // Tiles are looked up again through tile() after this call, since the reset may put other
    // objects in their places.
    group->refreshBegin();
    EXPECT_EQ(shown(), rows);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(tile(0, i)->enabled()) << i;
        EXPECT_FALSE(tile(0, i)->chosen()) << i;
        EXPECT_EQ(tile(0, i)->backRectColor(), Render2::kBackColor) << i;
    }
    // The saved arrangement is not laid out again.
    for (int i = 0; i < 5; ++i) {
        pass();
    }
    EXPECT_EQ(shown(), rows);
}

TEST_F(WordTiles, ResetWhileTheLayoutRunsLaysTheWordsOutAgain) {
    const std::vector<std::string> words{"aaaa", "bbbb", "cccc", "dddd"};
    group->setAc(words);
    pass();
    ASSERT_FALSE(complete());
    group->refreshBegin();
    // One word was already placed before the reset. Four passes, not three, show that the layout
    // starts over from the first word, and the single row of four below shows that the earlier
    // tile is not left behind as a duplicate.
    EXPECT_EQ(layOut(), 4);
    EXPECT_EQ(saved(), (Rows{words}));
    EXPECT_EQ(shown(), (Rows{words}));
}

TEST_F(WordTiles, TilesAreAddressedByRowAndIndex) {
    // The middle word is 610 px wide, which forces three rows of one tile each. Row 3 and tile 1
    // of row 2 are therefore the first indexes past the end, and both must give null.
    group->setAc({"aaaa", letters(60), "bbbb"});
    layOut();
    EXPECT_EQ(group->childForPath("1"), group->rowAt(1));
    EXPECT_EQ(group->rowAt(2)->childForPath("0"), tile(2, 0));
    EXPECT_EQ(group->rowAt(2)->childForPath("1"), nullptr);
    EXPECT_EQ(group->childForPath("3"), nullptr);
    EXPECT_EQ(group->childForPath("wordList"), group->wordList);
}

TEST_F(WordTiles, CleanDropsTheRowsAndHidesTheList) {
    group->setAc({"aaaa", "bbbb"});
    layOut();
    group->clean();
    EXPECT_EQ(group->copyAc(), nullptr);
    EXPECT_EQ(group->rowCount(), 0u);
    EXPECT_TRUE(Config::ac1->empty());
    EXPECT_FALSE(group->wordList->visible());
    // The next line's tiles show once every one of them is placed.
    group->setAc({"cccc", "dddd"});
    // With two words to place, the first pass leaves the line unfinished, so the list has to stay
    // hidden until the second.
    pass();
    EXPECT_FALSE(group->wordList->visible());
    pass();
    EXPECT_TRUE(group->wordList->visible());
}
