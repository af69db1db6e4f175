/*
 * Keeps the retained tree's parent links, geometry and flags, and answers searches and hit tests
 * by walking it. Children are owned through children_, with parent_ as the plain link back up, so
 * adding and removing must change both together. Setters that affect painting end in invalidate(),
 * which gives the node a new paint version and marks the current stage dirty. Layout requests also
 * go to the current stage, and a node withdraws its own when destroyed.
 */
#include "toolkit/Node.h"

#include <algorithm>
#include <atomic>

#include "toolkit/Stage.h"

namespace tk {

namespace {

// One sequence for all nodes: a node made where a destroyed one lived never repeats its version.
std::uint64_t nextPaintVersion() {
    // Relaxed ordering is enough because only the uniqueness of each number matters, not its order
    // against other memory.
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

Node::Node(std::string name, NodeKind kind)
    : name_(std::move(name)),
      kind_(kind),
      mouseEnabled_(kind != NodeKind::Group),
      paintVersion_(nextPaintVersion()) {}

Node::~Node() {
    if (layoutRequested_) {
        // A pass still queued would otherwise reach a destroyed node.
        if (Stage* s = Stage::currentOrNull()) {
            s->cancelLayoutPass(this);
        }
    }
    // Children go first, so that none sees a half-destroyed parent.
    while (!children_.empty()) {
        children_.pop_back();
    }
}

Node* Node::addChild(std::unique_ptr<Node> child) {
    return addChildAt(std::move(child), children_.size());
}

Node* Node::addChildAt(std::unique_ptr<Node> child, std::size_t index) {
    if (child->parent_ != nullptr) {
        child = child->parent_->removeChild(child.get());
    }
    child->parent_ = this;
    Node* raw = child.get();
    // An index past the end means on top: with 3 children, index 9 becomes 3.
    index = std::min(index, children_.size());
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
    invalidate();
    return raw;
}

std::unique_ptr<Node> Node::removeChild(Node* child) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [child](const auto& c) { return c.get() == child; });
    if (it == children_.end()) {
        return nullptr;
    }
    // Ownership moves out first, so erase() drops only an empty pointer and the child survives for
    // the caller.
    std::unique_ptr<Node> owned = std::move(*it);
    children_.erase(it);
    owned->parent_ = nullptr;
    invalidate();
    return owned;
}

void Node::removeAllChildren() {
    while (!children_.empty()) {
        // The returned owner is discarded, which destroys the child once it is detached.
        removeChild(children_.back().get());
    }
}

Node* Node::childByName(const std::string& name) const {
    for (const auto& c : children_) {
        if (c->name_ == name) {
            return c.get();
        }
    }
    return nullptr;
}

Node* Node::findByName(const std::string& name) const {
    for (const auto& c : children_) {
        if (c->name_ == name) {
            return c.get();
        }
    }
    // Direct children were all tried above, so a near match wins over a deeper one; below that,
    // each child's whole subtree is searched before the next child's.
    for (const auto& c : children_) {
        if (Node* found = c->findByName(name)) {
            return found;
        }
    }
    return nullptr;
}

Node* Node::childForPath(const std::string& segment) {
    if (Node* direct = childByName(segment)) {
        return direct;
    }
    // Falling back to any descendant lets a path leave out the names of the nodes in between.
    return findByName(segment);
}

void Node::setX(double v) {
    if (x_ != v) {
        x_ = v;
        invalidate();
    }
}

void Node::setY(double v) {
    if (y_ != v) {
        y_ = v;
        invalidate();
    }
}

void Node::move(double x, double y) {
    setX(x);
    setY(y);
}

void Node::setWidth(double v) {
    setSize(v, height_);
}
void Node::setHeight(double v) {
    setSize(width_, v);
}

void Node::setSize(double w, double h) {
    if (w != width_ || h != height_) {
        width_ = w;
        height_ = h;
        invalidate();
        // Runs after both dimensions are stored, so an override can lay out from width() and
        // height().
        onResize();
    }
}

void Node::setAlpha(double v) {
    // Clamped before comparing, so setting 1.5 on an opaque node changes nothing.
    v = std::clamp(v, 0.0, 1.0);
    if (alpha_ != v) {
        alpha_ = v;
        invalidate();
    }
}

void Node::setVisible(bool v) {
    if (visible_ != v) {
        visible_ = v;
        invalidate();
    }
}

void Node::setEnabled(bool v) {
    if (enabled_ != v) {
        enabled_ = v;
        invalidate();
    }
}

void Node::setClipChildren(bool v) {
    clipChildren_ = v;
    invalidate();
}

double Node::stageX() const {
    return parent_ ? parent_->stageX() + x_ : x_;
}
double Node::stageY() const {
    return parent_ ? parent_->stageY() + y_ : y_;
}

Stage* Node::stage() const {
    const Node* n = this;
    while (n->parent_ != nullptr) {
        n = n->parent_;
    }
    // Null when the topmost node is not a Stage, as in a detached subtree.
    return dynamic_cast<Stage*>(const_cast<Node*>(n));
}

bool Node::visibleOnStage() const {
    for (const Node* n = this; n != nullptr; n = n->parent_) {
        if (!n->visible_) {
            return false;
        }
    }
    return onStage();
}

bool Node::contains(const Node* other) const {
    for (const Node* n = other; n != nullptr; n = n->parent_) {
        if (n == this) {
            return true;
        }
    }
    return false;
}

Node* Node::hitTest(double lx, double ly) {
    if (!visible_ || !enabled_) {
        return nullptr;
    }
    // The right and bottom edges are outside, so two nodes that touch never both claim the shared
    // edge.
    bool inside = lx >= 0 && ly >= 0 && lx < width_ && ly < height_;
    if (clipChildren_ && !inside) {
        return nullptr;
    }
    // Later children lie on top, so they are asked first. Each gets the point relative to its own
    // origin: (30, 40) becomes (20, 30) for a child at (10, 10).
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        Node* c = it->get();
        if (Node* hit = c->hitTest(lx - c->x_, ly - c->y_)) {
            return hit;
        }
    }
    return inside && mouseEnabled_ ? this : nullptr;
}

void Node::requestLayoutPass() {
    // Repeated requests fold into the one already queued. Without a current stage the flag stays
    // false, so a later call can still queue the node.
    if (layoutRequested_) {
        return;
    }
    if (Stage* s = Stage::currentOrNull()) {
        layoutRequested_ = true;
        s->scheduleLayoutPass(this);
    }
}

void Node::invalidate() const {
    paintVersion_ = nextPaintVersion();
    if (Stage* s = Stage::currentOrNull()) {
        s->markDirty();
    }
}

}  // namespace tk
