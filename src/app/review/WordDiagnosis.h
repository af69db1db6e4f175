#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Which words of a sentence built from tiles stand out of place. The words kept are the longest
// run of the built sentence that is already in the answer's order (a longest common subsequence,
// so that a repeated word can stand for either of its places); among runs of the same length the
// one with the most neighbours that are neighbours in the answer too wins. Every other built word
// is out of place, and every answer word that was not chosen at all is missing.
class WordDiagnosis {
public:
    struct Piece {
        std::string word;  // empty for a missing word
        bool marked = false;
        bool gap() const { return word.empty(); }
    };

    static WordDiagnosis of(const std::string& correct, const std::string& built);

    // The built words in their order, with a gap where each missing word belongs (after the kept
    // word that comes before it in the answer).
    const std::vector<Piece>& pieces() const { return pieces_; }
    std::size_t outOfPlace() const { return outOfPlace_; }
    std::size_t missing() const { return missing_; }
    // "3 个单词位置不对", and what is missing.
    std::string summary() const;

    // The words between spaces, empty pieces dropped, as the tiles show them.
    static std::vector<std::string> wordsOf(const std::string& text);

private:
    std::vector<Piece> pieces_;
    std::size_t outOfPlace_ = 0;
    std::size_t missing_ = 0;
};
