/*
 * Turns the pieces of a sentence into child nodes and flows them over lines. New pieces rebuild
 * the children, while a new font size or node size only lays them out again. The same placing
 * routine first measures without touching the nodes, to find a size that fits, and then applies
 * the result.
 */
#include "app/review/MarkedSentence.h"

#include <algorithm>

#include "device/Services.h"
#include "device/TextMeasurer.h"
#include "toolkit/Label.h"
#include "toolkit/Rect.h"

namespace {

constexpr double kSmallestFont = 14;
constexpr double kLineHeight = 1.45;

}  // namespace

MarkedSentence::MarkedSentence(std::string name) : tk::Node(std::move(name)) {}

void MarkedSentence::setPieces(std::vector<WordDiagnosis::Piece> pieces) {
    pieces_ = std::move(pieces);
    rebuild();
}

void MarkedSentence::setFontSize(double px) {
    fontSize_ = px;
    layout();
}

void MarkedSentence::onResize() {
    layout();
}

// The three lists are filled in the order of the pieces, and place relies on that to find each
// node again. They point at children, so they are cleared together with them.
void MarkedSentence::rebuild() {
    removeAllChildren();
    words_.clear();
    underlines_.clear();
    gaps_.clear();
    for (const WordDiagnosis::Piece& piece : pieces_) {
        // Checked first, so a gap gets a box and never a label or an underline.
        if (piece.gap()) {
            auto* gap = add<tk::Rect>("gap", 0xFFFFFF);
            gap->setStroke(kMarkColor, 2);
            gap->setMouseEnabled(false);
            gaps_.push_back(gap);
            continue;
        }
        auto* word = add<tk::Label>(piece.marked ? "markedWord" : "word", piece.word);
        word->setColor(piece.marked ? kMarkColor : kWordColor);
        word->setBold(true);
        word->setMouseEnabled(false);
        words_.push_back(word);
        if (piece.marked) {
            auto* line = add<tk::Rect>("underline", kMarkColor);
            line->setMouseEnabled(false);
            underlines_.push_back(line);
        }
    }
    layout();
}

double MarkedSentence::place(double size, bool apply) {
    const device::TextMeasurer* measurer = device::Services::current().textMeasurer;
    const double space = size * 0.4;
    const double lineHeight = size * kLineHeight;
    const double gapWidth = size * 2.2;
    double x = 0, y = 0;
    std::size_t word = 0, underline = 0, gap = 0;
    for (const WordDiagnosis::Piece& piece : pieces_) {
        // Without a measurer the width is estimated from the word's size: five letters at size 20
        // count as 60.
        const double w = piece.gap() ? gapWidth
                         : measurer != nullptr
                             ? measurer->textWidth(piece.word, size, true)
                             : size * 0.6 * static_cast<double>(piece.word.size());
        // The first piece of a line never wraps, so a word wider than the node stays on a line of
        // its own and no empty line comes before it.
        if (x > 0 && x + w > width()) {
            x = 0;
            y += lineHeight;
        }
        if (apply) {
            if (piece.gap()) {
                // Each counter moves on only for its own kind of piece, matching what rebuild
                // created.
                tk::Rect* box = gaps_[gap++];
                box->move(x, y + size * 0.12);
                box->setSize(w, size * 1.1);
                box->setCornerRadius(size * 0.2);
            } else {
                tk::Label* label = words_[word++];
                label->move(x, y);
                label->setSize(w + 2, lineHeight);
                label->setFontSize(size);
                if (piece.marked) {
                    tk::Rect* line = underlines_[underline++];
                    line->move(x, y + size * 1.25);
                    line->setSize(w, std::max(2.0, size / 10));
                }
            }
        }
        x += w + space;
    }
    return pieces_.empty() ? 0 : y + lineHeight;
}

// Every layout starts again from the requested size, so the text grows back when there is more
// room. From 28 it tries 25.2, 22.68 and so on down to exactly 14, where it stops even if the text
// is still too high. A requested size below 14 is used as it is.
void MarkedSentence::layout() {
    double size = fontSize_;
    while (size > kSmallestFont && place(size, false) > height()) {
        size = std::max(kSmallestFont, size * 0.9);
    }
    place(size, true);
}
