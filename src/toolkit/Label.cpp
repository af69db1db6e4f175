/*
 * Keeps a label's text and style, cutting each text that comes in to kMaxTextBytes before storing
 * it, and asks for a repaint from the setters.
 */
#include "toolkit/Label.h"

#include <string_view>

namespace tk {

std::string Label::bounded(std::string text) {
    if (text.size() <= kMaxTextBytes) {
        return text;
    }
    static constexpr std::string_view kEllipsis = "\u2026";
    // Leaves room for the ellipsis, 3 bytes in UTF-8: 16384 - 3 = 16381. text[cut] is the first
    // byte dropped, so when it continues a character, cut moves back to that character's lead
    // byte.
    std::size_t cut = kMaxTextBytes - kEllipsis.size();
    // Not inside a character: UTF-8 continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    text.resize(cut);
    text += kEllipsis;
    return text;
}

Label::Label(std::string name, std::string text)
    : Node(std::move(name), NodeKind::Label), text_(bounded(std::move(text))) {}

void Label::setText(std::string t) {
    // Cut first, so that the comparison is between texts cut the same way.
    t = bounded(std::move(t));
    if (t != text_) {
        text_ = std::move(t);
        invalidate();
    }
}

void Label::setColor(std::uint32_t c) {
    color_ = c;
    invalidate();
}

void Label::setFontSize(double px) {
    fontSize_ = px;
    invalidate();
}

void Label::setBold(bool b) {
    bold_ = b;
    invalidate();
}

void Label::setWrap(bool w) {
    wrap_ = w;
    invalidate();
}

void Label::setAlign(TextAlign a) {
    align_ = a;
    invalidate();
}

void Label::setVerticalAlign(VerticalAlign a) {
    valign_ = a;
    invalidate();
}

void Label::setLineHeight(double factor) {
    lineHeight_ = factor;
    invalidate();
}

}  // namespace tk
