#pragma once

#include <string>

#include "toolkit/Label.h"
#include "toolkit/Node.h"

// The top of the application's screens: the page background, the blue bar and its centred title.
// The screen places its own buttons on the bar.
class ScreenHeader {
public:
    static tk::Label* addTo(tk::Node& screen, const std::string& title);
    // Lays them out again for the screen's size, which follows the banner.
    static void fit(tk::Node& screen);
    // The bar's height: a phone's 128, or the one header height of a tablet's screens.
    static double height();
    // What the bar's own measures (its buttons, its title) are multiplied by: 1 on a phone.
    static double scale();
};
