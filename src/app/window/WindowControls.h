#pragma once

#include <string>

namespace tk {
class ControlHints;
class KeyMap;
class Stage;
}  // namespace tk

// The application as a desktop window shows it: which control each key drives, the short text
// of each icon-only control, and the title of the screen on show.
class WindowControls {
public:
    // Key names as the window gives them: "space", "left", "right", "up", "down", "r", "enter".
    static void bindKeys(tk::KeyMap& keys);
    static void addTooltips(tk::ControlHints& hints);
    // The top screen's title, as its header shows it; empty when it shows none.
    static std::string screenTitle(tk::Stage& stage);
};
