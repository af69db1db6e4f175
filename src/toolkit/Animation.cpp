/*
 * Drives node properties from the scheduler's clock: play() notes the start time and registers
 * with the stage, and advance() turns elapsed time into the progress that a subclass's apply()
 * sets. Progress 1 is reached only through finish(), by time or by end(), and skips the easing
 * function.
 */
#include "toolkit/Animation.h"

#include <algorithm>
#include <cmath>

#include "toolkit/Stage.h"

namespace tk {

Animation::Animation(Node* target, double durationMs) : target_(target), duration_(durationMs) {}

Animation::~Animation() {
    if (playing_) {
        if (Stage* s = Stage::currentOrNull()) {
            s->removeAnimation(this);
        }
    }
}

void Animation::play() {
    Stage& stage = Stage::current();
    playing_ = true;
    paused_ = false;
    startTime_ = stage.scheduler().now();
    // Must come before apply(0), which interpolates between the values captured here.
    begin();
    apply(0);
    stage.addAnimation(this);
    stage.markDirty();
}

void Animation::pause() {
    if (playing_ && !paused_) {
        paused_ = true;
        elapsedAtPause_ = Stage::current().scheduler().now() - startTime_;
    }
}

void Animation::resume() {
    if (playing_ && paused_) {
        paused_ = false;
        // Moves the start so that the pause does not count: started at 1000, paused at 1200 and
        // resumed at 5000 gives 4800, still 200 ms in.
        startTime_ = Stage::current().scheduler().now() - elapsedAtPause_;
    }
}

void Animation::stop() {
    if (playing_) {
        playing_ = false;
        paused_ = false;
        Stage::current().removeAnimation(this);
    }
}

void Animation::end() {
    if (playing_) {
        finish(true);
    }
}

void Animation::finish(bool notify) {
    apply(1);
    playing_ = false;
    paused_ = false;
    Stage::current().removeAnimation(this);
    if (notify) {
        // Sent last, so a listener may call play() again without its state being reset here.
        dispatchEvent("effectEnd");
    }
}

void Animation::advance(double now) {
    if (!playing_ || paused_) {
        return;
    }
    double elapsed = now - startTime_;
    // A duration of 0 ends on the first frame and never reaches the division.
    if (duration_ <= 0 || elapsed >= duration_) {
        finish(true);
        return;
    }
    double p = elapsed / duration_;
    apply(easing_ ? easing_(p) : p);
}

double Animation::easeOut(double t) {
    return 1 - (1 - t) * (1 - t);
}
double Animation::easeInOut(double t) {
    return 0.5 - 0.5 * std::cos(t * M_PI);
}

void Move::begin() {
    Node* t = target();
    if (t == nullptr) {
        return;
    }
    x0_ = xFrom.value_or(t->x());
    // Without xTo the node is held at its start.
    x1_ = xTo.value_or(x0_);
    y0_ = yFrom.value_or(t->y());
    y1_ = yTo.value_or(y0_);
}

void Move::apply(double p) {
    if (Node* t = target()) {
        // The end is set exactly, so that callers may compare positions with ==.
        if (xFrom || xTo) {
            t->setX(p >= 1 ? x1_ : x0_ + (x1_ - x0_) * p);
        }
        if (yFrom || yTo) {
            t->setY(p >= 1 ? y1_ : y0_ + (y1_ - y0_) * p);
        }
    }
}

void Fade::begin() {
    if (Node* t = target()) {
        a0_ = alphaFrom.value_or(t->alpha());
        // Unlike Move, a missing end value means fully opaque, not unchanged.
        a1_ = alphaTo.value_or(1.0);
    }
}

void Fade::apply(double p) {
    if (Node* t = target()) {
        t->setAlpha(p >= 1 ? a1_ : a0_ + (a1_ - a0_) * p);
    }
}

}  // namespace tk
