/*
 * Stores a text and its style, calling invalidate() after a change. Only setText compares with the
 * old value first, so setting the same text again costs nothing; the style setters invalidate even
 * when the value stays the same.
 */
#include "toolkit/Label.h"

namespace tk {

Label::Label(std::string name, std::string text)
    : Node(std::move(name), NodeKind::Label), text_(std::move(text)) {}

void Label::setText(std::string t) {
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
