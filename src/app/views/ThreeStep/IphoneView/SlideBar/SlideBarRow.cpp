/*
 * Lays out one menu line, an icon, a text and an optional chevron, with every size but the text's
 * width taken from the row's height.
 */
#include "app/views/ThreeStep/IphoneView/SlideBar/SlideBarRow.h"

#include <algorithm>

#include "app/Palette.h"
#include "toolkit/Label.h"
#include "toolkit/Picture.h"

SlideBarRow::SlideBarRow(std::string name, std::string icon, std::string text, bool chevron)
    : tk::Node(std::move(name)) {
    icon_ = add<tk::Picture>("icon", std::move(icon));
    icon_->setScaleMode(tk::ScaleMode::Letterbox);
    label_ = add<tk::Label>("label", std::move(text));
    label_->setColor(palette::kText);
    label_->setVerticalAlign(tk::VerticalAlign::Middle);
    if (chevron) {
        chevron_ = add<tk::Label>("chevron", "›");
        chevron_->setColor(palette::kSubtleText);
        chevron_->setAlign(tk::TextAlign::Right);
        chevron_->setVerticalAlign(tk::VerticalAlign::Middle);
    }
}

// At height 100 the icon is 52 wide at x 32, the text starts at 106 and stops 50 short of the
// right edge, and the chevron ends 30 short of it. A row too narrow for that gets a text width of
// 0, not a negative one.
void SlideBarRow::onResize() {
    const double w = width(), h = height();
    const double iconSize = h * 0.52;
    const double left = h * 0.32;
    icon_->move(left, (h - iconSize) / 2);
    icon_->setSize(iconSize, iconSize);
    const double textX = left + iconSize + h * 0.22;
    label_->move(textX, 0);
    label_->setSize(std::max(0.0, w - textX - h * 0.5), h);
    label_->setFontSize(h * 0.29);
    if (chevron_ != nullptr) {
        chevron_->move(w - h * 0.8, 0);
        chevron_->setSize(h * 0.5, h);
        chevron_->setFontSize(h * 0.42);
    }
}
