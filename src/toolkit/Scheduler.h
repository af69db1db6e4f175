#pragma once

#include <cstdint>
#include <functional>

#include "toolkit/Subscription.h"

namespace tk {

// The clock of the user-interface thread. Everything the application does runs inside one of
// these callbacks, one at a time; callbacks never run inside the call that scheduled them.
class Scheduler {
public:
    using TaskId = std::uint64_t;

    virtual ~Scheduler() = default;

    // Milliseconds since the scheduler started.
    virtual double now() const = 0;

    // Runs `task` once, `delayMs` from now (0: as soon as the current callback has returned).
    virtual TaskId callAfter(double delayMs, std::function<void()> task) = 0;
    virtual void cancel(TaskId id) = 0;

    // Called on every display frame, in the order added.
    virtual TaskId addFrameCallback(std::function<void()> callback) = 0;
    virtual void removeFrameCallback(TaskId id) = 0;

    // Runs `task` after the current callback has returned, before any timer.
    void post(std::function<void()> task) { callAfter(0, std::move(task)); }

    // A timer every `intervalMs`, `repeatCount` times (0: until cancelled). The callback gets the
    // number of the tick, from 1. Ticks are due at start + n * interval, so they do not drift.
    [[nodiscard]] Subscription setTimer(double intervalMs, int repeatCount,
                                        std::function<void(int tick)> callback);
    // A one-shot timer owned by the returned subscription.
    [[nodiscard]] Subscription setTimeout(double delayMs, std::function<void()> callback);

    // The scheduler of this thread, set by whoever created it.
    static Scheduler& current();
    static void setCurrent(Scheduler* scheduler);
};

}  // namespace tk
