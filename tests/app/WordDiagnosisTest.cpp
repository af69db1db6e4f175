// Which tiles stood out of place in a built sentence, and how the verdict panel shows them.
#include "app/review/WordDiagnosis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/review/MarkedSentence.h"
#include "support/FakeDevice.h"
#include "toolkit/Label.h"
#include "toolkit/Rect.h"

namespace {

// "[w]" for a word out of place, "_" for a missing word.
std::string shown(const WordDiagnosis& d) {
    std::string out;
    for (const WordDiagnosis::Piece& p : d.pieces()) {
        out += out.empty() ? "" : " ";
        out += p.gap() ? "_" : p.marked ? "[" + p.word + "]" : p.word;
    }
    return out;
}

}  // namespace

TEST(WordDiagnosis, MarksTheWordsOutsideTheLongestRunInOrder) {
    struct Case {
        const char* what;
        const char* correct;
        const char* built;
        const char* shown;
        const char* summary;
    };
    const std::vector<Case> cases{
        {"in order", "I like green tea", "I like green tea ", "I like green tea", "单词位置都对"},
        {"one word moved to the front", "we can go home now", "now we can go home ",
         "[now] we can go home", "1 个单词位置不对"},
        // A tie between the two: the one built first stays.
        {"two swapped", "she reads a good book", "she a reads good book ",
         "she a [reads] good book", "1 个单词位置不对"},
        {"reversed", "one two three four", "four three two one ", "four [three] [two] [one]",
         "3 个单词位置不对"},
        // Positions 5,1,6,2,3,4: the run 1,2,3,4 stays, not the 5,6 a greedy walk takes first.
        {"the longer run, not the first", "a b c d e f", "e a f b c d ", "[e] a [f] b c d",
         "2 个单词位置不对"},
        {"missing words", "I am here now", "am here ", "_ am here _", "缺少 2 个单词"},
        // A tie of two runs of one word: the one built first stays.
        {"missing and out of place", "I am here now", "here I ", "_ here _ [I]",
         "1 个单词位置不对，缺少 2 个单词"},
        {"nothing chosen", "Hello, my friend.", "", "_ _ _", "缺少 3 个单词"},
        // Either "the" may stand for either place: the one next to "cat" is the one in its run.
        {"repeated word put first", "the cat saw the dog", "the the cat saw dog ",
         "[the] the cat saw dog", "1 个单词位置不对"},
        {"repeated word in order", "the cat saw the dog", "the cat saw the dog ",
         "the cat saw the dog", "单词位置都对"},
        {"one word", "Hello.", "Hello. ", "Hello.", "单词位置都对"},
        {"case and punctuation count", "Hello, my friend.", "my friend. hello, ",
         "_ my friend. [hello,]", "1 个单词位置不对，缺少 1 个单词"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WordDiagnosis d = WordDiagnosis::of(c.correct, c.built);
        EXPECT_EQ(shown(d), c.shown);
        EXPECT_EQ(d.summary(), c.summary);
    }
}

TEST(WordDiagnosis, TheSentenceShowsMarksInItsColourUnderlinedAndGapsAsBoxes) {
    FakeDevice device;
    MarkedSentence sentence;
    sentence.setSize(600, 200);
    sentence.setPieces(WordDiagnosis::of("I am here now", "now am here ").pieces());
    ASSERT_EQ(sentence.words().size(), 3u);
    EXPECT_EQ(sentence.words()[0]->text(), "now");
    EXPECT_EQ(sentence.words()[0]->color(), MarkedSentence::kMarkColor);
    EXPECT_EQ(sentence.words()[1]->color(), MarkedSentence::kWordColor);
    ASSERT_EQ(sentence.underlines().size(), 1u);
    // Under the marked word, as wide as it.
    EXPECT_DOUBLE_EQ(sentence.underlines()[0]->x(), sentence.words()[0]->x());
    EXPECT_GT(sentence.underlines()[0]->y(), sentence.words()[0]->y());
    ASSERT_EQ(sentence.gaps().size(), 1u);
    // No kept word stands before "I" in the answer: its gap comes first.
    EXPECT_LT(sentence.gaps()[0]->x(), sentence.words()[0]->x());
}
