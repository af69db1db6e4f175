/*
 * Finds nodes by a path of names and tells whether a touch at a node's centre would reach it.
 * resolve splits the path, walks it from the top screen and, when that fails, again from the
 * stage. Each step asks the node reached so far for its child, so a list can answer with an item.
 * The screen stack is searched for on each call, so nothing is remembered between calls.
 */
#include "toolkit/NodePath.h"

#include <deque>

#include "toolkit/Node.h"
#include "toolkit/ScreenStack.h"
#include "toolkit/Stage.h"

namespace tk {

std::vector<std::string> NodePath::segments(const std::string& path) {
    std::vector<std::string> out;
    std::string current;
    for (char c : path) {
        if (c == '/') {
            if (!current.empty()) {
                // Empty parts are dropped, so "/a//b/" gives "a" and "b". The clear that follows
                // brings the moved-from string back to a known empty state.
                out.push_back(std::move(current));
                current.clear();
            }
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        out.push_back(std::move(current));
    }
    return out;
}

// Searches breadth first, so a stack nearer the root wins over one nested deeper.
ScreenStack* NodePath::findScreenStack(Node& root) {
    std::deque<Node*> todo{&root};
    while (!todo.empty()) {
        Node* n = todo.front();
        todo.pop_front();
        if (auto* stack = dynamic_cast<ScreenStack*>(n)) {
            return stack;
        }
        for (const auto& c : n->children()) {
            todo.push_back(c.get());
        }
    }
    return nullptr;
}

Node* NodePath::walk(Node* start, const std::vector<std::string>& segments) {
    Node* n = start;
    for (const auto& segment : segments) {
        if (n == nullptr) {
            return nullptr;
        }
        n = n->childForPath(segment);
    }
    return n;
}

Node* NodePath::topScreen(Stage& stage) {
    if (ScreenStack* stack = findScreenStack(stage)) {
        if (Node* top = stack->top()) {
            return top;
        }
    }
    return &stage;
}

Node* NodePath::resolve(Stage& stage, const std::string& path) {
    auto parts = segments(path);
    // walk returns its start when there are no segments, so without this test an empty path would
    // resolve to the top screen.
    if (parts.empty()) {
        return nullptr;
    }
    Node* start = topScreen(stage);
    Node* n = walk(start, parts);
    if (n == nullptr && start != &stage) {
        n = walk(&stage, parts);
    }
    return n;
}

bool NodePath::enabledOnStage(const Node* node) {
    for (; node != nullptr; node = node->parent()) {
        if (!node->enabled()) {
            return false;
        }
    }
    return true;
}

bool NodePath::touchable(Stage& stage, Node* node) {
    // The null test has to come first: enabledOnStage answers true for null.
    if (node == nullptr || !node->visibleOnStage() || !enabledOnStage(node)) {
        return false;
    }
    const double cx = node->stageX() + node->width() / 2;
    const double cy = node->stageY() + node->height() / 2;
    if (cx < 0 || cy < 0 || cx >= stage.width() || cy >= stage.height()) {
        return false;
    }
    // Whatever is on top there must be the node, a part of it, or (for a node that takes no
    // touches itself) the control it belongs to.
    Node* hit = stage.hitTest(cx, cy);
    return hit != nullptr && (node->contains(hit) || hit->contains(node));
}

}  // namespace tk
