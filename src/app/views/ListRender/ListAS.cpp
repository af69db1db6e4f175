#include "app/views/ListRender/ListAS.h"

#include "app/Palette.h"
#include "app/layout/TabletLayout.h"
#include "toolkit/Label.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"

ListAS::ListAS(std::string labelField)
    : tk::ItemRenderer("row"), labelField_(std::move(labelField)) {
    auto* line = add<tk::Rect>("rowLine", 0xE1E8EE);
    line->setMouseEnabled(false);
    label_ = add<tk::Label>("label");
    label_->setColor(palette::kText);
    label_->setVerticalAlign(tk::VerticalAlign::Middle);
    label_->setMouseEnabled(false);
    icon_ = add<tk::Picture>("icon");
    icon_->setScaleMode(tk::ScaleMode::Letterbox);
    icon_->setMouseEnabled(false);
}

ListAS::~ListAS() = default;

void ListAS::dataChanged() {
    label_->setText(data().get(labelField_).text());
    icon_->setSource(iconFor(data()));
}

void ListAS::layout() {
    const double w = width(), h = height();
    if (TabletLayout::active()) {
        // A tablet's row is a column's, a third of the screen: a long title takes two lines, and
        // the star keeps a size that can be seen.
        const double star = h * 0.22;
        label_->setWrap(true);
        label_->setFontSize(h * 0.27);
        label_->move(0.07 * w, 0);
        label_->setSize(w - 0.07 * w - 3 * star, h);
        icon_->setSize(star, star);
        icon_->move(w - 2 * star, (h - star) / 2);
        if (auto* line = childByName("rowLine")) {
            line->move(0.05 * w, h - 1);
            line->setSize(0.9 * w, 1);
        }
        return;
    }
    label_->setFontSize(h * 0.36);
    label_->move(0.13 * w, 0);
    label_->setSize(0.77 * w, h);
    const double iconSize = 0.025 * w;
    icon_->setSize(iconSize, iconSize);
    icon_->move(w - 3 * iconSize, (h - iconSize) / 2);
    if (auto* line = childByName("rowLine")) {
        line->move(0.05 * w, h - 1);
        line->setSize(0.9 * w, 1);
    }
}
