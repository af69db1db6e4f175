/*
 * Describes a rectangle's look as plain values that are read through getters and changed through
 * setters that request a repaint.
 */
#pragma once

#include <cstdint>

#include "toolkit/Node.h"

namespace tk {

// A filled rectangle with optional rounded corners and border. Colours are 0xRRGGBB.
class Rect : public Node {
public:
    explicit Rect(std::string name = {}, std::uint32_t fill = 0xFFFFFF);

    std::uint32_t fillColor() const { return fill_; }
    void setFillColor(std::uint32_t c);
    double fillAlpha() const { return fillAlpha_; }
    void setFillAlpha(double a);
    double cornerRadius() const { return radius_; }
    void setCornerRadius(double r);
    std::uint32_t strokeColor() const { return stroke_; }
    double strokeWidth() const { return strokeWidth_; }
    void setStroke(std::uint32_t color, double width);

private:
    std::uint32_t fill_;
    // Separate from the node's own alpha().
    double fillAlpha_ = 1;
    double radius_ = 0;
    std::uint32_t stroke_ = 0;
    // Stays 0 until setStroke() is called, which sets colour and width together.
    double strokeWidth_ = 0;
};

}  // namespace tk
