/*
 * Pins down the rules that turn a learner's recording into feedback, using plain values with no
 * recognizer running. One test splits a line of text into the words shown and the spoken words
 * behind them. Two more turn recognizer scores into word verdicts, then into a sentence score with
 * a note about the recording. The last two put a pitch track on a scale relative to the voice and
 * stretch it onto the speaker's timing. The helpers word and voice build the recognizer results
 * those tests start from.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/speech/PitchContour.h"
#include "app/speech/SpeechScore.h"
#include "app/speech/SpeechText.h"

namespace {

using Verdict = SpeechScore::Verdict;

// Goodness is the gap between score and loopScore, with loopScore held at -20: a goodness of -1
// gives a score of -21. Zero means the word fitted as well as the free loop did.
device::SpeechWord word(double goodness, bool found = true, bool known = true, double startMs = 0,
                        double endMs = 0) {
    device::SpeechWord w;
    w.known = known;
    w.found = found;
    w.score = -20 + goodness;
    w.loopScore = -20;
    w.startMs = startMs;
    w.endMs = endMs;
    return w;
}

// A loud recording whose every step lies inside the words given.
device::VoiceAnalysis voice(std::vector<device::SpeechWord> words) {
    device::VoiceAnalysis v;
    v.ok = true;
    // Found words are laid end to end at 300 ms each, replacing the times they came with: two give
    // 0-300 and 300-600. Unfound words keep their times and add no length.
    double ms = 0;
    for (device::SpeechWord& w : words) {
        if (w.found) {
            w.startMs = ms;
            w.endMs = ms += 300;
        }
    }
    // The floor of 300 ms gives the level track a length even when no word was found, as in
    // voice({}).
    v.lengthMs = std::max(ms, 300.0);
    v.level.assign(static_cast<std::size_t>(v.lengthMs / v.stepMs), 0.2f);
    v.words = std::move(words);
    return v;
}

}  // namespace

TEST(SpeechTextTest, SplitsALineIntoShownWordsAndTheWordsTheRecognizerIsAskedFor) {
    using Keys = std::vector<std::string>;
    struct Case {
        std::string line;
        std::vector<std::string> shown;
        std::vector<Keys> keys;
    };
    // One shown word may stand for several spoken ones or for none: "2:15," asks for two, while
    // "32A.", "12,30" and "25:00" stay on show with no keys. A comma is read as a thousands mark
    // in "1,200" but not in "12,30". A hyphen starts a new shown word, and a curly apostrophe
    // becomes a straight one in the key.
    const std::vector<Case> cases = {
        {"Hi, could I get a large latte, please?",
         {"Hi,", "could", "I", "get", "a", "large", "latte,", "please?"},
         {{"hi"}, {"could"}, {"i"}, {"get"}, {"a"}, {"large"}, {"latte"}, {"please"}}},
        {"That's 6 pounds 50 altogether.",
         {"That's", "6", "pounds", "50", "altogether."},
         {{"that's"}, {"six"}, {"pounds"}, {"fifty"}, {"altogether"}}},
        {"I don\xE2\x80\x99t know\xE2\x80\x94maybe.",
         {"I", "don\xE2\x80\x99t", "know\xE2\x80\x94", "maybe."},
         {{"i"}, {"don't"}, {"know"}, {"maybe"}}},
        {"A check-up at 2:15, OK?",
         {"A", "check-", "up", "at", "2:15,", "OK?"},
         {{"a"}, {"check"}, {"up"}, {"at"}, {"two", "fifteen"}, {"ok"}}},
        {"It's 1,200, or 8:05 at 9:00; room 512, 32A.",
         {"It's", "1,200,", "or", "8:05", "at", "9:00;", "room", "512,", "32A."},
         {{"it's"},
          {"one", "thousand", "two", "hundred"},
          {"or"},
          {"eight", "oh", "five"},
          {"at"},
          {"nine", "o'clock"},
          {"room"},
          {"five", "hundred", "twelve"},
          {}}},
        {"0 or 10000 or 12,30 or 25:00",
         {"0", "or", "10000", "or", "12,30", "or", "25:00"},
         {{"zero"}, {"or"}, {"ten", "thousand"}, {"or"}, {}, {"or"}, {}}},
        {"Hello!", {"Hello!"}, {{"hello"}}},
        {"  ...  ", {"..."}, {{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<SpeechText::Word> words = SpeechText::split(c.line);
        // The loop below indexes the expected lists by position, so a different word count has to
        // end the test here. Within a case, shown and keys must have the same length.
        ASSERT_EQ(words.size(), c.shown.size());
        Keys all;
        for (std::size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(words[i].shown, c.shown[i]);
            EXPECT_EQ(words[i].keys, c.keys[i]) << c.shown[i];
            // The flat list joins the keys in line order, and a word without keys leaves no gap in
            // it.
            all.insert(all.end(), c.keys[i].begin(), c.keys[i].end());
        }
        EXPECT_EQ(SpeechText::keys(words), all);
    }
}

TEST(SpeechScoreTest, AWordIsJudgedByHowNearItsSoundsCameToTheFreePhoneLoop) {
    struct Case {
        device::SpeechWord word;
        Verdict verdict;
        double points;
    };
    // Both limits belong to the better verdict: exactly kGood is still Good, and 0.01 less is
    // Unclear. Points step down at the limits, from 100 to about 90 below kGood and from 30 to 0
    // below kUnclear. An unfound word is NotHeard even with goodness 0, and an unknown one is
    // Plain.
    const std::vector<Case> cases = {
        {word(0), Verdict::Good, 100},
        {word(SpeechScore::kGood), Verdict::Good, 100},
        {word(SpeechScore::kGood - 0.01), Verdict::Unclear, 90},
        {word(SpeechScore::kUnclear), Verdict::Unclear, 30},
        {word(SpeechScore::kUnclear - 0.01), Verdict::NotHeard, 0},
        {word(0, false), Verdict::NotHeard, 0},
        {word(0, false, false), Verdict::Plain, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word.score - c.word.loopScore);
        EXPECT_EQ(SpeechScore::verdict(c.word), c.verdict);
        EXPECT_NEAR(SpeechScore::points(c.word), c.points, 0.1);
    }
}

TEST(SpeechScoreTest, TheSentenceScoresItsWordsLeavingPlainOnesOut) {
    struct Case {
        const char* what;
        device::VoiceAnalysis voice;
        int score;
        SpeechScore::Note note;
    };
    device::VoiceAnalysis silent = voice({word(0), word(0)});
    // The number of steps stays the same, so only the loudness differs from a recording that would
    // score 100.
    silent.level.assign(silent.level.size(), 0.001f);
    device::VoiceAnalysis loud = voice({word(0), word(0)});
    loud.clipped = 0.05;
    // Half the speech lies outside the one word found: another line, which shares a word.
    device::VoiceAnalysis other = voice({word(0), word(0, false)});
    // Length and level grow together to 600 ms, while the found word still covers 0-300.
    other.lengthMs = 600;
    other.level.assign(60, 0.2f);
    // Words that are not plain are averaged: 100 and 0 give 50, whereas 100 beside a plain word
    // stays 100. With nothing to average the score is -1, which keeps it apart from a real 0. The
    // last case has the same words as the 50 above it, and the speech outside them brings it down
    // to 20.
    const std::vector<Case> cases = {
        {"all good", voice({word(0), word(0), word(0)}), 100, SpeechScore::Note::None},
        {"a line of one word", voice({word(SpeechScore::kUnclear)}), 30, SpeechScore::Note::None},
        {"one of two not heard", voice({word(0), word(0, false)}), 50, SpeechScore::Note::None},
        {"plain words are not counted", voice({word(0), word(0, false, false)}), 100,
         SpeechScore::Note::None},
        {"nothing to score", voice({word(0, false, false)}), -1, SpeechScore::Note::None},
        {"no words at all", voice({}), -1, SpeechScore::Note::None},
        {"silence", silent, 0, SpeechScore::Note::NoVoice},
        {"clipped", loud, 100, SpeechScore::Note::TooLoud},
        {"speech outside the words", other, 20, SpeechScore::Note::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SpeechScore::Sentence s = SpeechScore::judge(c.voice);
        EXPECT_EQ(s.score, c.score);
        EXPECT_EQ(s.note, c.note);
        // Verdicts match the words by position, so plain words and silent recordings still get
        // theirs.
        EXPECT_EQ(s.verdicts.size(), c.voice.words.size());
    }
    const SpeechScore::Sentence s = SpeechScore::judge(silent);
    // Both words have goodness 0, which would be Good; silence overrides what the recognizer
    // claims.
    EXPECT_EQ(s.verdicts, (std::vector<Verdict>{Verdict::NotHeard, Verdict::NotHeard}));
}

TEST(PitchContourTest, SemitonesFromTheVoicesOwnMedianOctaveJumpsFoldedAndBlankWithoutVoice) {
    // A rise of a fifth with one step an octave up and one an octave down, a gap, and a lone
    // step.
    const std::vector<float> man = {100, 100, 100, 200, 100, 150, 150, 75, 150, 150, 0, 0, 120, 0};
    std::vector<float> woman;
    // A constant factor cannot change distances from the voice's own median, so this higher voice
    // must give the same curve.
    for (float f : man) {
        woman.push_back(f * 2.1f);
    }
    const std::vector<float> st = PitchContour::semitones(man);
    ASSERT_EQ(st.size(), man.size());
    // A frequency ratio of 1.5 is about 7.02 semitones.
    const float fifth = 12 * std::log2(1.5f);
    // The 200 at index 3 folds down to 100 and the 75 at index 7 folds up to 150, so neither
    // leaves a spike. The remaining four steps are checked for blanks below.
    const std::vector<float> expected = {0, 0, 0, 0, 0, fifth, fifth, fifth, fifth, fifth};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // The median of the whole voice is the fifth's lower note or upper one; either way the
        // shape holds.
        EXPECT_NEAR(st[i] - st[0], expected[i], 0.01);
    }
    // Index 12 holds a pitch of 120, yet it is blank like the zeros around it because it has no
    // voiced neighbour.
    for (std::size_t i : {10u, 11u, 12u, 13u}) {
        EXPECT_TRUE(std::isnan(st[i])) << i;
    }
    const std::vector<float> hers = PitchContour::semitones(woman);
    for (std::size_t i = 0; i < st.size(); ++i) {
        // NaN compares false with everything, so blank steps need their own branch; both voices
        // must be blank at the same steps.
        EXPECT_TRUE(std::isnan(st[i]) ? std::isnan(hers[i]) : std::fabs(st[i] - hers[i]) < 0.01)
            << i;
    }
    EXPECT_TRUE(std::isnan(PitchContour::semitones({0, 0, 0})[1]));
}

TEST(PitchContourTest, TheLearnersMelodyIsAlignedWordByWordOrByTime) {
    // The speaker says two words at 0-1000 and 1000-2000 ms; the learner waits 1000 ms, then
    // says the first in 1000 ms and the second in 2000 ms. Steps of 100 ms, each step's value its
    // own time in seconds.
    device::VoiceAnalysis speaker = voice({});
    speaker.lengthMs = 2000;
    speaker.words = {word(0, true, true, 0, 1000), word(0, true, true, 1000, 2000)};
    device::VoiceAnalysis learner = voice({});
    learner.lengthMs = 4000;
    learner.words = {word(0, true, true, 1000, 2000), word(0, true, true, 2000, 4000)};
    std::vector<float> contour;
    // Step 12 holds 1.2, so a value in the output tells which moment of the learner's recording
    // was read.
    for (int step = 0; step < 40; ++step) {
        contour.push_back(static_cast<float>(step) / 10);
    }
    struct Case {
        const char* what;
        bool secondFound;
        std::vector<float> expected;  // at 250, 750, 1250 and 1750 ms of the speaker's line
    };
    // The point at 250 ms is a quarter into the speaker's first word, so it reads a quarter into
    // the learner's, at 1250 ms, which is step 12. The point at 1250 ms is a quarter into the
    // second word and reads 2000 + 500 = 2500 ms.
    const std::vector<Case> cases = {
        {"by words", true, {1.2f, 1.7f, 2.5f, 3.5f}},
        // The second word unfound: from the first word's end the rest is stretched evenly.
        {"one word", false, {1.2f, 1.7f, 2.5f, 3.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        learner.words[1].found = c.secondFound;
        speaker.words[1].found = c.secondFound;
        const std::vector<float> out = PitchContour::aligned(contour, 100, learner, speaker, 4);
        ASSERT_EQ(out.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            // Half a step is 0.05, so both the step's own value and one interpolated at the exact
            // time pass, but the next step does not.
            EXPECT_NEAR(out[i], c.expected[i], 0.051) << i;
        }
    }
    // No word in common: the learner's 4000 ms are stretched onto the speaker's 2000.
    learner.words[0].found = false;
    // The last case above left the second word unfound, which is why clearing the first leaves no
    // pair to align by.
    const std::vector<float> byTime = PitchContour::aligned(contour, 100, learner, speaker, 4);
    const std::vector<float> expected = {0.5f, 1.5f, 2.5f, 3.5f};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(byTime[i], expected[i], 0.051) << i;
    }
    // Blank where the learner's sound ended.
    learner.lengthMs = 8000;
    // The last point now maps from 1750 to 7000 ms, past the 4000 ms that the contour covers.
    EXPECT_TRUE(std::isnan(PitchContour::aligned(contour, 100, learner, speaker, 4)[3]));
}
