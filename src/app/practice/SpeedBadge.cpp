/*
 * Shows the current practice speed and resets it on a tap. The tap only changes the shared
 * setting; the text and visibility then follow through the binding, as they do for a change made
 * elsewhere.
 */
#include "app/practice/SpeedBadge.h"

#include <cstdio>

#include "app/practice/PracticeSettings.h"
#include "toolkit/Label.h"
#include "toolkit/Rect.h"

namespace practice {

namespace {

constexpr std::uint32_t kBadge = 0xFF9933;

}  // namespace

SpeedBadge::SpeedBadge() : tk::Node("speedBadge") {
    setMouseEnabled(true);
    back_ = add<tk::Rect>("back", kBadge);
    back_->setMouseEnabled(false);
    label_ = add<tk::Label>("label");
    label_->setColor(0xFFFFFF);
    label_->setBold(true);
    label_->setAlign(tk::TextAlign::Center);
    label_->setVerticalAlign(tk::VerticalAlign::Middle);
    label_->setMouseEnabled(false);
    addEventListener("click", [](tk::Event&) { PracticeSettings::setSpeed(1.0); });
    speed_ = PracticeSettings::speed.bind([this](const double& speed) { show(speed); });
}

// %g drops trailing zeros, giving "0.5x" or "0.75x". The exact comparison works because the
// settings hold only listed choices, 1.0 among them.
void SpeedBadge::show(double speed) {
    char text[16];
    std::snprintf(text, sizeof text, "%gx", speed);
    label_->setText(text);
    setVisible(speed != 1.0);
}

// Finds the visible part of the picture, centred in its node. A 400 by 200 node with aspect 1
// shows 200 by 200, so the right edge is at x + 300. With aspect 4 it shows 400 by 100 and the top
// is at y + 50. An aspect of 0 uses the whole node.
void SpeedBadge::placeOn(const tk::Node& picture, double s, double aspect) {
    const double w = 112 * s, h = 48 * s, inset = 14 * s;
    double shownW = picture.width(), shownH = picture.height();
    if (aspect > 0 && shownH > 0) {
        if (shownW / shownH > aspect) {
            shownW = shownH * aspect;
        } else {
            shownH = shownW / aspect;
        }
    }
    const double right = picture.x() + (picture.width() + shownW) / 2;
    const double top = picture.y() + (picture.height() - shownH) / 2;
    setSize(w, h);
    move(right - w - inset, top + inset);
    back_->setSize(w, h);
    back_->setCornerRadius(h / 2);
    label_->setSize(w, h);
    label_->setFontSize(h * 0.52);
}

}  // namespace practice
