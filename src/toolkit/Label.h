#pragma once

#include <cstdint>
#include <string>

#include "toolkit/Node.h"

namespace tk {

enum class TextAlign { Left, Center, Right };
enum class VerticalAlign { Top, Middle, Bottom };

// A text in the application's font (CJK-capable), in pixels. Wrapping lines at the node's width
// when `wrap` is set; otherwise one line per "\n".
class Label : public Node {
public:
    explicit Label(std::string name = {}, std::string text = {});

    const std::string& text() const { return text_; }
    void setText(std::string t);
    std::uint32_t color() const { return color_; }
    void setColor(std::uint32_t c);
    double fontSize() const { return fontSize_; }
    void setFontSize(double px);
    bool bold() const { return bold_; }
    void setBold(bool b);
    bool wrap() const { return wrap_; }
    void setWrap(bool w);
    TextAlign align() const { return align_; }
    void setAlign(TextAlign a);
    VerticalAlign verticalAlign() const { return valign_; }
    void setVerticalAlign(VerticalAlign a);
    double lineHeight() const { return lineHeight_; }  // multiple of the font size
    void setLineHeight(double factor);

private:
    std::string text_;
    std::uint32_t color_ = 0x333333;
    double fontSize_ = 28;
    bool bold_ = false;
    bool wrap_ = false;
    TextAlign align_ = TextAlign::Left;
    VerticalAlign valign_ = VerticalAlign::Top;
    double lineHeight_ = 1.3;
};

}  // namespace tk
