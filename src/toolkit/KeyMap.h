#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tk {

class Node;
class Stage;

// Keys of a keyboard that stand for a finger on a control. Each key names the controls it may
// drive, in order; a key drives the first of them that a finger could touch now (shown, enabled,
// not covered) through the stage's own pointer input, so it does exactly what a touch there does,
// and nothing when none can be touched.
//
// A touch goes down with the key and up with it, so a key held holds the control (a record
// button records while it is held). A swipe is made whole when the key goes down.
class KeyMap {
public:
    // What the key does to its control: a touch, or a swipe with this horizontal offset.
    enum class Gesture { Touch, SwipeBack, SwipeForward };
    // Finds a control that depends on the screen's state (the line after the current one).
    using Finder = std::function<Node*(Stage& stage)>;
    struct Target {
        std::string path;  // a path of names (see NodePath), or empty when `find` is used
        Finder find;
        Gesture gesture = Gesture::Touch;
    };

    explicit KeyMap(Stage& stage);

    void bind(const std::string& key, std::vector<Target> targets);
    // Touch targets by path, the usual case.
    void bindTouch(const std::string& key, const std::vector<std::string>& paths);
    bool bound(const std::string& key) const { return bindings_.contains(key); }

    // The control the key would drive now, or null.
    Node* target(const std::string& key) const;
    // True when the key drove a control. While one key holds its control, other keys do nothing.
    bool keyDown(const std::string& key);
    bool keyUp(const std::string& key);
    // Lifts a held touch where it went down (the window lost the keyboard).
    void releaseAll();
    bool holding() const { return !held_.empty(); }

private:
    const Target* targetFor(const std::string& key, Node** node) const;

    Stage& stage_;
    std::map<std::string, std::vector<Target>> bindings_;
    std::string held_;
    double heldX_ = 0, heldY_ = 0;
};

}  // namespace tk
