#pragma once

#include <functional>
#include <memory>
#include <string>

#include "device/HttpService.h"
#include "device/Reachability.h"
#include "toolkit/LifeToken.h"
#include "toolkit/Scheduler.h"

// The reachability monitor on the HTTP service: fetches the probe address at once and then at
// each interval, every fetch with its own deadline so that a server that accepts and never
// answers counts as gone. Any HTTP answer means reachable; no answer in time means unreachable.
// It reports after its first check and after each change. Only http and https probes are
// fetched: any other address is reported unreachable once.
class HttpReachability : public device::Reachability {
public:
    static constexpr double kProbeDeadlineMs = 3000;

    explicit HttpReachability(device::HttpService& http, double deadlineMs = kProbeDeadlineMs);
    ~HttpReachability() override;
    HttpReachability(const HttpReachability&) = delete;
    HttpReachability& operator=(const HttpReachability&) = delete;

    void start(const std::string& url, double intervalMs,
               std::function<void(bool reachable)> onChange) override;
    void stop() override;
    bool reachable() const override { return reported_ && reachable_; }

private:
    void poll();
    void answered(bool reachable);
    void report(bool reachable);

    device::HttpService& http_;
    double deadlineMs_;
    std::string url_;
    double intervalMs_ = 0;
    std::function<void(bool)> onChange_;
    device::HttpService::RequestId request_ = 0;
    tk::Scheduler::TaskId timer_ = 0;
    bool reported_ = false;
    bool reachable_ = false;
    tk::LifeToken alive_;
};
