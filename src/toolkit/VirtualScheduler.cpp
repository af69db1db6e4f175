/*
 * Runs timers and frame callbacks on a clock that is only a number. Timers sit in a map ordered by
 * due time and id, and a second map leads from id to key for cancelling, so both maps must change
 * together. advance() goes step by step: the earlier of the first timer and the next frame runs,
 * until neither is due by the target.
 */
#include "toolkit/VirtualScheduler.h"

#include <algorithm>

namespace tk {

VirtualScheduler::VirtualScheduler(double frameIntervalMs)
    : frameInterval_(frameIntervalMs), nextFrame_(frameIntervalMs) {
    Scheduler::setCurrent(this);
}

VirtualScheduler::~VirtualScheduler() {
    if (&Scheduler::current() == this) {
        Scheduler::setCurrent(nullptr);
    }
}

Scheduler::TaskId VirtualScheduler::callAfter(double delayMs, std::function<void()> task) {
    TaskId id = nextId_++;
    Key key{now_ + std::max(0.0, delayMs), id};
    tasks_.emplace(key, std::move(task));
    keys_.emplace(id, key);
    return id;
}

void VirtualScheduler::cancel(TaskId id) {
    auto it = keys_.find(id);
    if (it != keys_.end()) {
        tasks_.erase(it->second);
        keys_.erase(it);
    }
}

Scheduler::TaskId VirtualScheduler::addFrameCallback(std::function<void()> callback) {
    TaskId id = nextId_++;
    frameCallbacks_.emplace_back(id, std::move(callback));
    return id;
}

void VirtualScheduler::removeFrameCallback(TaskId id) {
    auto it = std::find_if(frameCallbacks_.begin(), frameCallbacks_.end(),
                           [id](const auto& f) { return f.first == id; });
    if (it != frameCallbacks_.end()) {
        it->second = nullptr;  // erased after the frame, in case it is running now
    }
}

void VirtualScheduler::advance(double ms) {
    const double target = now_ + std::max(0.0, ms);
    while (true) {
        bool haveTask = !tasks_.empty() && tasks_.begin()->first.due <= target;
        bool frameDue = nextFrame_ <= target;
        if (!haveTask && !frameDue) {
            break;
        }
        // With a frame and a timer at 10 and another timer at 12, advancing from 0 to 12 runs
        // timer, frame, timer.
        if (haveTask && (!frameDue || tasks_.begin()->first.due <= nextFrame_)) {
            auto it = tasks_.begin();
            now_ = std::max(now_, it->first.due);
            // Taken out of both maps before the call, as the task may itself schedule or cancel.
            auto task = std::move(it->second);
            keys_.erase(it->first.seq);
            tasks_.erase(it);
            task();
            continue;
        }
        now_ = std::max(now_, nextFrame_);
        nextFrame_ += frameInterval_;
        // Callbacks added during this frame run from the next one.
        std::size_t count = frameCallbacks_.size();
        for (std::size_t i = 0; i < count && i < frameCallbacks_.size(); ++i) {
            if (frameCallbacks_[i].second) {
                // Called through a copy: a callback that adds another may move the vector's
                // storage, and one that removes itself empties the stored function.
                auto callback = frameCallbacks_[i].second;
                callback();
            }
        }
        std::erase_if(frameCallbacks_, [](const auto& f) { return !f.second; });
    }
    now_ = target;
}

}  // namespace tk
