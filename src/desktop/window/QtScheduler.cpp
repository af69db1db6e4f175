#include "desktop/window/QtScheduler.h"

#include <algorithm>
#include <cmath>

namespace desktop {

QtScheduler::QtScheduler(QObject* parent) : QObject(parent) {
    clock_.start();
    wakeTimer_.setSingleShot(true);
    wakeTimer_.setTimerType(Qt::PreciseTimer);
    connect(&wakeTimer_, &QTimer::timeout, this, &QtScheduler::dispatch);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    frameTimer_.setInterval(kFallbackFrameMs);
    connect(&frameTimer_, &QTimer::timeout, this, &QtScheduler::runFrame);
    tk::Scheduler::setCurrent(this);
}

QtScheduler::~QtScheduler() {
    tk::Scheduler::setCurrent(nullptr);
}

double QtScheduler::now() const {
    return static_cast<double>(clock_.nsecsElapsed()) / 1e6;
}

tk::Scheduler::TaskId QtScheduler::callAfter(double delayMs, std::function<void()> task) {
    TaskId id = nextId_++;
    if (!(delayMs > 0)) {  // not a number: as soon as possible, never an unordered key
        posted_.emplace(id, std::move(task));
    } else {
        Key key{now() + delayMs, id};
        timers_.emplace(key, std::move(task));
        timerKeys_.emplace(id, key);
    }
    wake();
    return id;
}

void QtScheduler::cancel(TaskId id) {
    if (posted_.erase(id) > 0) {
        return;
    }
    auto it = timerKeys_.find(id);
    if (it != timerKeys_.end()) {
        timers_.erase(it->second);
        timerKeys_.erase(it);
    }
}

void QtScheduler::wake() {
    if (!posted_.empty()) {
        if (!dispatchQueued_) {
            dispatchQueued_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    dispatchQueued_ = false;
                    dispatch();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    if (timers_.empty()) {
        wakeTimer_.stop();
        return;
    }
    double wait = timers_.begin()->first.due - now();
    wakeTimer_.start(static_cast<int>(std::ceil(std::max(0.0, std::min(wait, kLongestWakeMs)))));
}

void QtScheduler::dispatch() {
    // Only the tasks posted before this round: what they post waits for the next round, so that
    // input and painting get their turn in between.
    const TaskId limit = nextId_;
    while (!posted_.empty() && posted_.begin()->first < limit) {
        auto task = std::move(posted_.begin()->second);
        posted_.erase(posted_.begin());
        task();
    }
    const double t = now();
    // Due timers in order; whatever a timer posts runs before the next timer.
    while (posted_.empty() && !timers_.empty() && timers_.begin()->first.due <= t) {
        auto it = timers_.begin();
        auto task = std::move(it->second);
        timerKeys_.erase(it->first.seq);
        timers_.erase(it);
        task();
    }
    wake();
}

tk::Scheduler::TaskId QtScheduler::addFrameCallback(std::function<void()> callback) {
    TaskId id = nextId_++;
    frameCallbacks_.emplace_back(id, std::move(callback));
    updateFrameTimer();
    return id;
}

void QtScheduler::removeFrameCallback(TaskId id) {
    auto it = std::find_if(frameCallbacks_.begin(), frameCallbacks_.end(),
                           [id](const auto& f) { return f.first == id; });
    if (it != frameCallbacks_.end()) {
        it->second = nullptr;  // erased after the frame, in case it is running now
    }
    if (!inFrame_) {
        std::erase_if(frameCallbacks_, [](const auto& f) { return !f.second; });
        updateFrameTimer();
    }
}

void QtScheduler::runFrame() {
    // Callbacks added during this frame run from the next one; removed ones are skipped at once.
    inFrame_ = true;
    std::size_t count = frameCallbacks_.size();
    for (std::size_t i = 0; i < count && i < frameCallbacks_.size(); ++i) {
        if (frameCallbacks_[i].second) {
            auto callback = frameCallbacks_[i].second;
            callback();
        }
    }
    inFrame_ = false;
    std::erase_if(frameCallbacks_, [](const auto& f) { return !f.second; });
    updateFrameTimer();
}

void QtScheduler::setDisplayDriven(bool driven) {
    displayDriven_ = driven;
    updateFrameTimer();
}

void QtScheduler::updateFrameTimer() {
    bool wanted = !displayDriven_ && !frameCallbacks_.empty();
    if (wanted && !frameTimer_.isActive()) {
        frameTimer_.start();
    } else if (!wanted && frameTimer_.isActive()) {
        frameTimer_.stop();
    }
}

}  // namespace desktop
