/*
 * Draws a download's progress as a card with a bar and a whole-number percentage.
 * setProgressLength() stores the rate and showRate() turns it into bar length and text; layout()
 * places everything from the current size and ends in showRate(), so a resize keeps the rate. A
 * tap on the close button only dispatches an event: the pop-up does not hide itself.
 */
#include "app/views/ThreeStep/IphoneView/PopUpGroup.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/Palette.h"
#include "toolkit/Label.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"

namespace {

constexpr double kBarShare = 0.6;
constexpr std::uint32_t kTrackColour = 0xE1E8EE;

}  // namespace

PopUpGroup::PopUpGroup() : tk::Node("popUpProgress") {
    // The card takes the taps that land on it, so none reaches what lies beneath.
    card_ = add<tk::Rect>("card", palette::kCard);
    card_->setCornerRadius(24);
    caption_ = add<tk::Label>("caption", kCaption);
    caption_->setColor(palette::kText);
    caption_->setFontSize(32);
    caption_->setBold(true);
    caption_->setAlign(tk::TextAlign::Center);
    caption_->setVerticalAlign(tk::VerticalAlign::Middle);
    caption_->setMouseEnabled(false);
    track_ = add<tk::Rect>("barTrack", kTrackColour);
    track_->setMouseEnabled(false);
    bar_ = add<tk::Rect>("bar", palette::kBlue);
    bar_->setMouseEnabled(false);
    percent_ = add<tk::Label>("percent");
    percent_->setColor(palette::kSubtleText);
    percent_->setFontSize(26);
    percent_->setAlign(tk::TextAlign::Center);
    percent_->setVerticalAlign(tk::VerticalAlign::Middle);
    percent_->setMouseEnabled(false);
    closeBtn_ = add<tk::Picture>("closeBtn", "Asset/close.png");
    closeBtn_->addEventListener("click", [this](tk::Event&) { dispatchEvent("closePopUp"); });
    showRate();
}

PopUpGroup::~PopUpGroup() = default;

// NaN needs its own test: std::clamp would pass it through, and converting it to int for the
// percentage is undefined.
void PopUpGroup::setProgressLength(double rate) {
    // A rate outside [0, 1] (or none at all) would draw the bar past the card.
    rate_ = std::isnan(rate) ? 0 : std::clamp(rate, 0.0, 1.0);
    showRate();
}

void PopUpGroup::onResize() {
    layout();
}

void PopUpGroup::layout() {
    const double w = width(), h = height();
    card_->setSize(w, h);
    const double close = std::min(72.0, h * 0.25);
    closeBtn_->move(w - close - 12, 12);
    closeBtn_->setSize(close, close);
    // The caption keeps the close button's room free on both sides, so its text stays centred on
    // the card: at 600 x 400 it starts at x 84 and is 432 wide.
    caption_->move(close + 12, h * 0.12);
    caption_->setSize(std::max(0.0, w - 2 * (close + 12)), h * 0.3);
    const double barHeight = std::max(8.0, h * 0.07);
    track_->move(w * (1 - kBarShare) / 2, h * 0.52);
    track_->setSize(w * kBarShare, barHeight);
    track_->setCornerRadius(barHeight / 2);
    bar_->move(track_->x(), track_->y());
    bar_->setCornerRadius(barHeight / 2);
    percent_->move(0, h * 0.52 + barHeight + h * 0.06);
    percent_->setSize(w, h * 0.18);
    showRate();
}

// Takes the bar's height from the track, so layout() sizes the track first. The 1e-9 absorbs
// binary rounding: 0.29 * 100 comes out just under 29 and would show as 28%, while 0.999 still
// shows as 99%.
void PopUpGroup::showRate() {
    bar_->setSize(kBarShare * width() * rate_, track_->height());
    // Rounded down: 100% only once the last file is in.
    percent_->setText(std::to_string(static_cast<int>(std::floor(rate_ * 100 + 1e-9))) + "%");
}
