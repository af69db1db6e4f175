#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "toolkit/Node.h"
#include "toolkit/Scheduler.h"

namespace tk {

class Animation;

// The root of the tree: turns raw pointer input into node events (press, move, release, tap,
// swipe), runs animations and layout passes on every frame, and destroys nodes that were taken
// out of the tree from inside a callback once that callback has returned.
class Stage : public Node {
public:
    Stage(Scheduler& scheduler, double width, double height);
    ~Stage() override;

    static Stage& current();
    static Stage* currentOrNull();
    Scheduler& scheduler() const { return scheduler_; }

    // Raw pointer input in stage coordinates, as the window or a test sends it.
    void pointerDown(double x, double y);
    void pointerMove(double x, double y);
    void pointerUp(double x, double y);
    // A wheel or touchpad at (x, y) asks to scroll by (dx, dy) stage pixels (positive: towards the
    // end). The innermost scroller under the point that can still move that way moves; true when
    // one did.
    bool wheel(double x, double y, double dx, double dy);
    // The device's back key: to `backKeyLayer` while one is set (a layer over every screen that
    // the key closes, as a full-screen ad), otherwise to `onBackKey`.
    void backKey();
    std::function<void()> onBackKey;
    std::function<void()> backKeyLayer;

    // A drag shorter than this (in stage pixels) still counts as a tap.
    double tapSlop() const { return tapSlop_; }
    // A mostly horizontal drag at least this long is a swipe.
    double swipeDistance() const { return swipeDistance_; }
    void setSwipeDistance(double d) { swipeDistance_ = d; }

    // Destroys `node` after the current callback has returned.
    void deferDelete(std::unique_ptr<Node> node);

    // One frame: animations advance, then the requested layout passes run.
    void frame();
    void markDirty() { dirty_ = true; }
    // True when something changed since the last call: the window paints again.
    bool takeDirty();

    void addAnimation(Animation* animation);
    void removeAnimation(Animation* animation);
    void scheduleLayoutPass(Node* node);
    void cancelLayoutPass(Node* node);
    bool layoutPassPending() const { return !layoutQueue_.empty(); }

private:
    void flushDeferred();

    Scheduler& scheduler_;
    Scheduler::TaskId frameCallback_ = 0;
    std::vector<Animation*> animations_;
    std::vector<Node*> layoutQueue_;
    std::vector<std::unique_ptr<Node>> deferred_;
    bool flushPosted_ = false;
    Scheduler::TaskId flushTask_ = 0;
    bool dirty_ = true;

    // The press in progress.
    struct Press {
        bool active = false;
        WeakRef<Node> target;
        double startX = 0, startY = 0;
        bool moved = false;
    };
    Press press_;
    double tapSlop_ = 12;
    double swipeDistance_ = 60;
};

}  // namespace tk
