#pragma once

#include <functional>
#include <memory>
#include <string>

#include "device/Reachability.h"

// A network a test switches on and off. Like the real monitor, it reports the result of its first
// check (on a task of the current scheduler, `firstCheckMs` after start) and then each change;
// a switch reports at once.
class FakeReachability : public device::Reachability {
public:
    FakeReachability();
    ~FakeReachability() override;

    void start(const std::string& url, double intervalMs,
               std::function<void(bool reachable)> onChange) override;
    void stop() override;
    // What the monitor has reported: false before its first check.
    bool reachable() const override { return reported_ && network_; }

    // Test side.
    void setNetwork(bool on);
    void setFirstCheckDelay(double ms) { firstCheckMs_ = ms; }
    bool network() const { return network_; }
    bool started() const { return started_; }
    const std::string& url() const { return url_; }
    double interval() const { return intervalMs_; }
    int starts() const { return starts_; }
    int reports() const { return reports_; }

private:
    void report();

    std::shared_ptr<bool> alive_;
    std::function<void(bool)> onChange_;
    std::string url_;
    double intervalMs_ = 0;
    double firstCheckMs_ = 0;
    bool network_ = true;
    bool started_ = false;
    bool reported_ = false;
    int starts_ = 0;
    int reports_ = 0;
    unsigned generation_ = 0;
};
