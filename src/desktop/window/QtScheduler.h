#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "toolkit/Scheduler.h"

namespace desktop {

// The scheduler of the user-interface thread on Qt's event loop.
//
// Tasks live in our own queue, woken by one precise QTimer, so that the order is exact: posted
// tasks (delay 0) run before any timer, timers in the order they are due (equal times in the
// order they were scheduled), and nothing runs inside the call that scheduled it.
//
// Frames: while a window on a real display drives them, the window calls runFrame() on each of
// its update requests (the display's rate); otherwise a 16 ms precise timer runs them.
class QtScheduler : public QObject, public tk::Scheduler {
    Q_OBJECT

public:
    explicit QtScheduler(QObject* parent = nullptr);
    ~QtScheduler() override;

    double now() const override;
    TaskId callAfter(double delayMs, std::function<void()> task) override;
    void cancel(TaskId id) override;
    TaskId addFrameCallback(std::function<void()> callback) override;
    void removeFrameCallback(TaskId id) override;

    // Runs every frame callback once, in the order added.
    void runFrame();
    // True while a window's update requests run the frames; false: the scheduler's own timer.
    void setDisplayDriven(bool driven);
    bool displayDriven() const { return displayDriven_; }
    bool hasFrameCallbacks() const { return !frameCallbacks_.empty(); }
    // The wake timer's interval in ms, -1 while it is not running.
    int wakeIntervalMs() const { return wakeTimer_.isActive() ? wakeTimer_.interval() : -1; }

    static constexpr int kFallbackFrameMs = 16;
    // QTimer takes an int of milliseconds: a timer due later than this wakes the loop once per
    // this long to look again.
    static constexpr double kLongestWakeMs = 3600000;

private:
    void dispatch();
    void wake();
    void updateFrameTimer();

    struct Key {
        double due;
        TaskId seq;
        bool operator<(const Key& o) const { return due != o.due ? due < o.due : seq < o.seq; }
    };

    QElapsedTimer clock_;
    QTimer wakeTimer_;
    QTimer frameTimer_;
    TaskId nextId_ = 1;
    // Posted tasks by id, that is in the order posted.
    std::map<TaskId, std::function<void()>> posted_;
    std::map<Key, std::function<void()>> timers_;
    std::unordered_map<TaskId, Key> timerKeys_;
    bool dispatchQueued_ = false;
    std::vector<std::pair<TaskId, std::function<void()>>> frameCallbacks_;
    bool displayDriven_ = false;
    bool inFrame_ = false;
};

}  // namespace desktop
