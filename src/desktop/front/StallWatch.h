#pragma once

#include <QElapsedTimer>
#include <memory>

class QTimer;

namespace desktop {

// How long the user-interface thread stands still: a 1 ms precise timer on its event loop notes
// the time between two of its turns, and the longest of those is the longest the thread was kept
// from its events (by one piece of work, or by several with no turn between them). Costs a
// wake-up a millisecond while it runs, so it runs only between start() and stop().
class StallWatch {
public:
    StallWatch();
    ~StallWatch();
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    void start();
    // The longest time between two turns since start(), in ms; the watch stops.
    double stop();
    bool running() const;

private:
    void turn();

    std::unique_ptr<QTimer> timer_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    qint64 longestNs_ = 0;
};

}  // namespace desktop
