#pragma once

#include <map>
#include <utility>
#include <vector>

#include "toolkit/Scheduler.h"

namespace tk {

// Virtual time for tests: time moves only in advance(), timers fire at their exact due times and
// frames run at a fixed virtual rate, so a second of the application is a call, not a wait.
class VirtualScheduler : public Scheduler {
public:
    explicit VirtualScheduler(double frameIntervalMs = 1000.0 / 60.0);
    ~VirtualScheduler() override;

    double now() const override { return now_; }
    TaskId callAfter(double delayMs, std::function<void()> task) override;
    void cancel(TaskId id) override;
    TaskId addFrameCallback(std::function<void()> callback) override;
    void removeFrameCallback(TaskId id) override;

    // Runs everything due up to now + ms, in time order (tasks due at the same moment in the
    // order they were scheduled; a frame after the timers of its moment).
    void advance(double ms);
    // Runs what is due now (posted tasks) without moving time.
    void runPending() { advance(0); }
    double frameInterval() const { return frameInterval_; }
    std::size_t pendingCount() const { return tasks_.size(); }

private:
    struct Key {
        double due;
        TaskId seq;
        bool operator<(const Key& o) const { return due != o.due ? due < o.due : seq < o.seq; }
    };
    double now_ = 0;
    double frameInterval_;
    double nextFrame_;
    TaskId nextId_ = 1;
    std::map<Key, std::function<void()>> tasks_;
    std::map<TaskId, Key> keys_;
    std::vector<std::pair<TaskId, std::function<void()>>> frameCallbacks_;
};

}  // namespace tk
