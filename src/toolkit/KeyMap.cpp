/*
 * Turns key presses into pointer input on the stage. Binding stores an ordered list of targets per
 * key, and keyDown searches it afresh on each press, aiming at the centre of the first target
 * touchable at that moment. A touch stays down, remembered in held_ with its position, until keyUp
 * for the same key or releaseAll lifts it; a swipe ends within keyDown and leaves nothing held.
 */
#include "toolkit/KeyMap.h"

#include "toolkit/Node.h"
#include "toolkit/NodePath.h"
#include "toolkit/Stage.h"

namespace tk {

KeyMap::KeyMap(Stage& stage) : stage_(stage) {}

void KeyMap::bind(const std::string& key, std::vector<Target> targets) {
    bindings_[key] = std::move(targets);
}

void KeyMap::bindTouch(const std::string& key, const std::vector<std::string>& paths) {
    std::vector<Target> targets;
    for (const std::string& path : paths) {
        targets.push_back(Target{path, {}, Gesture::Touch});
    }
    bind(key, std::move(targets));
}

const KeyMap::Target* KeyMap::targetFor(const std::string& key, Node** node) const {
    auto it = bindings_.find(key);
    if (it == bindings_.end()) {
        return nullptr;
    }
    for (const Target& t : it->second) {
        // A finder, when set, wins over the path.
        Node* n = t.find ? t.find(stage_) : NodePath::resolve(stage_, t.path);
        if (NodePath::touchable(stage_, n)) {
            *node = n;
            return &t;
        }
    }
    return nullptr;
}

Node* KeyMap::target(const std::string& key) const {
    Node* node = nullptr;
    return targetFor(key, &node) != nullptr ? node : nullptr;
}

bool KeyMap::keyDown(const std::string& key) {
    if (holding()) {
        return false;
    }
    Node* node = nullptr;
    const Target* t = targetFor(key, &node);
    if (t == nullptr) {
        return false;
    }
    const double cx = node->stageX() + node->width() / 2;
    const double cy = node->stageY() + node->height() / 2;
    if (t->gesture == Gesture::Touch) {
        held_ = key;
        heldX_ = cx;
        heldY_ = cy;
        stage_.pointerDown(cx, cy);
        return true;
    }
    // Past the swipe distance, but within the control and the stage where it can be.
    const double dx = (t->gesture == Gesture::SwipeBack ? 1 : -1) * stage_.swipeDistance() * 1.5;
    stage_.pointerDown(cx, cy);
    // With a swipe distance of 40, dx is 60 or -60: the pointer moves 30 from the centre, then
    // lifts at 60.
    stage_.pointerMove(cx + dx / 2, cy);
    stage_.pointerUp(cx + dx, cy);
    return true;
}

bool KeyMap::keyUp(const std::string& key) {
    if (held_ != key || held_.empty()) {
        return false;
    }
    // Cleared before the lift, so a nested releaseAll would find nothing held. From releaseAll,
    // `key` is held_ itself, so it must not be read after this.
    held_.clear();
    stage_.pointerUp(heldX_, heldY_);
    return true;
}

void KeyMap::releaseAll() {
    if (holding()) {
        keyUp(held_);
    }
}

}  // namespace tk
