/*
 * Builds three round buttons on a card and keeps one of them shown as chosen. A tap runs tapped(),
 * which restarts the hide timer if the chooser is on screen, stores the mode, recolours the
 * circles through choose() and then dispatches the event. Colours are never set on the nodes by
 * choose() itself: it writes the three observables, and the bindings made in the constructor carry
 * each value to its circle and label. The button's mode doubles as its index in `buttons_`, so the
 * two must stay equal.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ChangeSubGroup.h"

#include <algorithm>
#include <utility>

#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "toolkit/Label.h"
#include "toolkit/Rect.h"
#include "toolkit/Scheduler.h"

namespace {

constexpr std::uint32_t kPanelEdge = 0xD5DCE3;

}  // namespace

ChangeSubGroup::ChangeSubGroup(std::string name) : tk::Node(std::move(name)) {
    // The card under the buttons takes the taps between them, so none falls through to the list.
    back_ = add<tk::Rect>("back", 0xFFFFFF);
    buttons_[0] = makeButton("cBtn", "中", fristColor, 0);
    buttons_[1] = makeButton("cjBtn", "中英", secondColor, 1);
    buttons_[2] = makeButton("jBtn", "英", thridColor, 2);
    fristLabel = buttons_[0].label;
    secondLabel = buttons_[1].label;
    thridLabel = buttons_[2].label;
    for (int i = 0; i < 3; ++i) {
        Button b = buttons_[i];
        // The lambda holds its own copy of the Button, because the loop variable is gone by the
        // time a colour changes.
        colorBindings_[i] = b.color->bind([b](const std::uint32_t& fill) {
            b.circle->setFillColor(fill);
            b.label->setColor(fill == kChosenColor ? kOtherColor : kChosenColor);
        });
    }
    tk::Node::setVisible(false);
    setSize(360, 128);
}

ChangeSubGroup::~ChangeSubGroup() = default;

ChangeSubGroup::Button ChangeSubGroup::makeButton(const std::string& id, const std::string& text,
                                                  tk::Observable<std::uint32_t>& color,
                                                  unsigned mode) {
    tk::Node* group = add<tk::Node>(id);
    auto* circle = group->add<tk::Rect>("circle", color.get());
    auto* label = group->add<tk::Label>("label", text);
    label->setAlign(tk::TextAlign::Center);
    label->setVerticalAlign(tk::VerticalAlign::Middle);
    label->setBold(true);
    label->setMouseEnabled(false);
    Button b{group, circle, label, &color, mode};
    // Looks the button up by mode at tap time, since `buttons_` has not been filled yet when this
    // listener is added.
    group->addEventListener("click", [this, mode](tk::Event&) { tapped(buttons_[mode]); });
    return b;
}

void ChangeSubGroup::onResize() {
    const double w = width(), h = height();
    back_->setSize(w, h);
    back_->setCornerRadius(std::min(h / 2, 32.0));
    back_->setStroke(kPanelEdge, 2);
    const double place = w / 3;
    // Limited by both directions: at 360 x 128 a place is 120 wide and the circle is min(98.4,
    // 97.28) = 97.28.
    const double size = std::max(0.0, std::min(place * 0.82, h * 0.76));
    for (int i = 0; i < 3; ++i) {
        const Button& b = buttons_[i];
        b.group->move(place * i + (place - size) / 2, (h - size) / 2);
        b.group->setSize(size, size);
        b.circle->setSize(size, size);
        b.circle->setCornerRadius(size / 2);
        b.circle->setStroke(kChosenColor, std::max(2.0, size / 36));
        // The size test below counts bytes: in UTF-8 "中" takes 3 and "中英" takes 6, so only the
        // latter gets the smaller font.
        b.label->setSize(size, size);
        // "中英" must fit the circle as well as one character does.
        b.label->setFontSize(size * (b.label->text().size() > 3 ? 0.3 : 0.38));
    }
}

void ChangeSubGroup::setVisible(bool visible) {
    // Showing a chooser that is already shown leaves its running timer alone; only a tap prolongs
    // it.
    if (visible == this->visible()) {
        return;
    }
    timeNum.reset();
    tk::Node::setVisible(visible);
    if (visible) {
        startHideTimer();
    }
}

void ChangeSubGroup::startHideTimer() {
    timeNum = tk::Scheduler::current().setTimeout(kHideDelay, [this] { setVisible(false); });
}

void ChangeSubGroup::tapped(const Button& button) {
    // A tap sent in code to a hidden chooser still changes the mode, but starts no timer.
    if (visible()) {
        startHideTimer();
    }
    localNum_ = button.mode;
    choose(button.mode);
    if (!changeEvent_) {
        changeEvent_ = std::make_unique<CustomEvent>(CustomEvent::CHANGE_SUB);
    }
    // One event object serves all taps, so a listener that needs the mode later must copy it out.
    changeEvent_->showSubNum = localNum_;
    dispatchEvent(*changeEvent_);
}

void ChangeSubGroup::choose(unsigned mode) {
    for (const Button& b : buttons_) {
        *b.color = b.mode == mode ? kChosenColor : kOtherColor;
    }
}
