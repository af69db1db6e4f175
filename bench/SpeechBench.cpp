// Speech analysis over every sample line: the word verdicts and scores for the speaker's own
// sound, the line said in another voice and speed, another line's sound and the line with one
// word changed; the cost of an analysis and of the pitch tracking; the pitch tracker's error on
// synthetic glides. Sounds are made here with espeak-ng, as the sample content makes its own.
//
// The lines are split in two halves, every other line: the word threshold is chosen on the first
// ("tuning") and every figure is reported on both, the second ("held-out") being the honest one.
// A held-out figure below its target is said so; it is never tuned to.
//
// bench_speech LESSONS_DIR [--limit N]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "app/speech/SpeechScore.h"
#include "app/speech/SpeechText.h"
#include "desktop/media/FfmpegDecoder.h"
#include "desktop/speech/AubioPitchTracker.h"
#include "desktop/speech/PocketsphinxAligner.h"
#include "desktop/speech/SpeechModel.h"
#include "desktop/speech/ThreadedSpeechAnalyzer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Line {
    std::string text;  // as shown
    std::string say;   // as spoken
    std::string voice;
    int rate = 150;
};

// Reads the .json files directly inside dir. A line is an array: the speaker's key, the text shown
// and, in an optional fourth place, an object that may hold a different text to speak. Slides,
// lines and speakers have to be present, as nothing here replaces them if missing.
std::vector<Line> readLines(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".json") {
            files.push_back(entry.path());
        }
    }
    // Directory order is unspecified. Sorting keeps a line's index the same from run to run, and
    // the index decides which half it falls in.
    std::sort(files.begin(), files.end());
    std::vector<Line> lines;
    for (const fs::path& file : files) {
        std::ifstream in(file);
        const nlohmann::json lesson = nlohmann::json::parse(in);
        for (const auto& slide : lesson["slides"]) {
            for (const auto& line : slide["lines"]) {
                const auto& speaker = lesson["speakers"][line[0].get<std::string>()];
                Line l;
                l.text = line[1].get<std::string>();
                // The shown text is spoken when there is no fourth element, or when that has no
                // "say".
                l.say = line.size() > 3 ? line[3].value("say", l.text) : l.text;
                l.voice = speaker["voice"].get<std::string>();
                l.rate = speaker.value("rate", 150);
                lines.push_back(l);
            }
        }
    }
    return lines;
}

// Wraps text in single quotes for the shell. An inner quote closes the string, adds an escaped
// quote and opens it again: don't becomes 'don'\''t'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Has espeak-ng write the text to wav and decodes that file. The result is empty if either step
// fails. The file is overwritten by the next call with the same path.
desktop::FfmpegDecoder::Pcm speak(const std::string& text, const std::string& voice, int rate,
                                  const fs::path& wav) {
    const std::string command = "espeak-ng -v " + voice + " -s " + std::to_string(rate) + " -w " +
                                quoted(wav.string()) + " " + quoted(text);
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    auto decoded = desktop::FfmpegDecoder::decodeFile(wav.string(), 1, 1);
    return decoded.ok() ? *decoded.pcm : desktop::FfmpegDecoder::Pcm{};
}

// Another voice of the sample content's four, and another speed.
std::string otherVoice(const std::string& voice) {
    // The four voices form two pairs, and changing to the partner swaps both the accent and the m
    // or f variant. A voice not named here gets en-gb+m3.
    return voice == "en-us+m3"   ? "en-gb+f2"
           : voice == "en-gb+f2" ? "en-us+m3"
           : voice == "en-gb+m3" ? "en-us+f3"
                                 : "en-gb+m3";
}

// Counts good words among the scored ones. Words with the Plain verdict are left out of both
// numbers, so they cannot move the percentage.
struct Tally {
    int good = 0;
    int scored = 0;
    void add(const SpeechScore::Sentence& s) {
        for (SpeechScore::Verdict v : s.verdicts) {
            if (v != SpeechScore::Verdict::Plain) {
                ++scored;
                good += v == SpeechScore::Verdict::Good ? 1 : 0;
            }
        }
    }
    double percent() const { return scored > 0 ? 100.0 * good / scored : 0; }
};

// A word's goodness where it was found and could be scored, NAN where it was not found.
void goodnessOf(const device::VoiceAnalysis& v, const SpeechScore::Sentence& s,
                std::vector<double>& out) {
    // Stops at the shorter of the two lists, since words and verdicts are matched by index.
    for (std::size_t k = 0; k < v.words.size() && k < s.verdicts.size(); ++k) {
        if (s.verdicts[k] != SpeechScore::Verdict::Plain) {
            // The goodness is the word's score less its loop score. A word not found is still
            // recorded, as NAN, so that it counts against the share computed later.
            out.push_back(v.words[k].found ? v.words[k].score - v.words[k].loopScore : NAN);
        }
    }
}

// Percentage of all the values that reach the threshold, with NAN counted as a miss. For -5, -20,
// NAN and -8 against -10, two of four pass, which gives 50.
double shareAtOrAbove(const std::vector<double>& goodness, double threshold) {
    if (goodness.empty()) {
        return 0;
    }
    const auto n = std::count_if(goodness.begin(), goodness.end(), [threshold](double g) {
        return !std::isnan(g) && g >= threshold;
    });
    return 100.0 * static_cast<double>(n) / static_cast<double>(goodness.size());
}

// What every line of one half gives.
struct Half {
    Tally own, other;
    int changed = 0, caught = 0;
    // Starts below any score from 0 up, so the first line sets it even with a score of 0.
    double wrongHighest = -1;
    std::vector<double> ownGoodness, otherGoodness, changedGoodness;
    double caughtPercent() const { return changed > 0 ? 100.0 * caught / changed : 0; }
};

// Three of these are percentages to reach. kWrongTarget is a ceiling instead, for the sentence
// score another line's sound may get.
constexpr double kOwnTarget = 90, kOtherTarget = 75, kWrongTarget = 40, kCaughtTarget = 70;

// For an even count this is the upper of the two middle values. An empty list gives 0.
double median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A voice-like glide: a pitch sweep with harmonics falling off, from `from` to `to` Hz.
std::vector<float> glide(double from, double to, double seconds, std::vector<double>& truth) {
    const int rate = desktop::AubioPitchTracker::kRate;
    const std::size_t n = static_cast<std::size_t>(seconds * rate);
    std::vector<float> out(n);
    double phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n);
        // The pitch moves by equal ratios in equal times: from 80 to 400 Hz it is at about 179 Hz
        // halfway, not 240.
        const double f = from * std::pow(to / from, t);
        // The phase is summed sample by sample because the frequency keeps changing. Computing it
        // from the current frequency and time alone would give a wrong pitch.
        phase += 2 * M_PI * f / rate;
        double v = 0;
        for (int h = 1; h <= 8; ++h) {
            v += std::sin(h * phase) / h;
        }
        // The eight harmonics, weighted 1/h, can add up to at most about 2.72, so the factor 0.3
        // keeps the samples within 0.82 of full scale.
        out[i] = static_cast<float>(0.3 * v);
    }
    const int hop = desktop::AubioPitchTracker::kHop;
    for (std::size_t step = 0; step < n / hop; ++step) {
        // The true pitch is taken at the middle of each hop, one value per whole hop. Values are
        // appended, so the caller passes an empty vector.
        const double t = (static_cast<double>(step) + 0.5) * hop / static_cast<double>(n);
        truth.push_back(from * std::pow(to / from, t));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_speech LESSONS_DIR [--limit N]\n");
        return 2;
    }
    std::size_t limit = SIZE_MAX;
    // The bound i + 1 < argc makes sure the option has a value after it. Text that is not a number
    // reads as 0, which keeps no lines at all.
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--limit") {
            limit = static_cast<std::size_t>(std::atoi(argv[i + 1]));
        }
    }
    const bool verbose = std::getenv("BENCH_VERBOSE") != nullptr;
    const desktop::SpeechModel model = desktop::SpeechModel::installed();
    if (!model.present()) {
        std::fprintf(stderr, "the recognizer's model is not installed\n");
        return 1;
    }
    std::vector<Line> lines = readLines(argv[1]);
    if (lines.size() > limit) {
        lines.resize(limit);
    }
    const char* tmp = std::getenv("TMPDIR");
    // The process id in the name keeps the sounds of two simultaneous runs apart.
    const fs::path dir =
        fs::path(tmp != nullptr ? tmp : "/tmp") / ("bench-speech-" + std::to_string(getpid()));
    fs::create_directories(dir);
    desktop::PocketsphinxAligner aligner(model);

    // Index 0 is the tuning half, with the even lines, and index 1 the held-out half.
    Half halves[2];
    double analysisMs = 0, soundSeconds = 0;
    // A fixed seed, so that the same lines give the same changed words on each run.
    std::mt19937 random(7);
    // Stays null when BENCH_DUMP is unset or its file cannot be opened, and then nothing is
    // dumped.
    FILE* dump =
        std::getenv("BENCH_DUMP") != nullptr ? std::fopen(std::getenv("BENCH_DUMP"), "w") : nullptr;
    // Labels the rows of the dump. The lambda below reads it by reference, so it is set before
    // each analysis.
    const char* kind = "";
    auto analyse = [&](const desktop::FfmpegDecoder::Pcm& pcm,
                       const std::vector<std::string>& words) {
        // The sound is already made and decoded when the clock starts, so just the analysis is
        // timed. The totals run over both halves and all four kinds of sound.
        const auto start = Clock::now();
        device::VoiceAnalysis v = desktop::ThreadedSpeechAnalyzer::analyseVoice(
            aligner, words, pcm.samples.data(), pcm.samples.size(), pcm.sampleRate);
        analysisMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        soundSeconds += pcm.lengthMs() / 1000;
        if (dump != nullptr) {
            std::fprintf(dump, "%s %.3f", kind, SpeechScore::coverage(v));
            for (const device::SpeechWord& w : v.words) {
                // One entry per word: P if it is not known, N if known but not found, otherwise
                // its goodness. The temporary string lives until fprintf() returns, so its c_str()
                // stays valid for the call.
                std::fprintf(dump, " %s",
                             !w.known   ? "P"
                             : !w.found ? "N"
                                        : std::to_string(w.score - w.loopScore).c_str());
            }
            std::fprintf(dump, "\n");
        }
        return std::pair{SpeechScore::judge(v), v};
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        Half& half = halves[i % 2];
        const std::vector<SpeechText::Word> words = SpeechText::split(line.text);
        const std::vector<std::string> keys = SpeechText::keys(words);
        kind = "own";
        const auto [mine, mineVoice] =
            analyse(speak(line.say, line.voice, line.rate, dir / "own.wav"), keys);
        half.own.add(mine);
        goodnessOf(mineVoice, mine, half.ownGoodness);
        kind = "other";
        // The speed moves by at least 30 whatever the line's own rate: 150 becomes 120, and 149
        // becomes 180.
        const auto [theirs, theirVoice] =
            analyse(speak(line.say, otherVoice(line.voice), line.rate >= 150 ? 120 : 180,
                          dir / "other.wav"),
                    keys);
        half.other.add(theirs);
        goodnessOf(theirVoice, theirs, half.otherGoodness);
        // Another line's sound against this line's words.
        const Line& wrong = lines[(i + lines.size() / 2) % lines.size()];
        kind = "wrong";
        const SpeechScore::Sentence w =
            analyse(speak(wrong.say, wrong.voice, wrong.rate, dir / "wrong.wav"), keys).first;
        // The highest score over the half is kept rather than an average, so a single wrong line
        // that scores well shows up.
        half.wrongHighest = std::max(half.wrongHighest, static_cast<double>(w.score));
        // One content word (four letters or more) replaced by one of another line.
        std::vector<std::size_t> content;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            // Words with an apostrophe are passed over as well, whatever their length.
            if (keys[k].size() >= 4 && keys[k].find('\'') == std::string::npos) {
                content.push_back(k);
            }
        }
        if (!content.empty()) {
            const std::size_t at = content[random() % content.size()];
            std::string replacement;
            for (std::size_t step = 1; step < lines.size() && replacement.empty(); ++step) {
                for (const std::string& k : SpeechText::keys(
                         SpeechText::split(lines[(i + step * 7) % lines.size()].text))) {
                    // The new word must not occur anywhere in this line, or it could match another
                    // place, and the aligner has to know it. If no line offers one, the
                    // replacement stays empty and the sentence is spoken without the chosen word.
                    if (k.size() >= 4 && k != keys[at] &&
                        std::find(keys.begin(), keys.end(), k) == keys.end() && aligner.known(k)) {
                        replacement = k;
                        break;
                    }
                }
            }
            // Built from the keys, not from the line's own spoken text. The analysis still gets
            // the original keys, so the word at the chosen place should not come out as good.
            std::string said;
            for (std::size_t k = 0; k < keys.size(); ++k) {
                said += (k == at ? replacement : keys[k]) + " ";
            }
            kind = "changed";
            // With a dump this writes the changed word's index just before its row. Without one
            // the format is empty, so nothing reaches stderr.
            std::fprintf(dump != nullptr ? dump : stderr, dump != nullptr ? "at %zu\n" : "", at);
            const auto [c, changedVoice] =
                analyse(speak(said, line.voice, line.rate, dir / "changed.wav"), keys);
            // A word that cannot be scored is left out of the count. For a scored one, any verdict
            // other than Good counts as caught.
            if (c.verdicts[at] != SpeechScore::Verdict::Plain) {
                ++half.changed;
                half.caught += c.verdicts[at] != SpeechScore::Verdict::Good ? 1 : 0;
                const device::SpeechWord& cw = changedVoice.words[at];
                half.changedGoodness.push_back(cw.found ? cw.score - cw.loopScore : NAN);
            }
            if (verbose) {
                std::fprintf(stderr, "%3zu own %3d wrong %3d changed %s->%s %s | %s\n", i,
                             mine.score, w.score, keys[at].c_str(), replacement.c_str(),
                             c.verdicts[at] == SpeechScore::Verdict::Good ? "missed" : "caught",
                             line.text.c_str());
            }
        }
    }

    // Pitch: the cost per second of sound, and the error on glides up and down.
    std::vector<double> errors;
    int octaves = 0, voicedSteps = 0, steps = 0;
    double pitchMs = 0, pitchSeconds = 0;
    for (auto [from, to] : {std::pair{80.0, 400.0}, std::pair{400.0, 80.0}, std::pair{100.0, 250.0},
                            std::pair{300.0, 120.0}}) {
        std::vector<double> truth;
        const std::vector<float> sound = glide(from, to, 2.0, truth);
        // Five runs give a steadier cost, but only the first feeds the error figures, so each
        // glide weighs in them once.
        for (int run = 0; run < 5; ++run) {
            const auto start = Clock::now();
            desktop::AubioPitchTracker::Track track = desktop::AubioPitchTracker::track(sound);
            pitchMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            // Must match the length passed to glide(). Four glides run five times make 40 s.
            pitchSeconds += 2.0;
            if (run > 0) {
                continue;
            }
            // The first and last window's span has no whole window of the glide.
            for (std::size_t s = 6; s + 6 < truth.size() && s < track.hz.size(); ++s) {
                ++steps;
                // A step without a pitch still counts in the voiced share, but it has no ratio to
                // judge and adds no error.
                if (track.hz[s] <= 0) {
                    continue;
                }
                ++voicedSteps;
                const double ratio = track.hz[s] / truth[s];
                errors.push_back(std::fabs(ratio - 1));
                // Counts a pitch off by more than half an octave either way, that is a ratio above
                // about 1.41 or below about 0.71. 400 Hz heard for a true 200 counts, 210 does
                // not.
                octaves += std::fabs(std::log2(ratio)) > 0.5 ? 1 : 0;
            }
        }
    }
    fs::remove_all(dir);

    // The word threshold the tuning half asks for: the strictest one (most changed words caught)
    // at which both voices still reach their targets there.
    const Half& tuning = halves[0];
    double chosen = NAN;
    // Lowering the threshold can only let more words pass, so the first value where both shares
    // hold is the highest such whole number. If own words reach 90 % at -12 and the other voice 75
    // % at -9, -12 is chosen. If nothing down to -100 fits, it stays NAN.
    for (double t = 0; t >= -100; t -= 1) {
        if (shareAtOrAbove(tuning.ownGoodness, t) >= kOwnTarget &&
            shareAtOrAbove(tuning.otherGoodness, t) >= kOtherTarget) {
            chosen = t;
            break;
        }
    }
    std::printf("lines: %zu (every other one in each half)\n", lines.size());
    // NAN equals nothing, so the remark is also printed when no threshold was found.
    std::printf(
        "word threshold chosen on the tuning half: %.0f (in use: %.0f)%s\n", chosen,
        SpeechScore::kGood,
        chosen == SpeechScore::kGood ? "" : " -- the threshold in use is not the chosen one");
    // Collects the misses of the held-out half for printing after both halves. They do not change
    // the exit code.
    std::vector<std::string> below;
    for (int h = 0; h < 2; ++h) {
        const Half& half = halves[h];
        const char* name = h == 0 ? "tuning" : "held-out";
        std::printf("[%s half]\n", name);
        std::printf("wrong line score: %.0f\n", half.wrongHighest);
        std::printf("own voice words good: %.1f %%\n", half.own.percent());
        std::printf("other voice words good: %.1f %%\n", half.other.percent());
        std::printf("changed word caught: %.1f %% (%d words)\n", half.caughtPercent(),
                    half.changed);
        if (h == 1) {
            char line[160];
            // The one figure that must stay under its target, so the comparison is the other way
            // round from the three below.
            if (half.wrongHighest > kWrongTarget) {
                std::snprintf(line, sizeof line, "wrong line score %.0f (at most %.0f)",
                              half.wrongHighest, kWrongTarget);
                below.emplace_back(line);
            }
            if (half.own.percent() < kOwnTarget) {
                std::snprintf(line, sizeof line, "own voice words good %.1f %% (at least %.0f)",
                              half.own.percent(), kOwnTarget);
                below.emplace_back(line);
            }
            if (half.other.percent() < kOtherTarget) {
                std::snprintf(line, sizeof line, "other voice words good %.1f %% (at least %.0f)",
                              half.other.percent(), kOtherTarget);
                below.emplace_back(line);
            }
            // With no changed word scored the percentage is 0, which is reported as below target
            // too.
            if (half.caughtPercent() < kCaughtTarget) {
                std::snprintf(line, sizeof line, "changed word caught %.1f %% (at least %.0f)",
                              half.caughtPercent(), kCaughtTarget);
                below.emplace_back(line);
            }
        }
    }
    for (const std::string& miss : below) {
        std::printf("HELD-OUT BELOW TARGET: %s\n", miss.c_str());
    }
    std::printf("[both halves]\n");
    // 4000 ms spent on 50 s of sound prints 80.0.
    std::printf("analysis per second of recording: %.1f ms\n",
                soundSeconds > 0 ? analysisMs / soundSeconds : 0);
    std::printf("pitch per second of sound: %.2f ms\n",
                pitchSeconds > 0 ? pitchMs / pitchSeconds : 0);
    std::printf("pitch voiced on glides: %.1f %%\n", steps > 0 ? 100.0 * voicedSteps / steps : 0);
    // Both are taken over the voiced steps, so they say nothing of steps where no pitch was found.
    // The line before gives that share.
    std::printf("pitch error on sung glides: %.2f %% median, %.2f %% octave errors\n",
                100 * median(errors), voicedSteps > 0 ? 100.0 * octaves / voicedSteps : 0);
    return 0;
}
