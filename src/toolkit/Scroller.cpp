/*
 * Turns drags along one axis into a clamped scroll offset and shifts the content by its negative.
 * A press subscribes to the stage's moves and releases rather than the node's own, and the release
 * drops both subscriptions. Position changes go through setScrollPosition(), which enforces the
 * limits and calls onScroll() only on a real change.
 */
#include "toolkit/Scroller.h"

#include <algorithm>
#include <cmath>

#include "toolkit/PointerEvent.h"
#include "toolkit/Stage.h"

namespace tk {

Scroller::Scroller(std::string name, NodeKind kind) : Node(std::move(name), kind) {
    setClipChildren(true);
    setMouseEnabled(true);
    addEventListener("mouseDown", [this](Event& e) {
        auto& p = static_cast<PointerEvent&>(e);
        beginDrag(p.stageX, p.stageY);
    });
}

void Scroller::setDirection(Direction d) {
    direction_ = d;
    setScrollPosition(scroll_);
}

Node* Scroller::content() {
    if (content_ == nullptr) {
        content_ = addChild(std::make_unique<Node>("content"));
    }
    return content_;
}

void Scroller::setContentSize(double size) {
    contentSize_ = size;
    // With a viewport of 200 and a position of 250, shrinking the content to 300 pulls the
    // position back to 100.
    setScrollPosition(scroll_);
}

double Scroller::viewportSize() const {
    return direction_ == Direction::Vertical ? height() : width();
}

double Scroller::maxScrollPosition() const {
    // Content shorter than the viewport gives 0, not a negative limit, which std::clamp in
    // setScrollPosition() could not take.
    return std::max(0.0, contentSize_ - viewportSize());
}

void Scroller::setScrollPosition(double position) {
    double clamped = std::clamp(position, 0.0, maxScrollPosition());
    if (clamped != scroll_) {
        scroll_ = clamped;
        onScroll();
        invalidate();
    }
}

void Scroller::onScroll() {
    if (content_ != nullptr) {
        if (direction_ == Direction::Vertical) {
            content_->move(0, -scroll_);
        } else {
            content_->move(-scroll_, 0);
        }
    }
}

void Scroller::beginDrag(double stageX, double stageY) {
    Stage* stage = this->stage();
    if (stage == nullptr || !scrollEnabled_) {
        return;
    }
    pressed_ = true;
    dragging_ = false;
    pressPos_ = direction_ == Direction::Vertical ? stageY : stageX;
    pressScroll_ = scroll_;
    moveListener_ = stage->listen("mouseMove", [this, stage](Event& e) {
        auto& p = static_cast<PointerEvent&>(e);
        double pos = direction_ == Direction::Vertical ? p.stageY : p.stageX;
        // Once past the slop the drag stays on, even if the pointer comes back.
        if (!dragging_ && std::abs(pos - pressPos_) > stage->tapSlop()) {
            dragging_ = true;
        }
        if (dragging_) {
            // Measured from the press, not the last move: pressed at 300 with scroll 40, a pointer
            // at 250 gives 40 + 50 = 90.
            setScrollPosition(pressScroll_ - (pos - pressPos_));
        }
    });
    upListener_ = stage->listen("mouseUp", [this](Event&) {
        pressed_ = false;
        dragging_ = false;
        moveListener_.reset();
        upListener_.reset();
    });
}

}  // namespace tk
