#include "toolkit/ControlHints.h"

#include "toolkit/Node.h"
#include "toolkit/NodePath.h"
#include "toolkit/Stage.h"

namespace tk {

bool ControlHints::actsAt(Stage& stage, double x, double y) const {
    Node* top = NodePath::topScreen(stage);
    for (Node* n = stage.hitTest(x, y); n != nullptr && n != &stage; n = n->parent()) {
        // A screen that listens to every touch (a swipe that opens its side menu) is no control.
        if (n == top) {
            return false;
        }
        if (n->hasEventListener("click") || n->hasEventListener("mouseDown")) {
            return true;
        }
    }
    return false;
}

std::string ControlHints::tooltipAt(Stage& stage, double x, double y) const {
    for (Node* n = stage.hitTest(x, y); n != nullptr && n != &stage; n = n->parent()) {
        if (auto it = tooltips_.find(n->name()); it != tooltips_.end()) {
            return it->second;
        }
    }
    return {};
}

}  // namespace tk
