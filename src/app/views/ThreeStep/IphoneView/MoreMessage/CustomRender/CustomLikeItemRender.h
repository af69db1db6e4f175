#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "toolkit/ItemRenderer.h"

class CustomEvent;

namespace tk {
class Label;
class Rect;
}  // namespace tk

// A row of the favourites list: the line in English above its Chinese. It writes that text into
// the entry's field `sub` when it shows the entry, so the entry is stored with it. A tap sends
// "playSubLike" (bubbling) with the row's index.
class CustomLikeItemRender : public tk::ItemRenderer {
public:
    static constexpr std::uint32_t kRowColour = 0xF4F7F9;
    static constexpr std::uint32_t kTextColour = 0x333333;

    CustomLikeItemRender();
    ~CustomLikeItemRender() override;

    // Background of the selected row.
    std::uint32_t selectColor = 0xD9EEFB;

    tk::Rect* rowBack = nullptr;
    // Marks the selected row at its left edge.
    tk::Rect* selectMark = nullptr;
    tk::Label* subTxt = nullptr;

    // Writes the text shown into the entry's field `sub`, while the list is on show. Rows do it
    // when they receive an entry; the panel has the rows in view do it when it is shown.
    void writeSub();

    // How many lines `text` takes when wrapped at `width` in the application's font: the
    // favourites rows and the panel's text view size themselves with it.
    static int wrappedLineCount(const std::string& text, double width, double fontSize,
                                bool bold = false);

protected:
    void dataChanged() override;
    void selectedChanged() override;
    void layout() override;

private:
    void fitText();
    void tapped();

    std::unique_ptr<CustomEvent> likeEvent_;
};
