/*
 * Gives a screen its background, bar and title as named children; fit() finds them by those names
 * without a null check, so addTo() must come first.
 */
#include "app/views/ScreenHeader.h"

#include "app/Palette.h"
#include "app/layout/TabletLayout.h"
#include "toolkit/Rect.h"

tk::Label* ScreenHeader::addTo(tk::Node& screen, const std::string& title) {
    screen.add<tk::Rect>("background", palette::kPageBackground);
    screen.add<tk::Rect>("header", palette::kBlue);
    auto* label = screen.add<tk::Label>("title", title);
    label->setColor(0xFFFFFF);
    label->setFontSize(38 * scale());
    label->setBold(true);
    label->setAlign(tk::TextAlign::Center);
    label->setVerticalAlign(tk::VerticalAlign::Middle);
    fit(screen);
    return label;
}

void ScreenHeader::fit(tk::Node& screen) {
    screen.findByName("background")->setSize(screen.width(), screen.height());
    screen.findByName("header")->setSize(screen.width(), height());
    screen.findByName("title")->setSize(screen.width(), height());
}

double ScreenHeader::height() {
    return TabletLayout::active() ? TabletLayout::headerHeight() : palette::kHeaderHeight;
}

double ScreenHeader::scale() {
    // Relative to the phone's bar of 128: a tablet header of 192, say, would give 1.5 and turn a
    // title size of 38 into 57.
    return height() / palette::kHeaderHeight;
}
