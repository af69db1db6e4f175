#include "app/views/CustomRender/Render2.h"

#include <algorithm>

#include "app/Config.h"
#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "device/Services.h"
#include "device/TextMeasurer.h"
#include "toolkit/Label.h"
#include "toolkit/Rect.h"
#include "toolkit/Stage.h"

Render2::Render2(double fontSize) : tk::ItemRenderer("tile"), fontSize_(fontSize) {
    backRect = add<tk::Rect>("backRect", kBackColor);
    backRect->setMouseEnabled(false);
    label = add<tk::Label>("label");
    label->setFontSize(fontSize_);
    label->setBold(true);
    label->setAlign(tk::TextAlign::Center);
    label->setVerticalAlign(tk::VerticalAlign::Middle);
    label->setMouseEnabled(false);
    setColors(kBackColor, kTextColor);

    addEventListener("mouseDown", [this](tk::Event&) { pressed(); });
}

void Render2::pressed() {
    isDown_ = true;
    tk::Stage* stage = this->stage();
    if (stage == nullptr) {
        return;
    }
    // The mark lasts until the finger lifts, wherever that is: a release on this tile chooses it,
    // one anywhere else leaves it unmarked.
    releaseListener_ = stage->listen("mouseUp", [this](tk::Event& e) {
        auto* target = dynamic_cast<tk::Node*>(e.target());
        const bool here = target != nullptr && contains(target);
        releaseListener_.reset();
        if (here) {
            released();
        }
        isDown_ = false;
    });
}

Render2::~Render2() = default;

void Render2::dataChanged() {
    word_ = data().get("word").text();
    label->setText(word_);
    // The same word bound again keeps its width and is not reported a second time. The zero test
    // covers a first word that is empty, since it equals the initial measured_.
    if (word_ != measured_ || localNum_ == 0) {
        measure();
    }
    chosen_ = false;
    isDown_ = false;
    setColors(kBackColor, kTextColor);
    setEnabled(true);
    if (!hasChange_ && !Config::isReplay) {
        requestLayoutPass();
    }
}

void Render2::measure() {
    const device::TextMeasurer* measurer = device::Services::current().textMeasurer;
    const double padding = Config::systemWidth / 50;
    double size = fontSize_;
    double text = measurer != nullptr ? measurer->textWidth(word_, size, true) : 0;
    // A word longer than a whole row is drawn smaller until it fits one: cut at the row's edge
    // it would read as another word. Font widths do not scale exactly, hence a few tries.
    const double room = std::max(1.0, Config::systemWidth - padding);
    for (int tries = 0; text > room && tries < 8; ++tries) {
        size = std::max(kSmallestFontSize, size * room / text * (tries == 0 ? 1.0 : 0.98));
        text = measurer->textWidth(word_, size, true);
        if (size == kSmallestFontSize) {
            break;
        }
    }
    label->setFontSize(size);
    localNum_ = std::min(text, room) + padding;
    measured_ = word_;
    hasChange_ = false;
    setWidth(localNum_);
}

void Render2::onLayoutPass() {
    // A tile taken out of its row (the row closed on it, the list was detached) reports nothing.
    if (hasChange_ || Config::isReplay || !onStage()) {
        return;
    }
    // Set before the dispatch, so that a layout pass started by a listener cannot report twice.
    // The return above leaves it unset, so a tile that was off stage can still report later.
    hasChange_ = true;
    if (!widthEvent_) {
        widthEvent_ = std::make_unique<tk::Event>(kWidthChange, true);
    }
    dispatchEvent(*widthEvent_);
}

void Render2::layout() {
    const double w = width(), h = height();
    backRect->setSize(w, h);
    // At font size 34 a tile 50 high gets a radius of 10.2, and one only 20 high gets 6.
    backRect->setCornerRadius(std::min(h, fontSize_) * 0.3);
    label->setSize(w, h);
}

void Render2::setColors(std::uint32_t back, std::uint32_t text) {
    backRectColor_ = back;
    textColor_ = text;
    backRect->setFillColor(back);
    // A fresh tile stands up from the page; a chosen one lies flat.
    backRect->setStroke(kEdgeColor, back == kBackColor ? std::max(1.0, fontSize_ / 17) : 0);
    label->setColor(text);
}

void Render2::released() {
    if (!isDown_ || !enabled() || chosen_) {
        return;
    }
    isDown_ = false;
    // The state is settled before the event goes out: listeners find the tile chosen, and a second
    // choice is refused until new data is bound.
    chosen_ = true;
    setColors(kChosenBackColor, kChosenTextColor);
    setEnabled(false);
    if (!chooseEvent_) {
        chooseEvent_ = std::make_unique<CustomEvent>(CustomEvent::CHOOSE_WORD, true);
    }
    chooseEvent_->chooseWord = word_;
    dispatchEvent(*chooseEvent_);
}
