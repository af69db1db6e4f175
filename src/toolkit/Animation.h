#pragma once

#include <functional>
#include <optional>

#include "toolkit/EventDispatcher.h"
#include "toolkit/Node.h"

namespace tk {

// A change of a node's property over time, advanced by the stage's frames. Sends "effectEnd"
// when it reaches its end (by itself or through end()); stop() ends it without the notice.
// Destroying an animation stops it, so nothing runs on behalf of a component that is gone.
class Animation : public EventDispatcher {
public:
    explicit Animation(Node* target = nullptr, double durationMs = 500);
    ~Animation() override;

    void setTarget(Node* target) { target_ = target; }
    Node* target() const { return target_; }
    void setDuration(double ms) { duration_ = ms; }
    double duration() const { return duration_; }
    // Maps linear progress in [0, 1] to eased progress; linear when unset.
    void setEasing(std::function<double(double)> easing) { easing_ = std::move(easing); }

    void play();   // from the start
    void pause();  // keeps the position
    void resume();
    void stop();  // where it is, no end notice
    void end();   // jumps to the end values and sends the end notice

    bool isPlaying() const { return playing_ && !paused_; }
    bool isPaused() const { return playing_ && paused_; }

    // Called by the stage on each frame.
    void advance(double now);

    static double easeOut(double t);
    static double easeInOut(double t);

protected:
    // Sets the animated properties for progress p in [0, 1]; capture starting values in begin().
    virtual void begin() {}
    virtual void apply(double p) = 0;

private:
    void finish(bool notify);

    Node* target_;
    double duration_;
    std::function<double(double)> easing_;
    bool playing_ = false;
    bool paused_ = false;
    double startTime_ = 0;
    double elapsedAtPause_ = 0;
};

// Moves x and/or y from the given values (or the current ones) to the given values.
class Move : public Animation {
public:
    using Animation::Animation;
    std::optional<double> xFrom, xTo, yFrom, yTo;

protected:
    void begin() override;
    void apply(double p) override;

private:
    double x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
};

// Fades alpha from the given value (or the current one) to the given value.
class Fade : public Animation {
public:
    using Animation::Animation;
    std::optional<double> alphaFrom, alphaTo;

protected:
    void begin() override;
    void apply(double p) override;

private:
    double a0_ = 0, a1_ = 1;
};

}  // namespace tk
