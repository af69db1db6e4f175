/*
 * Draws one subtitle row and reports taps on it by index. The list's data, selection and size each
 * reach the row through their own override, and each override touches only the parts that depend
 * on it. The highlight is added first and the label last, and none of the three takes the mouse,
 * so a tap lands on the row itself.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/CustomSkin/subItemRender.h"

#include <algorithm>

#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "toolkit/Label.h"
#include "toolkit/Rect.h"

subItemRender::subItemRender() : tk::ItemRenderer("subItemRender") {
    selectColor = add<tk::Rect>("selectColor", kSelectColor);
    selectColor->setVisible(false);
    selectColor->setMouseEnabled(false);
    moveColor = add<tk::Rect>("moveColor", kLineColor);
    moveColor->setMouseEnabled(false);
    subTxt = add<tk::Label>("subTxt");
    subTxt->setColor(kTextColor);
    subTxt->setWrap(true);
    subTxt->setVerticalAlign(tk::VerticalAlign::Middle);
    subTxt->setMouseEnabled(false);
    addEventListener("click", [this](tk::Event& e) { tapped(e); });
}

subItemRender::~subItemRender() = default;

// A width of 750 gives 30; the limits take over below 600 and above 1100.
double subItemRender::fontSizeFor(double width) {
    return std::clamp(width / 25, 24.0, 44.0);
}

// A width of 750 gives 33.75 on each side.
double subItemRender::sidePaddingFor(double width) {
    return std::clamp(width * 0.045, 16.0, 64.0);
}

// A width of 750 gives 12; below 500 it stays at 8 and above 1500 at 24.
double subItemRender::verticalPaddingFor(double width) {
    return std::clamp(width * 0.016, 8.0, 24.0);
}

void subItemRender::dataChanged() {
    subTxt->setText(data().get("sub").text());
}

void subItemRender::selectedChanged() {
    selectColor->setVisible(selected());
    subTxt->setBold(selected());
}

void subItemRender::layout() {
    const double w = width(), h = height();
    selectColor->setSize(w, h);
    // Never thinner than 1: a row 1500 wide gets a line of 2, one 600 wide still gets 1.
    const double line = std::max(1.0, w / 750);
    moveColor->move(0, h - line);
    moveColor->setSize(w, line);
    const double side = sidePaddingFor(w);
    subTxt->move(side, 0);
    subTxt->setSize(std::max(0.0, w - 2 * side), h);
    subTxt->setFontSize(fontSizeFor(w));
}

void subItemRender::tapped(tk::Event& click) {
    // The list would select the row on its own; selection is the host's to set.
    click.stopPropagation();
    // A negative index would turn into a huge number in the unsigned cast below.
    if (itemIndex() < 0) {
        return;
    }
    if (!clickEvent_) {
        clickEvent_ = std::make_unique<CustomEvent>(CustomEvent::SUB_ITEM_CLICK, true);
    }
    clickEvent_->subItemNum = static_cast<unsigned>(itemIndex());
    dispatchEvent(*clickEvent_);
}
