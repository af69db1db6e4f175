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

// A row of the subtitle list: the label `subTxt` shows the row's `sub` text; the highlight
// `selectColor` is visible exactly while the row is selected; `moveColor` is the hairline under
// the row. A tap dispatches "subItemClick" (bubbling) with `subItemNum` = the row's index and
// goes no further: the host decides what becomes selected.
class subItemRender : public tk::ItemRenderer {
public:
    static constexpr std::uint32_t kTextColor = 0x333333;
    static constexpr std::uint32_t kSelectColor = 0xE3F4FD;
    static constexpr std::uint32_t kLineColor = 0xE6EEF3;

    subItemRender();
    ~subItemRender() override;

    // Text size and margins of a row in a list `width` wide.
    static double fontSizeFor(double width);
    static double sidePaddingFor(double width);
    static double verticalPaddingFor(double width);

    tk::Label* subTxt = nullptr;
    tk::Rect* selectColor = nullptr;
    tk::Rect* moveColor = nullptr;

protected:
    void dataChanged() override;
    void selectedChanged() override;
    void layout() override;

private:
    void tapped(tk::Event& click);

    std::unique_ptr<CustomEvent> clickEvent_;
};
