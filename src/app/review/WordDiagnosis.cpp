/*
 * Compares a built sentence with the answer word by word. of() fills a table of the best ordered
 * chains of equal words, walks the longest one back to learn which words are kept, then separates
 * misplaced words from missing ones and lays out the pieces. summary() puts the two counts into
 * words.
 */
#include "app/review/WordDiagnosis.h"

#include <map>
#include <utility>

#include "app/views/ThreeStep/IphoneView/ListWordView.h"

std::vector<std::string> WordDiagnosis::wordsOf(const std::string& text) {
    return ListWordView::wordsOf(text);
}

namespace {

// The best common subsequence ending with built word i placed at answer word j.
struct Best {
    // Zero means that the two words differ and no chain ends here.
    int length = 0;
    int runs = 0;  // neighbours in both sentences
    // The chain's previous cell; -1 marks its first word.
    int fromI = -1, fromJ = -1;
    bool better(int l, int r) const { return l > length || (l == length && r > runs); }
};

}  // namespace

WordDiagnosis WordDiagnosis::of(const std::string& correct, const std::string& built) {
    const std::vector<std::string> want = wordsOf(correct);
    const std::vector<std::string> have = wordsOf(built);
    const int n = static_cast<int>(have.size()), m = static_cast<int>(want.size());
    // A line has at most 19 words: the quartic walk is a few thousand steps.
    std::vector<std::vector<Best>> best(static_cast<std::size_t>(n),
                                        std::vector<Best>(static_cast<std::size_t>(m)));
    auto at = [&](int i, int j) -> Best& {
        return best[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    };
    int endI = -1, endJ = -1;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < m; ++j) {
            if (have[static_cast<std::size_t>(i)] != want[static_cast<std::size_t>(j)]) {
                continue;
            }
            Best& here = at(i, j);
            here.length = 1;
            for (int pi = 0; pi < i; ++pi) {
                for (int pj = 0; pj < j; ++pj) {
                    const Best& before = at(pi, pj);
                    if (before.length == 0) {
                        continue;
                    }
                    // A step earns a run only if the two words are adjacent in both sentences.
                    const int runs = before.runs + (pi == i - 1 && pj == j - 1 ? 1 : 0);
                    if (here.better(before.length + 1, runs)) {
                        here.length = before.length + 1;
                        here.runs = runs;
                        here.fromI = pi;
                        here.fromJ = pj;
                    }
                }
            }
            // Only a strictly better chain replaces the end, so the first found wins a full tie.
            // If no word matches, endI stays -1, the walk back does not run and every built word
            // is out of place.
            if (endI < 0 || at(endI, endJ).better(here.length, here.runs)) {
                endI = i;
                endJ = j;
            }
        }
    }

    std::vector<int> placeOf(static_cast<std::size_t>(n), -1);  // answer index of a kept word
    std::vector<bool> matched(static_cast<std::size_t>(m), false);
    // Goes from the last kept word to the first; the -1 stored there ends the loop.
    for (int i = endI, j = endJ; i >= 0;) {
        placeOf[static_cast<std::size_t>(i)] = j;
        matched[static_cast<std::size_t>(j)] = true;
        const Best& b = at(i, j);
        i = b.fromI;
        j = b.fromJ;
    }

    // An out-of-place word still stands for one of the answer's places with its text: those
    // places are not missing.
    std::map<std::string, int> spare;
    for (int i = 0; i < n; ++i) {
        if (placeOf[static_cast<std::size_t>(i)] < 0) {
            ++spare[have[static_cast<std::size_t>(i)]];
        }
    }
    std::vector<bool> missing(static_cast<std::size_t>(m), false);
    WordDiagnosis d;
    for (int j = 0; j < m; ++j) {
        if (matched[static_cast<std::size_t>(j)]) {
            continue;
        }
        auto it = spare.find(want[static_cast<std::size_t>(j)]);
        // Each spare word covers one place only: a word built once out of place but wanted at two
        // unmatched places leaves the second one missing.
        if (it != spare.end() && it->second > 0) {
            --it->second;
        } else {
            missing[static_cast<std::size_t>(j)] = true;
            ++d.missing_;
        }
    }

    // Gaps go after the kept word placed before them in the answer; those before every kept
    // word go first.
    auto gapsFrom = [&](int j) {
        // Stops at the next kept word, whose own turn continues from there. Kept places rise with
        // i, so each gap is added once.
        for (; j < m && !matched[static_cast<std::size_t>(j)]; ++j) {
            if (missing[static_cast<std::size_t>(j)]) {
                d.pieces_.push_back(Piece{});
            }
        }
    };
    // With nothing built, this call alone adds a gap for each word of the answer.
    gapsFrom(0);
    for (int i = 0; i < n; ++i) {
        const int place = placeOf[static_cast<std::size_t>(i)];
        d.pieces_.push_back(Piece{have[static_cast<std::size_t>(i)], place < 0});
        if (place < 0) {
            ++d.outOfPlace_;
        } else {
            // Gaps follow the kept word directly, ahead of any misplaced words built after it.
            gapsFrom(place + 1);
        }
    }
    return d;
}

std::string WordDiagnosis::summary() const {
    const std::string missing = "缺少 " + std::to_string(missing_) + " 个单词";
    // Only the counts that are not zero are named; with both at zero the text says that every
    // place is right.
    if (outOfPlace_ == 0) {
        return missing_ == 0 ? "单词位置都对" : missing;
    }
    const std::string wrong = std::to_string(outOfPlace_) + " 个单词位置不对";
    return missing_ == 0 ? wrong : wrong + "，" + missing;
}
