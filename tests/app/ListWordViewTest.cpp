// The word exercise step in virtual time on the fake device: which lines it offers, the verdicts,
// and the way through a lesson line by line.
#include "app/views/ThreeStep/IphoneView/ListWordView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/Config.h"
#include "app/views/CustomRender/Render1.h"
#include "app/views/CustomRender/Render2.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ProgressGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/ListWordView/WordChooseGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/ListWordView/WordEstimateGroup.h"
#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "support/FakeDevice.h"
#include "support/StageFixture.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"
#include "toolkit/Scroller.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;
using Kind = FakeSound::Entry::Kind;

std::string soundFile(std::size_t slide, std::size_t line) {
    return std::string(FakePrivateStorage::kLocalRoot) + "words/" + std::to_string(slide) + "-" +
           std::to_string(line) + ".mp3";
}
// Pictures stay in their app-storage form, because the tests compare this text directly with the
// picture node's source.
std::string pictureOf(std::size_t slide) {
    return "app-storage:/words/image" + std::to_string(slide);
}
std::string chineseOf(std::size_t slide, std::size_t line) {
    return "中文" + std::to_string(slide) + "-" + std::to_string(line);
}

// "w1 w2 ... wn": a line of n pieces.
std::string lineOf(int pieces) {
    // The space goes before every piece but the first, so lineOf(3) is "w1 w2 w3" with no stray
    // space at either end. A stray space would count as one more piece and upset the tests of the
    // length limits.
    std::string text;
    for (int i = 1; i <= pieces; ++i) {
        text += (i > 1 ? " w" : "w") + std::to_string(i);
    }
    return text;
}

}  // namespace

// Runs one panel through a table of sentences. Because the panel is reused, each round also shows
// that the score, colour, picture and texts of the round before are replaced.
TEST(WordVerdict, ScoresByPositionAndNamesTheVerdict) {
    struct Case {
        const char* correct;
        const char* built;
        int score;
        const char* verdict;
        std::uint32_t color;
    };
    const std::string ten = lineOf(10);
    // The score is the whole part of 100 times the matching places over the words of the correct
    // sentence: 2 of 3 gives 66, 8 of 9 gives 88. The rows sit around the verdict borders: 50 is
    // bad, 66 noBad, 70 and 88 good, 90 veryGood. Zero has two outcomes: veryBad when nothing was
    // built, bad when words were placed but none matches. The built texts end in a space because
    // the step adds one after each chosen word.
    const std::vector<Case> cases{
        {"Hello, my friend.", "Hello, my friend. ", 100, "veryGood", 0x00CC33},
        {"Hello, my friend.", "", 0, "veryBad", 0xFF0000},
        {"I like tea", "I like ", 66, "noBad", 0x3399FF},
        {"w1 w2 w3 w4 w5 w6 w7 w8 w9 w10", "w1 w2 w3 w4 w5 x x x x x ", 50, "bad", 0xFF9933},
        {"w1 w2 w3 w4 w5 w6 w7 w8 w9 w10", "w1 w2 w3 w4 w5 w6 w7 x x x ", 70, "good", 0x006699},
        {"w1 w2 w3 w4 w5 w6 w7 w8 w9 w10", "w1 w2 w3 w4 w5 w6 w7 w8 w9 x ", 90, "veryGood",
         0x00CC33},
        {"w1 w2 w3 w4 w5 w6 w7 w8 w9", "w1 w2 w3 w4 w5 w6 w7 w8 x ", 88, "good", 0x006699},
        // Position by position: one word missing at the front matches nothing.
        {"I am here now", "am here now ", 0, "bad", 0xFF9933},
        // Words past the end of the sentence are not counted against it.
        {"I am here", "I am here now ", 100, "veryGood", 0x00CC33},
        // Case and punctuation count.
        {"Hello, my friend.", "hello, my friend ", 33, "bad", 0xFF9933},
        // Empty pieces (two spaces, a leading or trailing space) give no tile and hold no place.
        {"a  b c", "a b c ", 100, "veryGood", 0x00CC33},
        {" Good night everyone.", "Good night everyone. ", 100, "veryGood", 0x00CC33},
        {"I  am here", "I am here ", 100, "veryGood", 0x00CC33},
        {"Good  night everyone. ", "Good night ", 66, "noBad", 0x3399FF},
    };
    WordEstimateGroup panel;
    // Before the first comparison the panel holds no verdict colour.
    EXPECT_EQ(panel.backColor(), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.correct) + " / " + c.built);
        panel.startContrast(c.correct, c.built, "你好，我的朋友。");
        EXPECT_EQ(panel.score(), c.score);
        EXPECT_EQ(panel.verdict(), c.verdict);
        EXPECT_EQ(panel.backColor(), c.color);
        EXPECT_EQ(panel.backRect->fillColor(), c.color);
        // The verdict word is also the name of the picture file, so renaming a verdict means
        // renaming its asset.
        EXPECT_EQ(panel.statePicture->source(),
                  std::string("Asset/ListWordAsset/") + c.verdict + ".png");
        // The right sentence and its translation share one label, split by a line break, while the
        // learner's own text is shown exactly as built, with its trailing space.
        EXPECT_EQ(panel.answer->text(), std::string(c.correct) + "\n你好，我的朋友。");
        EXPECT_EQ(panel.yourAnswer->text(), c.built);
    }
}

// Puts the panel on a real stage and taps it by coordinates, so hit testing and the panel's own
// event are checked together. The event does not bubble, so the listener has to sit on the panel
// itself.
TEST(WordVerdict, TheControlsSendReplayNextOrFinish) {
    tk::VirtualScheduler scheduler;
    tk::Stage stage(scheduler, 750, 1334);
    auto* panel = stage.add<WordEstimateGroup>();
    panel->setSize(700, 800);
    std::vector<std::string> sent;
    auto listener = panel->listen(CustomEvent::END_WORD_CHOOSE, [&](tk::Event& e) {
        EXPECT_FALSE(e.bubbles());
        sent.push_back(static_cast<CustomEvent&>(e).endWordChoose);
    });
    // Presses and releases at the middle of the node in stage coordinates, so the stage decides
    // which node is hit.
    auto tapOn = [&](const tk::Node* n) {
        const double x = n->stageX() + n->width() / 2, y = n->stageY() + n->height() / 2;
        stage.pointerDown(x, y);
        stage.pointerUp(x, y);
    };
    // The same control serves for both next and finish. setNextImg picks the picture and also the
    // word that the control sends when tapped.
    panel->setNextImg("next");
    EXPECT_EQ(panel->nextImg->source(), "Asset/ListWordAsset/wordNext.png");
    tapOn(panel->wordNext);
    tapOn(panel->wordReplay);
    // The verdict picture and the answer text are no controls: these two taps must add nothing to
    // the list compared at the end.
    tapOn(panel->statePicture);
    tapOn(panel->answer);
    panel->setNextImg("finish");
    EXPECT_EQ(panel->nextImg->source(), "Asset/ListWordAsset/wordFinish.png");
    tapOn(panel->wordNext);
    EXPECT_EQ(sent, (std::vector<std::string>{"wordNext", "wordReplay", "wordFinish"}));
}

// The step on a phone-sized stage under the lesson screen's header and tabs.
class WordStep : public StageFixture {
protected:
    // The device runs on the fixture's scheduler, so sounds, frames and delays all move on the
    // same virtual clock. The base class is built first, which makes the scheduler ready here.
    FakeDevice device{scheduler};
    ListWordView* step = nullptr;
    // The lists are kept in the fixture so that a test can change them after the start and see
    // whether the step still reads the caller's data.
    std::shared_ptr<tk::ListData> lines;
    std::shared_ptr<tk::ListData> slides;

    void SetUp() override {
        // Config is shared static state, so it is pointed at this test's own store before the view
        // is created.
        Config::reset(ConfigSettings{}, device.store);
        step = stage.add<ListWordView>();
        // 224 from the top plus a height of 1110 makes 1334, so the step fills the screen below
        // the header and tabs.
        step->move(0, 224);
        step->setSize(750, 1110);
    }
    void TearDown() override {
        // The step is cleaned while it is still on the stage, then removed and handed over for
        // deletion. Pending work is run last, while the device and scheduler that it may use still
        // exist.
        step->cleanAll();
        stage.deferDelete(stage.removeChild(step));
        scheduler.runPending();
    }

    // Per slide, the English of its lines; each line's sound lasts `lengthMs`.
    void lesson(const std::vector<std::vector<std::string>>& english, double lengthMs = 2000) {
        // Builds two lists that belong together by index: lines[s] holds the lines of slide s and
        // slides[s] its picture. Fresh lists are made on each call, so nothing from an earlier
        // lesson is left in them.
        lines = tk::Value::list().asList();
        slides = tk::Value::list().asList();
        for (std::size_t s = 0; s < english.size(); ++s) {
            auto slideLines = tk::Value::list();
            for (std::size_t l = 0; l < english[s].size(); ++l) {
                slideLines.asList()->push(
                    tk::Value::object({{"mp3", "app-storage:/words/" + std::to_string(s) + "-" +
                                                   std::to_string(l) + ".mp3"},
                                       {"eSub", english[s][l]},
                                       {"cSub", chineseOf(s, l)}}));
                // The sound is registered under its local path before the step starts, because the
                // step begins loading its first line at once. A length of 0 stands for a sound
                // that loads but reports no length.
                device.sound.setLoadable(soundFile(s, l), lengthMs);
            }
            lines->push(slideLines);
            slides->push(tk::Value::object({{"video", ""}, {"picture", pictureOf(s)}}));
        }
    }
    // Runs the pending work after the start, so the first line's sound has been asked for when
    // this returns. No frame is advanced here, so the tiles still have to be laid out with pass or
    // layOut.
    void start(const std::vector<std::vector<std::string>>& english, double lengthMs = 2000) {
        lesson(english, lengthMs);
        step->start(lines, slides);
        scheduler.runPending();
    }

    // Advances one frame, which is one step of the tile layout.
    void pass() { scheduler.advance(scheduler.frameInterval()); }
    WordChooseGroup& words() const { return *step->wordGroup; }
    // copyAc is the saved arrangement of the tiles. It is null after cleanAll and gets its content
    // when the last word is placed, so both conditions are checked.
    bool laidOut() const { return words().copyAc() && !words().copyAc()->empty(); }
    // Returns the number of frames the layout needed, or 0 if it was already complete. The limit
    // of 100 turns a layout that never ends into a wrong number instead of an endless loop.
    int layOut() {
        int passes = 0;
        while (!laidOut() && passes < 100) {
            pass();
            ++passes;
        }
        return passes;
    }
    // Collects the tiles row by row in their order within each row, which is the order the
    // shuffled words were placed in.
    std::vector<Render2*> tiles() const {
        std::vector<Render2*> out;
        for (std::size_t r = 0; r < words().rowCount(); ++r) {
            for (std::size_t t = 0; t < words().rowAt(r)->tileCount(); ++t) {
                out.push_back(words().rowAt(r)->tileAt(t));
            }
        }
        return out;
    }
    // Keeps the words grouped by row, so comparing two arrangements also notices a word that moved
    // to another row.
    Rows arrangement() const {
        Rows rows;
        for (std::size_t r = 0; r < words().rowCount(); ++r) {
            rows.emplace_back();
            for (std::size_t t = 0; t < words().rowAt(r)->tileCount(); ++t) {
                rows.back().push_back(words().rowAt(r)->tileAt(t)->word());
            }
        }
        return rows;
    }
    // The `nth` tile still to be chosen that shows `word`.
    Render2* tileWith(const std::string& word, int nth = 0) const {
        // The order of the conditions matters: nth is counted down only for an enabled tile with
        // the right word. With "the" and nth 1, the first match sees 1 and lowers it to 0, and the
        // second is returned. Chosen tiles are disabled and not counted, so the numbering shifts
        // after a choice.
        for (Render2* t : tiles()) {
            if (t->word() == word && t->enabled() && nth-- == 0) {
                return t;
            }
        }
        return nullptr;
    }
    // Looks each tile up just before tapping it, so a word that occurs twice finds the second tile
    // once the first is used. A failed assertion here leaves only this helper; the calling test
    // goes on.
    void choose(const std::vector<std::string>& sentence) {
        for (const std::string& word : sentence) {
            Render2* t = tileWith(word);
            ASSERT_NE(t, nullptr) << word;
            tap(t);
        }
    }
    void confirm() { tap(step->confirm); }
    bool verdictShown() const { return step->estimateGroup->visibleOnStage(); }
    bool wordAreaShown() const { return step->wordChooseGroup->visibleOnStage(); }
    std::vector<std::string> played() const { return device.sound.played(); }
    double progress() const { return step->progressGroup->progress(); }
};

TEST_F(WordStep, OffersLinesOfThreeToNineteenPiecesAndSkipsEmptiedSlides) {
    const std::vector<std::vector<std::string>> english{
        {lineOf(2), lineOf(20)},             // nothing left: skipped with its picture
        {lineOf(3), lineOf(19), lineOf(2)},  // two lines kept
        {"Hi  there"},                       // two words but three pieces: kept
        {"", lineOf(25)},
    };
    start(english);
    // allLength counts slides and not lines: two slides are left although they hold three lines.
    EXPECT_EQ(step->allLength(), 2u);
    ASSERT_TRUE(step->msArray());
    ASSERT_EQ(step->msArray()->size(), 2u);
    ASSERT_EQ(step->pictureArray()->size(), 2u);
    EXPECT_EQ(step->msArray()->at(0).asList()->size(), 2u);
    EXPECT_EQ(step->msArray()->at(0).at(0).get("eSub").text(), lineOf(3));
    EXPECT_EQ(step->msArray()->at(0).at(1).get("eSub").text(), lineOf(19));
    EXPECT_EQ(step->msArray()->at(1).at(0).get("eSub").text(), "Hi  there");
    // The pictures are filtered together with the lines, so index 0 of both lists is now the
    // lesson's slide 1. If only one list were cut, the pictures would belong to the wrong
    // sentences.
    EXPECT_EQ(step->pictureArray()->at(0).get("picture").text(), pictureOf(1));
    EXPECT_EQ(step->pictureArray()->at(1).get("picture").text(), pictureOf(2));

    // The first kept line is prepared and played; the step's copy is its own.
    EXPECT_EQ(step->progressNum(), 0u);
    EXPECT_EQ(step->pictureGroup->source(), pictureOf(1));
    EXPECT_EQ(step->correctAnswer(), lineOf(3));
    EXPECT_EQ(step->localAnswer(), chineseOf(1, 0));
    EXPECT_EQ(played(), (std::vector<std::string>{soundFile(1, 0)}));
    // The caller's lists keep their four slides, and the first slide its two unusable lines,
    // because the filter works on a copy.
    EXPECT_EQ(lines->size(), 4u);
    EXPECT_EQ(lines->at(0).asList()->size(), 2u);
    EXPECT_EQ(slides->size(), 4u);
    EXPECT_NE(step->msArray(), lines);
    EXPECT_FALSE(step->noLineNote->visibleOnStage());

    // The empty piece of "Hi  there" gives no tile.
    for (int line = 0; line < 2; ++line) {
        // Two rounds of confirm and next lead past both lines of the first kept slide to "Hi
        // there". Confirming without choosing a word is allowed and still offers the next line.
        layOut();
        confirm();
        tap(step->estimateGroup->wordNext);
    }
    EXPECT_EQ(step->correctAnswer(), "Hi  there");
    auto words = step->wordArray();
    // The words come shuffled, so they are sorted before being compared.
    std::sort(words.begin(), words.end());
    EXPECT_EQ(words, (std::vector<std::string>{"Hi", "there"}));
}

TEST_F(WordStep, ALessonWithoutAUsableLineSaysSoAndItsControlsRest) {
    // One piece, twenty pieces and two pieces all lie outside the range of 3 to 19, so both slides
    // are dropped.
    start({{"Hi.", lineOf(20)}, {"OK then"}});
    EXPECT_EQ(step->allLength(), 0u);
    EXPECT_TRUE(step->noLineNote->visibleOnStage());
    EXPECT_EQ(step->noLineNote->text(), "本课没有可练习的句子");
    EXPECT_EQ(step->pictureGroup->source(), "");
    EXPECT_EQ(words().rowCount(), 0u);
    // A braced list in a range loop needs a single element type, so the first control is cast to
    // the node pointer type of the other two.
    for (tk::Node* control :
         {static_cast<tk::Node*>(step->controlImg), step->reset, step->confirm}) {
        tap(control);
    }
    // A direct call to fristCome and three seconds of waiting must not bring up a sound, tiles or
    // a verdict either.
    step->fristCome();
    scheduler.advance(3000);
    EXPECT_TRUE(device.sound.log().empty());
    EXPECT_FALSE(verdictShown());
    EXPECT_TRUE(wordAreaShown());
    EXPECT_EQ(words().rowCount(), 0u);
    EXPECT_EQ(step->estimateSub(), "");
}

TEST_F(WordStep, EveryOrderOfTheWordsMayComeOutOfTheShuffleTheirOwnIncluded) {
    // Numbers of a small generator, so that the shuffle sees varied draws.
    std::vector<double> numbers;
    // A linear congruential generator with a fixed seed, so every run draws the same numbers.
    // Unsigned overflow wraps by definition in C++. Sixteen middle bits divided by 65536 give
    // values from 0 up to but not including 1.
    unsigned x = 12345;
    for (int i = 0; i < 997; ++i) {
        x = x * 1103515245u + 12345u;
        numbers.push_back(static_cast<double>((x >> 8) & 0xFFFF) / 65536.0);
    }
    device.random.setSequence(numbers);
    const std::vector<std::string> words{"I", "am", "here"};
    std::set<std::vector<std::string>> seen;
    for (int i = 0; i < 300; ++i) {
        std::vector<std::string> shuffled = words;
        ListWordView::shuffle(shuffled, device.random);
        std::vector<std::string> sorted = shuffled;
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::string> expected = words;
        std::sort(expected.begin(), expected.end());
        // Equal sorted lists show that the shuffle only reorders: no word is lost, doubled or
        // changed.
        ASSERT_EQ(sorted, expected);
        seen.insert(shuffled);
    }
    // Three different words have 3 * 2 * 1 = 6 orders, and all must appear in the 300 shuffles.
    // The next check names the unshuffled order, which a shuffle that always moves every word
    // would never give.
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_TRUE(seen.count(words));
    EXPECT_GT(device.random.draws(), 0u);

    // A source stuck on one number still gives an order, and always the same one.
    FakeRandom stuck({0.5});
    std::vector<std::string> many, again;
    for (int i = 0; i < 19; ++i) {
        many.push_back("w" + std::to_string(i));
    }
    again = many;
    ListWordView::shuffle(many, stuck);
    ListWordView::shuffle(again, stuck);
    EXPECT_EQ(many, again);

    // The step's tiles come in its shuffled order, row by row.
    start({{"I am here now"}});
    layOut();
    std::vector<std::string> shown;
    for (Render2* t : tiles()) {
        shown.push_back(t->word());
    }
    // wordArray is the shuffled list itself, so other tests use its indexes to pick words that are
    // sure to have a tile.
    EXPECT_EQ(shown, step->wordArray());
}

TEST_F(WordStep, RebuildingTheSentenceScoresAHundred) {
    start({{"Hello, my friend."}});
    // One layout pass per word.
    EXPECT_EQ(layOut(), 3);
    std::vector<std::string> words;
    // Tiles start out enabled and in the unchosen colours. The used tile further down is checked
    // against the second pair of colours.
    for (Render2* t : tiles()) {
        words.push_back(t->word());
        EXPECT_EQ(t->backRectColor(), 0xFFF799u);
        EXPECT_EQ(t->textColor(), 0x1F96D8u);
        EXPECT_TRUE(t->enabled());
    }
    std::sort(words.begin(), words.end());
    EXPECT_EQ(words, (std::vector<std::string>{"Hello,", "friend.", "my"}));

    // Each choice adds the word and one space, so the sentence reads "Hello, my " after two. The
    // label and the text that is later judged have to stay the same.
    choose({"Hello,", "my"});
    EXPECT_EQ(step->wordLabel->text(), "Hello, my ");
    EXPECT_EQ(step->estimateSub(), "Hello, my ");
    Render2* used = nullptr;
    // Searches all tiles by word, because tileWith passes over disabled tiles and would not find
    // the used one.
    for (Render2* t : tiles()) {
        if (t->word() == "my") {
            used = t;
        }
    }
    ASSERT_NE(used, nullptr);
    EXPECT_EQ(used->backRectColor(), 0xE2EAECu);
    EXPECT_EQ(used->textColor(), 0xCCCCCCu);
    EXPECT_EQ(used->label->color(), 0xCCCCCCu);
    EXPECT_FALSE(used->enabled());
    // A used tile cannot be chosen again.
    tap(used);
    EXPECT_EQ(step->estimateSub(), "Hello, my ");

    choose({"friend."});
    confirm();
    EXPECT_TRUE(verdictShown());
    EXPECT_FALSE(wordAreaShown());
    EXPECT_EQ(step->estimateGroup->verdict(), "veryGood");
    EXPECT_EQ(step->estimateGroup->backColor(), 0x00CC33u);
    EXPECT_EQ(step->estimateGroup->answer->text(), "Hello, my friend.\n" + chineseOf(0, 0));
    EXPECT_EQ(step->estimateGroup->yourAnswer->text(), "Hello, my friend. ");
    // The only line is the last: the finish picture.
    EXPECT_EQ(step->estimateGroup->nextImg->source(), "Asset/ListWordAsset/wordFinish.png");
    // Confirming also ends the work on the line's sound, so nothing keeps playing behind the
    // verdict.
    EXPECT_FALSE(step->soundBusy());
}

TEST_F(WordStep, ASubtitleWithStraySpacesRebuiltFromItsTilesScoresAHundred) {
    // The spaces count when lines are filtered but not when they are judged. "See you. " has two
    // words, yet its trailing space makes a third, empty piece, which is enough to be offered. It
    // gives two tiles, and both in order score 100.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {" Good night everyone.", {"Good", "night", "everyone."}},
        {"I  am here", {"I", "am", "here"}},
        {"See you. ", {"See", "you."}},
    };
    for (const auto& [english, inOrder] : cases) {
        SCOPED_TRACE(english);
        // A step that has been started keeps its lists, so each new sentence needs cleanAll first.
        // In the first round this runs on a step that was never started.
        step->cleanAll();
        start({{english}});
        layOut();
        ASSERT_EQ(tiles().size(), inOrder.size());
        choose(inOrder);
        confirm();
        EXPECT_EQ(step->estimateGroup->score(), 100);
        EXPECT_EQ(step->estimateGroup->verdict(), "veryGood");
    }
}

TEST_F(WordStep, ARepeatedWordGivesTwoTilesEitherChosenFirst) {
    start({{"the cat saw the dog"}});
    layOut();
    // Takes the later of the two equal tiles first, to show that the sentence is judged by its
    // text and not by which tile gave the word.
    Render2* second = tileWith("the", 1);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(tileWith("the", 0), second);
    tap(second);
    EXPECT_FALSE(second->enabled());
    ASSERT_NE(tileWith("the"), nullptr);
    EXPECT_TRUE(tileWith("the")->enabled());
    // The second tile is now disabled, so "the" in this list finds the first one, and the two
    // tiles have changed places in the sentence.
    choose({"cat", "saw", "the", "dog"});
    EXPECT_EQ(step->estimateSub(), "the cat saw the dog ");
    confirm();
    EXPECT_EQ(step->estimateGroup->verdict(), "veryGood");
}

TEST_F(WordStep, APressOnOneTileAndAReleaseOnAnotherChoosesNeither) {
    start({{"one two three"}});
    layOut();
    Render2* a = tileWith("one");
    Render2* b = tileWith("two");
    auto [ax, ay] = centre(a);
    auto [bx, by] = centre(b);
    // A choice needs press and release on the same tile. The two gestures cross in both
    // directions, so neither the tile pressed nor the tile released on may react.
    stage.pointerDown(ax, ay);
    stage.pointerUp(bx, by);
    // Lifted elsewhere, the first press marks nothing any more.
    stage.pointerDown(bx, by);
    stage.pointerUp(ax, ay);
    EXPECT_TRUE(a->enabled());
    EXPECT_TRUE(b->enabled());
    EXPECT_EQ(step->estimateSub(), "");
    // A complete tap afterwards adds the word exactly once, so the broken gestures left no
    // half-made choice behind.
    tap(b);
    EXPECT_EQ(step->estimateSub(), "two ");
}

TEST_F(WordStep, ReplayShowsTheSameTilesUnchosenAndPlaysTheLineAgain) {
    // With a second line on the slide the first line is not the last, so the verdict offers next
    // and not finish.
    start({{"we all like green tea", "see you"}, {"good night to you"}});
    // The layout must be complete before the confirm: only then is there a saved arrangement that
    // replay can put back.
    layOut();
    const Rows rows = arrangement();
    choose({step->wordArray()[1], step->wordArray()[0]});
    confirm();
    ASSERT_TRUE(verdictShown());
    EXPECT_EQ(step->estimateGroup->nextImg->source(), "Asset/ListWordAsset/wordNext.png");
    // The log is emptied so that the sound found later can only come from the replay.
    device.sound.clearLog();

    tap(step->estimateGroup->wordReplay);
    EXPECT_FALSE(verdictShown());
    EXPECT_TRUE(wordAreaShown());
    EXPECT_TRUE(Config::isReplay);
    // The saved arrangement, at once and unchosen.
    EXPECT_TRUE(words().wordList->visibleOnStage());
    EXPECT_EQ(arrangement(), rows);
    for (Render2* t : tiles()) {
        EXPECT_TRUE(t->enabled());
        EXPECT_EQ(t->backRectColor(), Render2::kBackColor);
    }
    EXPECT_EQ(step->estimateSub(), "");
    EXPECT_EQ(step->wordLabel->text(), "");
    EXPECT_FALSE(step->isStop());
    // The control's picture tells the state and not the action: play.png goes with a running line
    // and stop.png with a stopped one.
    EXPECT_EQ(step->controlImg->source(), "Asset/ListWordAsset/play.png");
    scheduler.runPending();
    EXPECT_EQ(played(), (std::vector<std::string>{soundFile(0, 0)}));
    EXPECT_EQ(step->playDialogueNum(), 0u);
    // Ten more frames show that no second layout is started that would double or move the restored
    // tiles.
    for (int i = 0; i < 10; ++i) {
        pass();
    }
    EXPECT_EQ(arrangement(), rows);
}

TEST_F(WordStep, ResetClearsTheSentenceAndFreesTheTilesWithoutStoppingTheLine) {
    start({{"we all like green tea"}});
    layOut();
    const Rows rows = arrangement();
    // The line lasts 2000 ms, so after 500 ms it is in the middle of playing when reset is tapped.
    scheduler.advance(500);
    ASSERT_EQ(device.sound.playing().size(), 1u);
    choose({step->wordArray()[2], step->wordArray()[4]});
    tap(step->reset);
    EXPECT_EQ(step->estimateSub(), "");
    EXPECT_EQ(step->wordLabel->text(), "");
    EXPECT_EQ(arrangement(), rows);
    for (Render2* t : tiles()) {
        EXPECT_TRUE(t->enabled());
        EXPECT_FALSE(t->chosen());
    }
    EXPECT_EQ(device.sound.playing().size(), 1u);
    // One sound still playing would also be true after a stop and a new start. The count of stops
    // rules that out.
    EXPECT_EQ(device.sound.count(Kind::Stop), 0);
}

TEST_F(WordStep, ResetWhileTheTilesAreLaidOutStartsTheLayoutOver) {
    // Five words need five passes, so after two the layout is incomplete. A reset then has to drop
    // what was placed: the count after it is 5 and not the remaining 3.
    start({{"we all like green tea"}});
    pass();
    pass();
    ASSERT_FALSE(laidOut());
    tap(step->reset);
    EXPECT_EQ(layOut(), 5);
    std::vector<std::string> shown;
    for (Render2* t : tiles()) {
        shown.push_back(t->word());
    }
    // Comparing the full list shows that the words placed before the reset do not appear twice.
    EXPECT_EQ(shown, step->wordArray());
}

TEST_F(WordStep, ConfirmDuringTheLayoutThenReplayLaysTheWordsOutAgain) {
    start({{"we all like green tea", "see you later"}});
    pass();
    ASSERT_FALSE(laidOut());
    confirm();
    // Nothing could be chosen yet, so the built sentence is empty and the verdict is the one for
    // an empty answer.
    EXPECT_EQ(step->estimateGroup->verdict(), "veryBad");
    EXPECT_FALSE(words().wordList->visible());
    // The abandoned layout does not go on behind the verdict.
    for (int i = 0; i < 10; ++i) {
        pass();
    }
    EXPECT_EQ(words().rowCount(), 0u);

    tap(step->estimateGroup->wordReplay);
    // No finished arrangement was saved, so replay cannot restore one and the flag stays false.
    // The same words go through a new layout instead: one pass here and four below make five, one
    // per word.
    EXPECT_FALSE(Config::isReplay);
    // Hidden while it runs, shown once every word is placed.
    pass();
    EXPECT_FALSE(words().wordList->visible());
    EXPECT_EQ(layOut(), 4);
    EXPECT_TRUE(words().wordList->visibleOnStage());
    EXPECT_EQ(tiles().size(), 5u);
}

TEST_F(WordStep, NextGoesLineByLineAndAcrossSlidesToTheFinish) {
    start({{"one two three", "four five six"}, {"seven eight nine"}});
    EXPECT_EQ(step->pictureGroup->source(), pictureOf(0));
    struct Expect {
        unsigned slide, line;
        const char* english;
        const char* nextPicture;
    };
    // Each entry names the position expected before the confirm and the picture the verdict then
    // offers. The line index falls back to 0 when the slide changes, and only the last line of the
    // last slide offers finish.
    const std::vector<Expect> path{
        {0, 0, "one two three", "wordNext"},
        {0, 1, "four five six", "wordNext"},
        {1, 0, "seven eight nine", "wordFinish"},
    };
    // Declared outside the loop, because the arrangement of the last line is compared again after
    // finish.
    Rows rows;
    for (const Expect& e : path) {
        SCOPED_TRACE(e.english);
        EXPECT_EQ(step->progressNum(), e.slide);
        EXPECT_EQ(step->playDialogueNum(), e.line);
        EXPECT_EQ(step->correctAnswer(), e.english);
        EXPECT_EQ(step->pictureGroup->source(), pictureOf(e.slide));
        // The new line's sound starts as pending work, so it has to run before the log is read.
        scheduler.runPending();
        EXPECT_EQ(played().back(), soundFile(e.slide, e.line));
        layOut();
        rows = arrangement();
        choose({step->wordArray()[0]});
        confirm();
        EXPECT_EQ(step->estimateGroup->nextImg->source(),
                  std::string("Asset/ListWordAsset/") + e.nextPicture + ".png");
        // On the last line the loop stops with the verdict still shown, which leaves finish to be
        // tapped below.
        if (std::string(e.nextPicture) == "wordNext") {
            tap(step->estimateGroup->wordNext);
            EXPECT_FALSE(Config::isReplay);
        }
    }

    // Finish: the last line again, stopped, its tiles unchosen in the same arrangement.
    const std::size_t plays = played().size();
    tap(step->estimateGroup->wordNext);
    EXPECT_FALSE(verdictShown());
    EXPECT_TRUE(wordAreaShown());
    EXPECT_EQ(step->progressNum(), 1u);
    EXPECT_EQ(step->playDialogueNum(), 0u);
    EXPECT_TRUE(step->isStop());
    EXPECT_EQ(step->controlImg->source(), "Asset/ListWordAsset/stop.png");
    EXPECT_TRUE(Config::isReplay);
    EXPECT_EQ(arrangement(), rows);
    for (Render2* t : tiles()) {
        EXPECT_TRUE(t->enabled());
    }
    scheduler.advance(3000);
    EXPECT_EQ(played().size(), plays);
}

TEST_F(WordStep, TheLinesSoundDrivesTheProgressBarAndThePlayControl) {
    start({{"one two three"}}, 2000);
    EXPECT_FALSE(step->isStop());
    EXPECT_EQ(step->controlImg->source(), "Asset/ListWordAsset/play.png");
    scheduler.advance(1000);
    // 1000 of 2000 ms is half the bar. The tolerance of 0.02 allows for 40 ms between the sound's
    // position and the last update of the bar.
    EXPECT_NEAR(progress(), 0.5, 0.02);
    // This goes to 2100 ms, just past the end, where the bar stays full and the step counts as
    // stopped.
    scheduler.advance(1100);
    EXPECT_DOUBLE_EQ(progress(), 1);
    EXPECT_TRUE(step->isStop());
    EXPECT_EQ(step->controlImg->source(), "Asset/ListWordAsset/stop.png");

    // Tapped when stopped: from the beginning; tapped while playing: stopped.
    tap(step->controlImg);
    EXPECT_FALSE(step->isStop());
    EXPECT_EQ(step->controlImg->source(), "Asset/ListWordAsset/play.png");
    scheduler.advance(500);
    ASSERT_EQ(device.sound.playing().size(), 1u);
    EXPECT_EQ(device.sound.log().back().kind, Kind::Play);
    // Position 0 shows that the tap starts the line from its beginning and not from where it last
    // was.
    EXPECT_EQ(device.sound.log().back().positionMs, 0);
    tap(step->controlImg);
    EXPECT_TRUE(step->isStop());
    EXPECT_TRUE(device.sound.playing().empty());
    EXPECT_FALSE(step->soundBusy());
}

TEST_F(WordStep, ASoundWithoutLengthLeavesTheBarEmptyUntilItEnds) {
    // The fake must not end the sound by itself, since a length of 0 would otherwise leave no time
    // in which to look at the bar.
    device.sound.setAutoFinish(false);
    start({{"one two three"}}, 0);
    scheduler.advance(500);
    ASSERT_EQ(device.sound.playing().size(), 1u);
    // Without a length there is no fraction to show, so the bar stays at 0 and jumps to 1 when the
    // end is reported.
    EXPECT_EQ(progress(), 0);
    EXPECT_FALSE(step->isStop());
    device.sound.finishAll();
    EXPECT_DOUBLE_EQ(progress(), 1);
    EXPECT_TRUE(step->isStop());
}

TEST_F(WordStep, ALineThatCannotLoadIsSilentAndATapTriesAgain) {
    // Lesson and start are called separately here: lesson marks every sound as loadable, so the
    // failure has to be set after it and before the step loads the line.
    lesson({{"one two three"}});
    device.sound.setUnloadable(soundFile(0, 0));
    step->start(lines, slides);
    scheduler.advance(500);
    EXPECT_TRUE(device.sound.playing().empty());
    // A failed load leaves the step in its playing state. That is why two taps follow: the first
    // stops it and the second loads and plays the line again.
    EXPECT_FALSE(step->isStop());
    device.sound.setLoadable(soundFile(0, 0), 1000);
    tap(step->controlImg);
    tap(step->controlImg);
    scheduler.advance(100);
    EXPECT_EQ(device.sound.playing().size(), 1u);
}

TEST_F(WordStep, CleanAllWithTheVerdictShownStartsAgainOnTheWordArea) {
    start({{"one two three", "four five six"}});
    layOut();
    confirm();
    ASSERT_TRUE(verdictShown());
    step->cleanAll();
    EXPECT_FALSE(verdictShown());
    EXPECT_TRUE(wordAreaShown());
    // cleanAll drops the step's own lists as well as the tiles, which is what lets the next start
    // take in new ones.
    EXPECT_EQ(step->msArray(), nullptr);
    EXPECT_EQ(step->pictureArray(), nullptr);
    EXPECT_EQ(words().copyAc(), nullptr);
    EXPECT_EQ(words().rowCount(), 0u);
    EXPECT_EQ(step->pictureGroup->source(), "");
    EXPECT_FALSE(step->soundBusy());
    EXPECT_FALSE(Config::isReplay);

    // Started again, the first line comes up on the word area and its verdict offers the next.
    lines->at(0).asList()->removeAt(1);
    step->start(lines, slides);
    EXPECT_EQ(step->allLength(), 1u);
    EXPECT_TRUE(wordAreaShown());
    EXPECT_EQ(step->correctAnswer(), "one two three");
    EXPECT_EQ(layOut(), 3);
    confirm();
    EXPECT_EQ(step->estimateGroup->nextImg->source(), "Asset/ListWordAsset/wordFinish.png");
}

TEST_F(WordStep, StartedAgainBeforeCleanAllItKeepsItsOwnCopy) {
    start({{"one two three"}});
    // The added line has three pieces and would pass the filter if it were read. The size of 1
    // shows that a start without cleanAll keeps the lists the step already has.
    lines->at(0).asList()->push(tk::Value::object({{"eSub", "four five six"}}));
    step->start(lines, slides);
    EXPECT_EQ(step->msArray()->at(0).asList()->size(), 1u);
}
