#pragma once

#include <cstddef>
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
    // The longest text a label lays out, in UTF-8 bytes: far beyond any line, title or lesson
    // text, and short enough to lay out within a frame. A longer text is cut to it, ending in
    // an ellipsis.
    static constexpr std::size_t kMaxTextBytes = 16 * 1024;
    // `text` as a label shows it: whole, or cut at a character boundary and ended with "…" so
    // that it takes kMaxTextBytes at most.
    static std::string bounded(std::string text);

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
