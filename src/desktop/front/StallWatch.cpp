/*
 * Measures the longest gap between two turns of a timer on the event loop. start() resets the
 * figures, each turn compares the time since the last one with the longest so far, and stop()
 * returns that in milliseconds.
 */
#include "desktop/front/StallWatch.h"

#include <QTimer>
#include <algorithm>

namespace desktop {

StallWatch::StallWatch() : timer_(std::make_unique<QTimer>()) {
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(1);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { turn(); });
}

StallWatch::~StallWatch() = default;

void StallWatch::start() {
    clock_.start();
    lastNs_ = 0;
    longestNs_ = 0;
    timer_->start();
}

double StallWatch::stop() {
    if (timer_->isActive()) {
        turn();  // a stall that is still going on counts up to now
        timer_->stop();
    }
    return static_cast<double>(longestNs_) / 1e6;
}

bool StallWatch::running() const {
    return timer_->isActive();
}

void StallWatch::turn() {
    const qint64 now = clock_.nsecsElapsed();
    // Turns at 1, 2 and 52 ms leave 50 ms as the longest.
    longestNs_ = std::max(longestNs_, now - lastNs_);
    lastNs_ = now;
}

}  // namespace desktop
