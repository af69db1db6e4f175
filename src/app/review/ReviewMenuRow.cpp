/*
 * Shows a menu row whose badge carries the count of lines due today, and pushes the review screen
 * on a click. The count is worked out afresh from the review list on each ReviewFeature change
 * notice, so code that alters the list has to announce it for the badge to follow.
 */
#include "app/review/ReviewMenuRow.h"

#include <algorithm>

#include "app/CorvanEnglish.h"
#include "app/review/MarkedSentence.h"
#include "app/review/ReviewFeature.h"
#include "app/review/ReviewView.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/SlideBarRow.h"
#include "toolkit/Label.h"
#include "toolkit/Rect.h"

ReviewMenuRow::ReviewMenuRow() : tk::Node("reviewEntry") {
    setMouseEnabled(true);
    row_ = add<SlideBarRow>("reviewRow", "Asset/review/review.png", kText, true);
    // The row, badge and number give up the mouse, so the click belongs to this node, which holds
    // the listener.
    row_->setMouseEnabled(false);
    badge_ = add<tk::Rect>("reviewBadge", MarkedSentence::kMarkColor);
    badge_->setMouseEnabled(false);
    count = add<tk::Label>("reviewCount");
    count->setColor(0xFFFFFF);
    count->setBold(true);
    count->setAlign(tk::TextAlign::Center);
    count->setVerticalAlign(tk::VerticalAlign::Middle);
    count->setMouseEnabled(false);
    addEventListener("click", [this](tk::Event&) { open(); });
    changes_ = ReviewFeature::changes().bind([this](const int&) { refresh(); });
}

void ReviewMenuRow::refresh() {
    const std::optional<int> today = ReviewFeature::today();
    // Without a known day nothing can be due, so the count falls to 0.
    dueCount_ = today ? static_cast<int>(ReviewFeature::list().due(*today).size()) : 0;
    count->setText(std::to_string(dueCount_));
    // Nothing due: a grey badge, so the entry still says there is nothing to do today.
    badge_->setFillColor(dueCount_ > 0 ? MarkedSentence::kMarkColor : 0xB8C4CE);
}

void ReviewMenuRow::onResize() {
    const double w = width(), h = height();
    row_->setSize(w, h);
    const double bh = h * 0.4, bw = std::max(bh, h * 0.62);
    // Placed from the right edge: a 600 by 100 row gives a 62 by 40 badge at x = 600 - 80 - 62 -
    // 10 = 448, y = 30.
    badge_->move(w - h * 0.8 - bw - h * 0.1, (h - bh) / 2);
    badge_->setSize(bw, bh);
    badge_->setCornerRadius(bh / 2);
    count->move(badge_->x(), badge_->y());
    count->setSize(bw, bh);
    count->setFontSize(bh * 0.62);
}

void ReviewMenuRow::open() {
    if (CorvanEnglish* app = CorvanEnglish::instanceOrNull()) {
        app->navigator().push(ReviewView::screenClass());
    }
}
