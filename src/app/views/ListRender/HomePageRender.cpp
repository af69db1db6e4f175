/*
 * Draws a category as a picture with a caption over its lower edge and turns a tap into
 * navigation. Binding fills the picture and caption, while the target is worked out at the tap
 * from the tile's position and its record.
 */
#include "app/views/ListRender/HomePageRender.h"

#include "app/CorvanEnglish.h"
#include "app/Palette.h"
#include "app/views/NavigatorClassView.h"
#include "app/views/ThreeStep/IphoneView/GrammarView.h"
#include "toolkit/ObjectData.h"

HomePageRender::HomePageRender() : tk::ItemRenderer("tile") {
    card_ = add<tk::Rect>("card", palette::kCard);
    card_->setCornerRadius(20);
    card_->setStroke(0xE1E8EE, 2);
    picture_ = add<tk::Picture>("picture");
    picture_->setScaleMode(tk::ScaleMode::Stretch);
    label_ = add<tk::Label>("label");
    label_->setFontSize(32);
    label_->setBold(true);
    label_->setColor(palette::kText);
    label_->setAlign(tk::TextAlign::Center);
    label_->setVerticalAlign(tk::VerticalAlign::Middle);
    addEventListener("click", [this](tk::Event&) { open(); });
}

void HomePageRender::dataChanged() {
    auto item = data().asObject();
    // Data that is not an object clears both picture and caption, so a reused tile does not keep
    // the previous category's content.
    picture_->setSource(item ? item->get("source").text() : "");
    label_->setText(item ? item->get("text").text() : "");
}

void HomePageRender::layout() {
    const double w = width(), h = height();
    card_->setSize(w, h);
    picture_->setSize(w, h);
    // The label sits on the picture's blank band (64 of its 260 pixels).
    double labelHeight = h * 64.0 / 260.0;
    // A tile 130 high gets a label 32 high, starting at 98.
    label_->move(0, h - labelHeight);
    label_->setSize(w, labelHeight);
}

void HomePageRender::open() {
    // Sent before the push, so that the screen's listeners run while the new screen has yet to be
    // opened.
    tk::Event finish("navigatorFinish", true);
    dispatchEvent(finish);
    auto& navigator = CorvanEnglish::instance().navigator();
    // Position 0 opens the grammar catalogue whatever lessons its category lists; every other
    // tile opens the category's lesson list with its lessons.
    if (itemIndex() == 0) {
        navigator.push(GrammarView::screenClass());
    } else {
        navigator.push(NavigatorClassView::screenClass(), data().get("ac"));
    }
}
