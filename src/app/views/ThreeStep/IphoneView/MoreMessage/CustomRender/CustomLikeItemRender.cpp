/*
 * Draws one favourite as two wrapped text lines and estimates how that text wraps, so that its
 * font can shrink until the text fits the row. New data sets the label, then refits the font and
 * copies the text into the entry; a new size goes through layout, which refits as well. The
 * estimate splits text into pieces that may not be broken and fills lines with them. The panel's
 * text view uses the same estimate for its height. A tap leaves the row as a bubbling event, and
 * the row itself plays nothing.
 */
#include "app/views/ThreeStep/IphoneView/MoreMessage/CustomRender/CustomLikeItemRender.h"

#include <algorithm>
#include <cmath>

#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "device/Services.h"
#include "device/TextMeasurer.h"
#include "toolkit/Label.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Rect.h"

namespace {

// Used both for the label and for the height sum in fitText; the two must stay equal or the fit is
// wrong.
constexpr double kLineHeight = 1.3;

// Width of one piece of text; a rough average when no measurer is installed.
double widthOf(const std::string& text, double fontSize, bool bold) {
    if (const device::TextMeasurer* m = device::Services::current().textMeasurer) {
        return m->textWidth(text, fontSize, bold);
    }
    // Counts bytes, not characters: at size 20 a Latin letter is taken as 10 wide and a three-byte
    // Chinese character as 30.
    return static_cast<double>(text.size()) * fontSize * 0.5;
}

// Lines of one paragraph wrapped greedily at word boundaries, with every Chinese character a
// place to break, as the painter does.
int paragraphLines(const std::string& text, double width, double fontSize, bool bold) {
    std::vector<std::string> pieces;
    std::string word;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The UTF-8 lead byte gives the character's length. A stray continuation byte counts as
        // one, and the next line keeps a sequence cut off at the end from reading past the text.
        std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        len = std::min(len, text.size() - i);
        if (c >= 0x80) {
            // The Latin word so far ends here, so a line may break between it and the character
            // that follows.
            if (!word.empty()) {
                pieces.push_back(std::move(word));
                word.clear();
            }
            pieces.push_back(text.substr(i, len));
        } else {
            word += text[i];
            // The space stays with the word before it, which lets the loop below measure that word
            // with and without it.
            if (text[i] == ' ') {
                pieces.push_back(std::move(word));
                word.clear();
            }
        }
        i += len;
    }
    if (!word.empty()) {
        pieces.push_back(std::move(word));
    }
    int lines = 1;
    double used = 0;
    for (const std::string& piece : pieces) {
        double w = widthOf(piece, fontSize, bold);
        // A trailing space may hang past the edge.
        double fit =
            piece.back() == ' ' ? widthOf(piece.substr(0, piece.size() - 1), fontSize, bold) : w;
        if (used > 0 && used + fit > width) {
            ++lines;
            used = 0;
        }
        if (used == 0 && fit > width) {
            // A word longer than the line is broken anywhere.
            lines += static_cast<int>(std::ceil(fit / width)) - 1;
            // A word of 250 at width 100 adds two lines and leaves 50 used on the last one, where
            // the next piece goes on.
            used = std::fmod(w, width);
            continue;
        }
        used += w;
    }
    return lines;
}

}  // namespace

CustomLikeItemRender::CustomLikeItemRender() : tk::ItemRenderer("likeItem") {
    rowBack = add<tk::Rect>("rowBack", kRowColour);
    selectMark = add<tk::Rect>("selectMark", 0x1F96D8);
    selectMark->setVisible(false);
    subTxt = add<tk::Label>("subTxt");
    subTxt->setColor(kTextColour);
    subTxt->setWrap(true);
    subTxt->setLineHeight(kLineHeight);
    subTxt->setVerticalAlign(tk::VerticalAlign::Middle);
    addEventListener("click", [this](tk::Event&) { tapped(); });
}

CustomLikeItemRender::~CustomLikeItemRender() = default;

int CustomLikeItemRender::wrappedLineCount(const std::string& text, double width, double fontSize,
                                           bool bold) {
    // Without a width or a font size nothing can be measured, and the division by the width above
    // must not see zero. Otherwise the result is at least 1, also for empty text.
    if (width <= 0 || fontSize <= 0) {
        return 0;
    }
    int lines = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        lines += paragraphLines(text.substr(start, end == std::string::npos ? end : end - start),
                                width, fontSize, bold);
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 1;
    }
}

// The text must be in the label before the other two steps: fitText measures it and writeSub
// copies it.
void CustomLikeItemRender::dataChanged() {
    auto entry = data().asObject();
    if (!entry) {
        subTxt->setText({});
        return;
    }
    subTxt->setText(entry->get("jSub").text() + "\n" + entry->get("cSub").text());
    fitText();
    writeSub();
}

void CustomLikeItemRender::writeSub() {
    auto entry = data().asObject();
    // A list made inside a hidden panel lays rows out too; only rows on show write.
    if (!entry || parent() == nullptr || !parent()->visibleOnStage()) {
        return;
    }
    // An entry that already holds this text is not set again.
    if (entry->get("sub").text() != subTxt->text()) {
        entry->set("sub", tk::Value(subTxt->text()));
    }
}

void CustomLikeItemRender::selectedChanged() {
    rowBack->setFillColor(selected() ? selectColor : kRowColour);
    selectMark->setVisible(selected());
}

void CustomLikeItemRender::layout() {
    const double w = width(), h = height();
    rowBack->setSize(w, h);
    rowBack->setCornerRadius(h * 0.12);
    selectMark->move(0, h * 0.2);
    selectMark->setSize(std::max(4.0, h * 0.045), h * 0.6);
    selectMark->setCornerRadius(h * 0.02);
    const double padX = h * 0.2, padY = h * 0.1;
    subTxt->move(padX, padY);
    subTxt->setSize(std::max(0.0, w - 2 * padX), std::max(0.0, h - 2 * padY));
    fitText();
}

// The largest font, up to the row's own, at which the whole text fits in the row.
void CustomLikeItemRender::fitText() {
    // A row 156 high tries sizes from 30 down to 19, with 124.8 for the text. Two lines at 30 need
    // 78 and stay; five lines need 130 at 20 and 123.5 at 19. Both limits are whole numbers, so
    // steps of 1 end exactly on the smaller.
    const double h = subTxt->height();
    const double largest = std::max(10.0, std::round(height() * 0.19));
    const double smallest = std::max(10.0, std::round(height() * 0.12));
    double size = largest;
    while (size > smallest &&
           wrappedLineCount(subTxt->text(), subTxt->width(), size) * size * kLineHeight > h) {
        size -= 1;
    }
    subTxt->setFontSize(size);
}

void CustomLikeItemRender::tapped() {
    if (itemIndex() < 0) {
        return;
    }
    // Made on the first tap and used again later, so a listener has to read the index while the
    // event is being sent.
    if (!likeEvent_) {
        likeEvent_ = std::make_unique<CustomEvent>(CustomEvent::PLAY_SUB_LIKE, true);
    }
    likeEvent_->subLikeNum = static_cast<unsigned>(itemIndex());
    dispatchEvent(*likeEvent_);
}
