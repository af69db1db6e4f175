/*
 * Builds repeating and one-shot timers out of single callAfter() tasks. Each tick schedules the
 * next before running its callback, and the returned subscription owns the timer state while the
 * queued task only refers to it weakly.
 */
#include "toolkit/Scheduler.h"

#include <cassert>
#include <memory>

namespace tk {

namespace {

Scheduler* currentScheduler = nullptr;

struct RepeatingTimer {
    Scheduler* scheduler;
    double interval;
    int repeatCount;
    std::function<void(int)> callback;
    double start;
    int tick = 0;
    Scheduler::TaskId pending = 0;

    static void arm(const std::shared_ptr<RepeatingTimer>& self) {
        std::weak_ptr<RepeatingTimer> weak = self;
        // Due times count from the start, not from the last tick: with start 1000 and interval
        // 250, a first tick that runs late at 1270 still puts the next at 1500, a delay of 230.
        double due = self->start + self->interval * (self->tick + 1);
        double delay = due - self->scheduler->now();
        self->pending = self->scheduler->callAfter(delay > 0 ? delay : 0, [weak] {
            auto timer = weak.lock();
            if (!timer) {
                return;
            }
            // 0 means no task is queued, so cancelling has nothing to withdraw.
            timer->pending = 0;
            int tick = ++timer->tick;
            // A count of 0 or less never reaches a last tick.
            bool last = timer->repeatCount > 0 && tick >= timer->repeatCount;
            if (!last) {
                arm(timer);
            }
            // The callback may cancel the timer (and destroy its owner): keep it alive here.
            auto callback = timer->callback;
            callback(tick);
        });
    }
};

}  // namespace

Scheduler& Scheduler::current() {
    assert(currentScheduler != nullptr);
    return *currentScheduler;
}

void Scheduler::setCurrent(Scheduler* scheduler) {
    currentScheduler = scheduler;
}

Subscription Scheduler::setTimer(double intervalMs, int repeatCount,
                                 std::function<void(int)> callback) {
    auto timer = std::make_shared<RepeatingTimer>(
        RepeatingTimer{this, intervalMs, repeatCount, std::move(callback), now()});
    RepeatingTimer::arm(timer);
    // The subscription holds the only strong reference: dropping it cancels the timer.
    return Subscription::owning(timer, [](void* t, std::uint64_t) {
        auto* repeating = static_cast<RepeatingTimer*>(t);
        if (repeating->pending != 0) {
            repeating->scheduler->cancel(repeating->pending);
            repeating->pending = 0;
        }
    });
}

Subscription Scheduler::setTimeout(double delayMs, std::function<void()> callback) {
    return setTimer(delayMs, 1, [cb = std::move(callback)](int) { cb(); });
}

}  // namespace tk
