/*
 * Stores the fill, corner and border settings of a rectangle and invalidates the node so that they
 * are painted again.
 */
#include "toolkit/Rect.h"

namespace tk {

Rect::Rect(std::string name, std::uint32_t fill)
    : Node(std::move(name), NodeKind::Rect), fill_(fill) {}

void Rect::setFillColor(std::uint32_t c) {
    if (fill_ != c) {
        fill_ = c;
        invalidate();
    }
}

// The value is stored as given, without clamping.
void Rect::setFillAlpha(double a) {
    fillAlpha_ = a;
    invalidate();
}

void Rect::setCornerRadius(double r) {
    radius_ = r;
    invalidate();
}

void Rect::setStroke(std::uint32_t color, double width) {
    stroke_ = color;
    strokeWidth_ = width;
    invalidate();
}

}  // namespace tk
