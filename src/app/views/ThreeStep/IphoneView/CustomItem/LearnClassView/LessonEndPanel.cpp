/*
 * Builds a lesson's end card with an optional hint and ad picture, and lays it out for a given
 * screen size. The constructor decides which optional nodes exist; hint_ and ad_ stay null
 * otherwise, and the layout tests them. The card's contents are placed in the card's own
 * coordinates, the backdrop and ad in the panel's.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/LessonEndPanel.h"

#include <algorithm>
#include <utility>

#include "app/Config.h"
#include "app/Palette.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/EndControlButtonGroup.h"
#include "toolkit/Label.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"

namespace {

// The card's picture and the ad's picture, at their own sizes.
constexpr double kCardWidth = 600;
constexpr double kCardHeight = 460;
constexpr double kAdWidth = 600;
constexpr double kAdHeight = 84;

}  // namespace

LessonEndPanel::LessonEndPanel(std::unique_ptr<EndControlButtonGroup> buttons, Parts parts)
    : tk::Node("playOverGroup") {
    setMouseEnabled(true);
    backdrop_ = add<tk::Rect>("endBackdrop", 0x000000);
    backdrop_->setFillAlpha(0.45);
    card_ = add<tk::Node>("endCard");
    picture_ = card_->add<tk::Picture>("endPicture", "Asset/learnClassAsset/endBack.png");
    picture_->setScaleMode(tk::ScaleMode::Letterbox);
    picture_->setMouseEnabled(false);
    title_ = card_->add<tk::Label>("endTitle", "本课学完啦！");
    title_->setColor(0x3A4A57);
    title_->setBold(true);
    if (parts.hint) {
        hint_ = card_->add<tk::Label>("endHint");
        hint_->setColor(palette::kSubtleText);
    }
    for (tk::Label* label : {title_, hint_}) {
        if (label != nullptr) {
            label->setAlign(tk::TextAlign::Center);
            label->setVerticalAlign(tk::VerticalAlign::Middle);
            label->setMouseEnabled(false);
        }
    }
    if (hint_ != nullptr) {
        // Both bindings lead to showHint(), which reads the two flags afresh, so it does not
        // matter which one changed.
        hintNext_ = Config::hasNext.bind([this](const bool&) { showHint(); });
        hintPre_ = Config::hasPre.bind([this](const bool&) { showHint(); });
    }
    // The name is set while `buttons` still holds the group: the move below empties it, and
    // buttons_ keeps the pointer addChild returns.
    buttons->setName("endControlBtn");
    buttons_ = static_cast<EndControlButtonGroup*>(card_->addChild(std::move(buttons)));
    close_ = card_->add<tk::Picture>("closeBtn", "Asset/close.png");
    close_->setScaleMode(tk::ScaleMode::Letterbox);
    if (parts.adPicture) {
        ad_ = add<tk::Picture>("adPng", "Asset/learnClassAsset/adPng.png");
        ad_->setScaleMode(tk::ScaleMode::Letterbox);
        ad_->setVisible(false);
    }
    setVisible(false);
}

LessonEndPanel::~LessonEndPanel() = default;

void LessonEndPanel::showHint() {
    // The next lesson takes precedence: with both flags true the text offers that one.
    hint_->setText(Config::hasNext.get()  ? "再听一遍，或者继续下一课"
                   : Config::hasPre.get() ? "再听一遍，或者回到上一课"
                                          : "再听一遍，巩固一下");
}

void LessonEndPanel::place(double w, double h, double s) {
    setSize(w, h);
    backdrop_->setSize(w, h);
    // At w 750, h 1334 and s 1 the card is min(645, 600) = 600 wide and 460 high; with an ad its
    // top is at 437 - 40 = 397.
    const double cardWidth = std::min(w * 0.86, kCardWidth * s);
    const double cardHeight = cardWidth * kCardHeight / kCardWidth;
    // Above the ad's picture, when there is one.
    const double cardY =
        ad_ != nullptr ? std::max(0.0, (h - cardHeight) / 2 - 40 * s) : (h - cardHeight) / 2;
    // With an ad the top is clamped at 0: a height of 500 at the same width would otherwise give
    // 20 - 40 = -20.
    card_->move((w - cardWidth) / 2, cardY);
    card_->setSize(cardWidth, cardHeight);
    picture_->setSize(cardWidth, cardHeight);
    // In the card picture's white band, above the buttons.
    title_->move(0, cardHeight * 0.45);
    // With a hint the title ends at 0.45 + 0.13 = 0.58 of the card's height, where the hint
    // starts; the hint ends at 0.67, just above the buttons. Change these fractions together.
    title_->setSize(cardWidth, cardHeight * (hint_ != nullptr ? 0.13 : 0.15));
    title_->setFontSize(cardWidth * 44 / kCardWidth);
    if (hint_ != nullptr) {
        hint_->move(0, cardHeight * 0.58);
        hint_->setSize(cardWidth, cardHeight * 0.09);
        hint_->setFontSize(cardWidth * 26 / kCardWidth);
    }
    // The buttons take the empty lower part of the card's picture.
    buttons_->move(cardWidth * 0.04, cardHeight * 0.68);
    buttons_->setSize(cardWidth * 0.92, cardHeight * 0.28);
    const double closeSize = 64 * s;
    close_->move(cardWidth - closeSize - 12 * s, 12 * s);
    close_->setSize(closeSize, closeSize);
    if (ad_ != nullptr) {
        const double adWidth = std::min(w * 0.86, kAdWidth * s);
        ad_->move((w - adWidth) / 2, cardY + cardHeight + 30 * s);
        ad_->setSize(adWidth, adWidth * kAdHeight / kAdWidth);
    }
}
