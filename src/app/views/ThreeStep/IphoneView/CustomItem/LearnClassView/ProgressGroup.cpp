/*
 * Draws a rounded bar from two stacked rectangles. A new rate and a resize both end in layout(),
 * which sizes both rectangles from the stored rate and the node's current size.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ProgressGroup.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "toolkit/Rect.h"

ProgressGroup::ProgressGroup(std::string name) : tk::Node(std::move(name)) {
    progressBack = add<tk::Rect>("progressBack", kTrackColor);
    progressRect = add<tk::Rect>("progressRect", kBarColor);
    progressBack->setMouseEnabled(false);
    progressRect->setMouseEnabled(false);
    setSize(750, 8);
}

ProgressGroup::~ProgressGroup() = default;

void ProgressGroup::setProgress(double rate) {
    // NaN is caught first because clamp would pass it through into the bar's width.
    rate_ = std::isnan(rate) ? 0 : std::clamp(rate, 0.0, 1.0);
    layout();
}

void ProgressGroup::onResize() {
    layout();
}

void ProgressGroup::layout() {
    const double w = width(), h = height();
    progressBack->setSize(w, h);
    // Exactly the group's width at 1, not a product that may fall a hair short.
    progressRect->setSize(rate_ >= 1 ? w : rate_ * w, h);
    // Half the height makes the ends semicircles: 4 at the initial height of 8.
    const double radius = h / 2;
    progressBack->setCornerRadius(radius);
    progressRect->setCornerRadius(radius);
}
