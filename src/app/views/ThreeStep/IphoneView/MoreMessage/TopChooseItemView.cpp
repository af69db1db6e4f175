/*
 * Builds a bar of up to three tabs and keeps one of them chosen. A tap goes through tapped(),
 * which has choose() store the id and repaint, and then dispatches the event; a direct call of
 * choose() gives the same repaint with no event. lastClickGroup_ holds the choice, and paintTabs()
 * derives the colours of all three tabs from it. A change of hasSubBtn shows or hides two tabs,
 * lays the bar out again and may move the choice.
 */
#include "app/views/ThreeStep/IphoneView/MoreMessage/TopChooseItemView.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "toolkit/Label.h"
#include "toolkit/Rect.h"

namespace MoreMessage {

TopChooseItemView::TopChooseItemView(std::string name) : tk::Node(std::move(name)) {
    addTab("collect", "我的收藏", collectGroup, collectBackColor, collectLabel);
    addTab("key", "课程要点", keyGroup, keyBackColor, keyLabel);
    addTab("sub", "全部字幕", subGroup, subBackColor, subLabel);
    paintTabs();
    hasSubBtnChange_ = hasSubBtn.subscribe([this](const bool& offered) {
        keyGroup->setVisible(offered);
        subGroup->setVisible(offered);
        layout();
        // A tab that goes away cannot stay chosen: back to the favourites, and the host follows.
        if (!offered && lastClickGroup_ != "collect") {
            tapped("collect");
        }
    });
}

TopChooseItemView::~TopChooseItemView() = default;

// Fills the caller's member pointers through the references, so paintTabs() and layout() may run
// only once all three tabs are added. The click handler captures a copy of id, because the
// parameter no longer exists when a tap comes.
void TopChooseItemView::addTab(const std::string& id, const std::string& text, tk::Node*& group,
                               tk::Rect*& back, tk::Label*& label) {
    group = add<tk::Node>(id);
    group->setMouseEnabled(true);
    back = group->add<tk::Rect>(id + "BackColor", kOtherBack);
    label = group->add<tk::Label>(id + "Label", text);
    label->setAlign(tk::TextAlign::Center);
    label->setVerticalAlign(tk::VerticalAlign::Middle);
    label->setBold(true);
    group->addEventListener("click", [this, id](tk::Event&) { tapped(id); });
}

void TopChooseItemView::tapped(const std::string& tabId) {
    if (tabId == lastClickGroup_) {
        return;
    }
    // The choice is stored before the event goes out, so a listener that asks lastClickGroup()
    // already gets the new id.
    choose(tabId);
    if (!chooseEvent_) {
        chooseEvent_ = std::make_unique<CustomEvent>(CustomEvent::TOP_CHOOSE);
    }
    chooseEvent_->chooseName = tabId;
    dispatchEvent(*chooseEvent_);
}

void TopChooseItemView::choose(const std::string& tabId) {
    // An unknown id leaves the choice as it was; storing it would paint all three tabs as not
    // chosen.
    if (tabId != "collect" && tabId != "key" && tabId != "sub") {
        return;
    }
    lastClickGroup_ = tabId;
    paintTabs();
}

void TopChooseItemView::paintTabs() {
    for (auto [id, back, label] :
         {std::tuple{"collect", collectBackColor, collectLabel},
          std::tuple{"key", keyBackColor, keyLabel}, std::tuple{"sub", subBackColor, subLabel}}) {
        const bool chosen = lastClickGroup_ == id;
        back->setFillColor(chosen ? kChosenBack : kOtherBack);
        label->setColor(chosen ? kChosenText : kOtherText);
    }
}

void TopChooseItemView::onResize() {
    layout();
}

// For a bar of 612 x 50 the gap is 6 and each tab (612 - 12) / 3 = 200 wide, at x 0, 206 and 412.
// Tabs not offered keep their old size until hasSubBtn turns true and this runs again.
void TopChooseItemView::layout() {
    const double w = width(), h = height();
    const double gap = std::max(4.0, h * 0.12);
    std::vector<tk::Node*> shown{collectGroup};
    if (hasSubBtn.get()) {
        shown.push_back(keyGroup);
        shown.push_back(subGroup);
    }
    // Tabs keep the width of three even when one is offered, so the bar reads as tabs everywhere.
    const double tabWidth = std::max(0.0, (w - gap * 2) / 3);
    double x = 0;
    for (tk::Node* group : shown) {
        group->move(x, 0);
        group->setSize(tabWidth, h);
        for (const auto& child : group->children()) {
            child->setSize(tabWidth, h);
        }
        x += tabWidth + gap;
    }
    for (tk::Rect* back : {collectBackColor, keyBackColor, subBackColor}) {
        back->setCornerRadius(h * 0.24);
    }
    for (tk::Label* label : {collectLabel, keyLabel, subLabel}) {
        label->setFontSize(std::max(12.0, h * 0.4));
    }
}

}  // namespace MoreMessage
