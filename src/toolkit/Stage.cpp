/*
 * Turns raw pointer, wheel and back-key input into calls and events on the node tree, and does the
 * per-frame work. Pointer calls hit-test the tree and share one press record, from which the
 * release decides between swipe, tap and neither. The scheduler's frame callback advances
 * animations first and then runs queued layout passes, so layout sees that frame's animated
 * values. Nodes handed over for deletion wait in a list that a zero-delay task empties.
 */
#include "toolkit/Stage.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "toolkit/Animation.h"
#include "toolkit/PointerEvent.h"
#include "toolkit/Scroller.h"

namespace tk {

namespace {
Stage* currentStage = nullptr;
}

Stage::Stage(Scheduler& scheduler, double width, double height)
    : Node("stage"), scheduler_(scheduler) {
    setSize(width, height);
    setMouseEnabled(true);
    currentStage = this;
    frameCallback_ = scheduler_.addFrameCallback([this] { frame(); });
}

Stage::~Stage() {
    scheduler_.removeFrameCallback(frameCallback_);
    // Children are removed while the queues and lists of this class still exist; the base
    // destructor runs only after those members are gone.
    removeAllChildren();
    deferred_.clear();
    // A flush still waiting would run on a stage that is gone, should the loop turn once more.
    if (flushPosted_) {
        scheduler_.cancel(flushTask_);
    }
    // A stage created later may have taken over as the current one, and must stay so.
    if (currentStage == this) {
        currentStage = nullptr;
    }
}

Stage& Stage::current() {
    assert(currentStage != nullptr);
    return *currentStage;
}

Stage* Stage::currentOrNull() {
    return currentStage;
}

namespace {

void sendPointer(Node* target, const std::string& type, double x, double y) {
    PointerEvent e(type, x, y, x - target->stageX(), y - target->stageY());
    target->dispatchEvent(e);
}

}  // namespace

void Stage::pointerDown(double x, double y) {
    Node* target = hitTest(x, y);
    if (target == nullptr) {
        target = this;
    }
    // The press is recorded before the event goes out, and held weakly because a handler may
    // destroy the target.
    press_ = Press{true, WeakRef<Node>(target), x, y, false};
    sendPointer(target, "mouseDown", x, y);
}

void Stage::pointerMove(double x, double y) {
    // Moving by (9, 9) gives about 12.7, over the slop of 12. The mark stays even if the pointer
    // returns to its start.
    if (press_.active && std::hypot(x - press_.startX, y - press_.startY) > tapSlop_) {
        press_.moved = true;
    }
    Node* target = hitTest(x, y);
    sendPointer(target ? target : this, "mouseMove", x, y);
}

void Stage::pointerUp(double x, double y) {
    Node* target = hitTest(x, y);
    sendPointer(target ? target : this, "mouseUp", x, y);
    if (!press_.active) {
        return;
    }
    Press press = std::move(press_);
    // Cleared before the swipe or click goes out, so their handlers find no press in progress.
    press_ = Press{};
    Node* pressed = press.target.get();
    if (pressed == nullptr) {
        return;
    }
    double dx = x - press.startX;
    double dy = y - press.startY;
    // With the default distance, dx = -80 and dy = 30 is a swipe to the left; dy = 40 is not, as
    // 80 is not more than 2 * 40.
    if (std::abs(dx) >= swipeDistance_ && std::abs(dx) > 2 * std::abs(dy)) {
        SwipeEvent swipe(dx < 0 ? -1 : 1);
        pressed->dispatchEvent(swipe);
        return;
    }
    // A tap: released on the pressed node (or inside it) without a drag.
    Node* released = hitTest(x, y);
    if (!press.moved && released != nullptr && pressed->contains(released) &&
        pressed->visibleOnStage()) {
        sendPointer(pressed, "click", x, y);
    }
}

bool Stage::wheel(double x, double y, double dx, double dy) {
    for (Node* n = hitTest(x, y); n != nullptr; n = n->parent()) {
        auto* scroller = dynamic_cast<Scroller*>(n);
        if (scroller == nullptr || !scroller->scrollEnabled() || !scroller->visibleOnStage()) {
            continue;
        }
        // A horizontal scroller also follows a plain wheel, which only turns up and down.
        const bool vertical = scroller->direction() == Scroller::Direction::Vertical;
        const double delta = vertical ? dy : (dx != 0 ? dx : dy);
        const double before = scroller->scrollPosition();
        scroller->setScrollPosition(before + delta);
        // An unchanged position means this scroller could not move that way, so the walk goes on
        // to its ancestors.
        if (scroller->scrollPosition() != before) {
            return true;
        }
    }
    return false;
}

void Stage::backKey() {
    // A copy: the handler may clear or replace itself.
    if (auto layer = backKeyLayer) {
        layer();
    } else if (auto handler = onBackKey) {
        handler();
    }
}

void Stage::deferDelete(std::unique_ptr<Node> node) {
    if (!node) {
        return;
    }
    deferred_.push_back(std::move(node));
    if (!flushPosted_) {
        flushPosted_ = true;
        flushTask_ = scheduler_.callAfter(0, [this] { flushDeferred(); });
    }
}

void Stage::flushDeferred() {
    // Reset first, so that a deletion deferred while the batch is destroyed posts a flush of its
    // own.
    flushPosted_ = false;
    // Destroying a node may defer more deletions: take the batch first.
    auto batch = std::move(deferred_);
    deferred_.clear();
    batch.clear();
}

void Stage::frame() {
    // Animations may start or stop others while they advance.
    auto running = animations_;
    for (Animation* a : running) {
        // Looked up by address before use, since a stopped animation may already be destroyed. One
        // started during this loop first advances on the next frame.
        if (std::find(animations_.begin(), animations_.end(), a) != animations_.end()) {
            a->advance(scheduler_.now());
        }
    }
    if (!layoutQueue_.empty()) {
        // A node may be destroyed by an earlier node's pass, hence the weak references.
        std::vector<WeakRef<Node>> queue(layoutQueue_.begin(), layoutQueue_.end());
        // Emptied before the passes run: a pass requested by one of them waits for the next frame.
        layoutQueue_.clear();
        for (auto& ref : queue) {
            ref->layoutRequested_ = false;
        }
        for (auto& ref : queue) {
            if (Node* n = ref.get()) {
                n->onLayoutPass();
            }
        }
    }
}

bool Stage::takeDirty() {
    bool d = dirty_;
    dirty_ = false;
    return d;
}

void Stage::addAnimation(Animation* animation) {
    if (std::find(animations_.begin(), animations_.end(), animation) == animations_.end()) {
        animations_.push_back(animation);
    }
}

void Stage::removeAnimation(Animation* animation) {
    std::erase(animations_, animation);
}

void Stage::scheduleLayoutPass(Node* node) {
    // The queue holds plain pointers, so a queued node must be cancelled before it is destroyed.
    layoutQueue_.push_back(node);
    markDirty();
}

void Stage::cancelLayoutPass(Node* node) {
    std::erase(layoutQueue_, node);
}

}  // namespace tk
