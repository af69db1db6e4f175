/*
 * Runs the threaded speech analyzer on real speech, so it needs the recognizer's model installed
 * and espeak-ng on the path. The usual route is say(), which writes a wav file, then samples(),
 * which decodes it, then analyse(), which hands the samples to the analyzer and waits for the
 * answer to come back through a callback. The learner's sound goes in as samples and the speaker's
 * as a file path, where an empty path means there is no speaker to compare with. Scores are judged
 * against each other within one recording, while times, pitch and clipping are held to fixed
 * ranges.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "GuiTestApp.h"
#include "desktop/media/FfmpegDecoder.h"
#include "desktop/speech/SpeechModel.h"
#include "desktop/speech/ThreadedSpeechAnalyzer.h"

namespace fs = std::filesystem;

namespace {

// The words expected in the line, lower case and without punctuation. Their positions matter:
// index 6 is "coffee", which the changed-word test relies on.
const std::vector<std::string> kLine = {"i", "would", "like", "a", "cup", "of", "coffee", "please"};

// The analyzer on sound it makes itself: espeak-ng saying a text in a voice.
class SpeechAnalyzerTest : public ::testing::Test {
protected:
    // Skipping here leaves dir_ empty, which is how TearDown, still run after a skip, knows there
    // is nothing to remove.
    void SetUp() override {
        guiApp();
        if (!desktop::SpeechModel::installed().present()) {
            GTEST_SKIP() << "the recognizer's model is not installed";
        }
        // The seed and the process id together keep test processes running side by side out of
        // each other's folder.
        dir_ = fs::temp_directory_path() /
               ("ce-speech-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty()) {
            fs::remove_all(dir_);
        }
    }

    // Each call writes a new file (s0.wav, s1.wav and so on), so earlier recordings of a test stay
    // usable. The text stands between single quotes in a shell command, so it must hold no
    // apostrophe.
    std::string say(const std::string& text, const std::string& voice, int rate = 150) {
        const std::string file = (dir_ / ("s" + std::to_string(made_++) + ".wav")).string();
        const std::string command = "espeak-ng -v " + voice + " -s " + std::to_string(rate) +
                                    " -w '" + file + "' '" + text + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return file;
    }
    // A failed decode is recorded as a test failure and gives empty samples, so the caller goes on
    // and fails at its own checks.
    static desktop::FfmpegDecoder::Pcm samples(const std::string& file) {
        auto decoded = desktop::FfmpegDecoder::decodeFile(file, 1, 1);
        EXPECT_TRUE(decoded.ok()) << decoded.error;
        return decoded.ok() ? *decoded.pcm : desktop::FfmpegDecoder::Pcm{};
    }
    // Turns the analyzer's callback into a return value by waiting up to 60 seconds for it; the
    // result is empty if no answer came. The words default to the whole line.
    std::optional<device::SpeechAnalyzer::Result> analyse(desktop::ThreadedSpeechAnalyzer& a,
                                                          const desktop::FfmpegDecoder::Pcm& pcm,
                                                          const std::string& speakerFile,
                                                          std::vector<std::string> words = kLine) {
        std::optional<device::SpeechAnalyzer::Result> result;
        bool inCall = true;
        a.analyze({std::move(words), pcm.samples, pcm.sampleRate, speakerFile},
                  [&](device::SpeechAnalyzer::Result r) {
                      EXPECT_FALSE(inCall) << "answered inside the call";
                      result = std::move(r);
                  });
        // Cleared only after analyze() has returned, so a callback made from within the call still
        // sees true and fails the test.
        inCall = false;
        EXPECT_TRUE(spin([&] { return result.has_value(); }, 60000));
        return result;
    }
    // The goodness of a word: how near its own sounds came to the free phone loop.
    static double goodness(const device::SpeechWord& w) { return w.score - w.loopScore; }

    fs::path dir_;
    int made_ = 0;
};

TEST_F(SpeechAnalyzerTest, FindsTheWordsOfTheLineInTwoVoicesAndTheirMelody) {
    desktop::ThreadedSpeechAnalyzer analyzer(desktop::SpeechModel::installed());
    const std::string line = "I would like a cup of coffee, please.";
    const std::string speaker = say(line, "en-us+m3");
    for (const char* voice : {"en-us+m3", "en-gb+f2"}) {
        SCOPED_TRACE(voice);
        auto result = analyse(analyzer, samples(say(line, voice, 130)), speaker);
        ASSERT_TRUE(result && result->learner.ok && result->speaker.ok);
        for (const device::VoiceAnalysis* v : {&result->learner, &result->speaker}) {
            ASSERT_EQ(v->words.size(), kLine.size());
            int found = 0;
            double last = -1;
            for (const device::SpeechWord& w : v->words) {
                EXPECT_TRUE(w.known);
                if (w.found) {
                    ++found;
                    EXPECT_GE(w.startMs, last);  // in the line's order
                    EXPECT_GT(w.endMs, w.startMs);
                    // Ten milliseconds of slack let the last word end a little past the measured
                    // length.
                    EXPECT_LE(w.endMs, v->lengthMs + 10);
                    last = w.endMs;
                }
            }
            // Six of the eight words are enough, since a synthetic voice may leave a short word
            // unrecognized.
            EXPECT_GE(found, 6);
            // A voice: most steps of a word of the line are voiced, at a speaking pitch.
            int voiced = 0;
            for (float hz : v->pitchHz) {
                // A pitch of 0 marks a step without voice; other values must lie between 60 and
                // 500 Hz.
                voiced += hz > 0 ? 1 : 0;
                EXPECT_TRUE(hz == 0 || (hz >= 60 && hz <= 500));
            }
            // The division is in integers: 104 steps give 20, so at least 21 must be voiced.
            EXPECT_GT(voiced, static_cast<int>(v->pitchHz.size()) / 5);
            EXPECT_NEAR(v->pitchHz.size() * v->stepMs, v->lengthMs, 30);
            EXPECT_LT(v->clipped, 0.01);
        }
    }
}

TEST_F(SpeechAnalyzerTest, AWordChangedScoresBelowTheWordsSaidRight) {
    desktop::ThreadedSpeechAnalyzer analyzer(desktop::SpeechModel::installed());
    for (const char* voice : {"en-us+m3", "en-gb+f2"}) {
        SCOPED_TRACE(voice);
        auto result =
            analyse(analyzer, samples(say("I would like a cup of water, please.", voice)), "");
        ASSERT_TRUE(result && result->learner.ok);
        EXPECT_FALSE(result->speaker.ok);  // no speaker's file given
        const auto& words = result->learner.words;
        double others = 0;
        int counted = 0;
        for (std::size_t i = 0; i < words.size(); ++i) {
            // The word at index 6 is the one replaced, so it stays out of the average it is
            // compared with.
            if (i != 6 && words[i].found) {
                others += goodness(words[i]);
                ++counted;
            }
        }
        // Asks for at least five of the other seven words, which gives a fair average and keeps
        // the division below from dividing by zero.
        ASSERT_GT(counted, 4);
        others /= counted;
        // "coffee" was not said: left out, or far worse than the rest.
        EXPECT_TRUE(!words[6].found || goodness(words[6]) < others - 10)
            << goodness(words[6]) << " against " << others;
    }
}

TEST_F(SpeechAnalyzerTest, WordsOutsideTheDictionaryAndSilenceAreNotFound) {
    desktop::ThreadedSpeechAnalyzer analyzer(desktop::SpeechModel::installed());
    auto named =
        analyse(analyzer, samples(say("Hello Zorblax.", "en-us+m3")), "", {"hello", "zorblax"});
    ASSERT_TRUE(named && named->learner.ok);
    EXPECT_TRUE(named->learner.words[0].known);
    EXPECT_TRUE(named->learner.words[0].found);
    EXPECT_FALSE(named->learner.words[1].known);
    EXPECT_FALSE(named->learner.words[1].found);

    desktop::FfmpegDecoder::Pcm silence;
    silence.sampleRate = 44100;
    silence.channels = 1;
    // Two seconds of mono silence: 88200 samples.
    silence.samples.assign(44100 * 2, 0.0f);
    auto quiet = analyse(analyzer, silence, "");
    ASSERT_TRUE(quiet && quiet->learner.ok);
    for (const device::SpeechWord& w : quiet->learner.words) {
        EXPECT_FALSE(w.found);
    }
    for (float hz : quiet->learner.pitchHz) {
        EXPECT_EQ(hz, 0);
    }
}

TEST_F(SpeechAnalyzerTest, AMinuteOfRecordingAndAShoutAreAnalysedWhole) {
    desktop::ThreadedSpeechAnalyzer analyzer(desktop::SpeechModel::installed());
    desktop::FfmpegDecoder::Pcm line =
        samples(say("I would like a cup of coffee, please.", "en-us+m3"));
    desktop::FfmpegDecoder::Pcm minute = line;
    minute.samples.clear();
    // Whole copies are appended until a minute is reached, and the resize below cuts the excess,
    // so the length is 60000 ms whatever the line's own length.
    while (minute.samples.size() < static_cast<std::size_t>(60 * line.sampleRate)) {
        minute.samples.insert(minute.samples.end(), line.samples.begin(), line.samples.end());
    }
    minute.samples.resize(static_cast<std::size_t>(60 * line.sampleRate));
    auto result = analyse(analyzer, minute, "");
    ASSERT_TRUE(result && result->learner.ok);
    EXPECT_NEAR(result->learner.lengthMs, 60000, 1);
    EXPECT_NEAR(result->learner.pitchHz.size() * result->learner.stepMs, 60000, 30);
    int found = 0;
    for (const device::SpeechWord& w : result->learner.words) {
        found += w.found ? 1 : 0;
    }
    EXPECT_GE(found, 6);

    // Ten times too loud: clipped at full scale, and told so.
    desktop::FfmpegDecoder::Pcm shout = line;
    for (float& v : shout.samples) {
        // A sample of 0.05 becomes 0.5, but one of 0.2 would be 2 and is held at 1.
        v = std::clamp(v * 10, -1.0f, 1.0f);
    }
    auto loud = analyse(analyzer, shout, "");
    ASSERT_TRUE(loud && loud->learner.ok);
    EXPECT_GT(loud->learner.clipped, 0.01);
}

TEST_F(SpeechAnalyzerTest, AnAnalyzerGoneBeforeItsAnswerCallsNothing) {
    bool called = false;
    {
        desktop::ThreadedSpeechAnalyzer analyzer(desktop::SpeechModel::installed());
        desktop::FfmpegDecoder::Pcm pcm = samples(say("I would like a cup of coffee.", "en-us+m3"));
        // The analyzer is destroyed at the end of this block, right after the request, while
        // `called` outlives it and can still be checked.
        analyzer.analyze({kLine, pcm.samples, pcm.sampleRate, ""},
                         [&](device::SpeechAnalyzer::Result) { called = true; });
    }
    // The condition is never true, so this waits the full 300 ms and gives a stray callback time
    // to show itself.
    spin([] { return false; }, 300);
    EXPECT_FALSE(called);
}

}  // namespace
