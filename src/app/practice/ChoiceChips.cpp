/*
 * Builds one clickable node per text, with a background and a label that let the touch through to
 * it. A tap goes through setSelected(), which repaints every chip, and then to the owner's
 * callback. The index of a chip is its place in the texts given at construction, so an owner can
 * use it to look up its own list of values.
 */
#include "app/practice/ChoiceChips.h"

#include <algorithm>

#include "app/Palette.h"
#include "toolkit/Label.h"
#include "toolkit/Rect.h"

namespace practice {

namespace {

constexpr std::uint32_t kIdleBorder = 0xC9D3DC;

}  // namespace

ChoiceChips::ChoiceChips(std::string name, std::vector<std::string> texts)
    : tk::Node(std::move(name)) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        Chip chip;
        chip.node = add<tk::Node>(texts[i]);
        chip.node->setMouseEnabled(true);
        chip.back = chip.node->add<tk::Rect>("back", palette::kCard);
        chip.back->setMouseEnabled(false);
        chip.label = chip.node->add<tk::Label>("label", texts[i]);
        chip.label->setAlign(tk::TextAlign::Center);
        chip.label->setVerticalAlign(tk::VerticalAlign::Middle);
        chip.label->setMouseEnabled(false);
        chip.node->addEventListener("click", [this, i](tk::Event&) {
            // A tap on the marked chip ends here, so the owner hears only of changes.
            if (i == selected_) {
                return;
            }
            setSelected(i);
            if (onChoose) {
                // The copy keeps the function alive while it runs, even if the owner replaces or
                // clears onChoose from inside it.
                auto choose = onChoose;
                choose(i);
            }
        });
        chips_.push_back(chip);
    }
    paintChips();
}

void ChoiceChips::setSelected(std::size_t index) {
    // An index past the end marks the last chip, and an empty row keeps 0. onChoose is not called,
    // so an owner can show a value from elsewhere without being told of it in return.
    selected_ = std::min(index, chips_.empty() ? 0 : chips_.size() - 1);
    paintChips();
}

void ChoiceChips::paintChips() {
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        const bool on = i == selected_;
        chips_[i].back->setFillColor(on ? palette::kBlue : palette::kCard);
        chips_[i].back->setStroke(on ? palette::kBlue : kIdleBorder, 1.5);
        chips_[i].label->setColor(on ? 0xFFFFFF : palette::kText);
        chips_[i].label->setBold(on);
    }
}

void ChoiceChips::onResize() {
    if (chips_.empty()) {
        return;
    }
    const double gap = height() * 0.18;
    const double n = static_cast<double>(chips_.size());
    // Gaps lie only between chips: five chips in 500 by 50 have four gaps of 9, leaving (500 - 36)
    // / 5 = 92.8 each.
    const double w = std::max(0.0, (width() - gap * (n - 1)) / n);
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        Chip& c = chips_[i];
        c.node->move(static_cast<double>(i) * (w + gap), 0);
        c.node->setSize(w, height());
        c.back->setSize(w, height());
        c.back->setCornerRadius(height() / 2);
        c.label->setSize(w, height());
        // The width limits the text in narrow chips: at height 50 it is 23, but a chip 40 wide
        // gets 16.
        c.label->setFontSize(std::min(height() * 0.46, w * 0.4));
    }
}

}  // namespace practice
