/*
 * Reports a test-controlled network state to the callback given to start(): first from a delayed
 * scheduler task, then directly on each switch. Both go through report(), and stop() silences
 * both.
 */
#include "support/FakeReachability.h"

#include "toolkit/Scheduler.h"

FakeReachability::FakeReachability() : alive_(std::make_shared<bool>(true)) {}

FakeReachability::~FakeReachability() = default;

void FakeReachability::start(const std::string& url, double intervalMs,
                             std::function<void(bool)> onChange) {
    url_ = url;
    intervalMs_ = intervalMs;
    onChange_ = std::move(onChange);
    started_ = true;
    reported_ = false;
    ++starts_;
    // A stop or a new start drops a first check still on its way.
    const unsigned generation = ++generation_;
    std::weak_ptr<bool> alive = alive_;
    tk::Scheduler::current().callAfter(firstCheckMs_, [this, alive, generation] {
        // The token is tested first, because generation_ is a member of the fake and may be gone.
        if (alive.lock() && generation == generation_) {
            reported_ = true;
            report();
        }
    });
}

void FakeReachability::stop() {
    started_ = false;
    reported_ = false;
    ++generation_;
    onChange_ = nullptr;
}

void FakeReachability::setNetwork(bool on) {
    if (on == network_) {
        return;
    }
    network_ = on;
    // A switch before the first check is only stored; that check then reports the latest state.
    if (started_ && reported_) {
        report();
    }
}

void FakeReachability::report() {
    ++reports_;
    // The copy lets the callback call stop(), which clears onChange_.
    auto onChange = onChange_;
    if (onChange) {
        onChange(network_);
    }
}
