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
};
