#pragma once

#include <map>
#include <string>

namespace tk {

class Node;
class Stage;

// What a pointer over the stage can tell before it presses: whether a touch there does
// something (a hand instead of an arrow), and the short text of an icon-only control.
class ControlHints {
public:
    // The text for controls of this name (and everything inside them).
    void setTooltip(const std::string& name, std::string text) {
        tooltips_[name] = std::move(text);
    }

    // True when a touch at (x, y) reaches a node that listens to taps or presses, itself or
    // through an enclosing control short of the screen.
    bool actsAt(Stage& stage, double x, double y) const;
    // The tooltip of the innermost named control at (x, y); empty when it has none.
    std::string tooltipAt(Stage& stage, double x, double y) const;

private:
    std::map<std::string, std::string> tooltips_;
};

}  // namespace tk
