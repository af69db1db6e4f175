#pragma once

#include <cstdint>
#include <vector>

#include "app/review/WordDiagnosis.h"
#include "toolkit/Node.h"

namespace tk {
class Label;
class Rect;
}  // namespace tk

// A built sentence drawn word by word, wrapped at the node's width: words out of place in the
// mark colour and underlined, a missing word as an empty box of a short word's width. The font
// shrinks until the sentence fits the node's height.
class MarkedSentence : public tk::Node {
public:
    static constexpr std::uint32_t kWordColor = 0x1F96D8;
    static constexpr std::uint32_t kMarkColor = 0xD63C6B;

    explicit MarkedSentence(std::string name = "markedSentence");

    void setPieces(std::vector<WordDiagnosis::Piece> pieces);
    void setFontSize(double px);
    const std::vector<WordDiagnosis::Piece>& pieces() const { return pieces_; }
    // One label per word, in order (a gap has none).
    const std::vector<tk::Label*>& words() const { return words_; }
    const std::vector<tk::Rect*>& underlines() const { return underlines_; }
    const std::vector<tk::Rect*>& gaps() const { return gaps_; }

protected:
    void onResize() override;

private:
    void rebuild();
    void layout();
    // Lays the pieces out at `size`; the height they take.
    double place(double size, bool apply);

    std::vector<WordDiagnosis::Piece> pieces_;
    std::vector<tk::Label*> words_;
    std::vector<tk::Rect*> underlines_;
    std::vector<tk::Rect*> gaps_;
    double fontSize_ = 28;
};
