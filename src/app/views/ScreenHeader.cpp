/*
 * Puts the shared page background, title bar and centred title on a screen and returns the title
 * label.
 */
#include "app/views/ScreenHeader.h"

#include "app/Palette.h"
#include "toolkit/Rect.h"

// Call it once the screen has its size and before adding buttons, which then lie above the bar.
tk::Label* ScreenHeader::addTo(tk::Node& screen, const std::string& title) {
    screen.add<tk::Rect>("background", palette::kPageBackground)
        ->setSize(screen.width(), screen.height());
    screen.add<tk::Rect>("header", palette::kBlue)->setSize(screen.width(), palette::kHeaderHeight);
    auto* label = screen.add<tk::Label>("title", title);
    label->setColor(0xFFFFFF);
    label->setFontSize(38);
    label->setBold(true);
    label->setAlign(tk::TextAlign::Center);
    label->setVerticalAlign(tk::VerticalAlign::Middle);
    label->setSize(screen.width(), palette::kHeaderHeight);
    return label;
}
