#include "app/HttpReachability.h"

#include <algorithm>

namespace {

bool isWebAddress(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// The probe's answer is not read; a page larger than this still says the server is there.
constexpr std::int64_t kMaxProbeBytes = 64 * 1024;

}  // namespace

HttpReachability::HttpReachability(device::HttpService& http, double deadlineMs)
    : http_(http), deadlineMs_(deadlineMs) {}

HttpReachability::~HttpReachability() {
    stop();
}

void HttpReachability::start(const std::string& url, double intervalMs,
                             std::function<void(bool)> onChange) {
    stop();
    url_ = url;
    intervalMs_ = std::max(intervalMs, 1.0);
    onChange_ = std::move(onChange);
    // The first check runs from the event loop, not inside start(): the caller is still starting.
    std::weak_ptr<void> alive = alive_.watch();
    timer_ = tk::Scheduler::current().callAfter(0, [this, alive] {
        if (alive.expired()) {
            return;
        }
        timer_ = 0;
        if (isWebAddress(url_)) {
            poll();
        } else {
            report(false);
        }
    });
}

void HttpReachability::stop() {
    if (request_ != 0) {
        http_.cancel(request_);
        request_ = 0;
    }
    if (timer_ != 0) {
        tk::Scheduler::current().cancel(timer_);
        timer_ = 0;
    }
    onChange_ = nullptr;
    reported_ = false;
    reachable_ = false;
}

void HttpReachability::poll() {
    std::weak_ptr<void> alive = alive_.watch();
    // The next poll is due one interval after this one began, however long this one takes.
    timer_ = tk::Scheduler::current().callAfter(intervalMs_, [this, alive] {
        if (alive.expired()) {
            return;
        }
        timer_ = 0;
        if (request_ != 0) {
            // Still waiting (a deadline longer than the interval): that probe decides.
            http_.cancel(request_);
            request_ = 0;
            answered(false);
        }
        poll();
    });
    device::HttpService::Request request;
    request.url = url_;
    request.timeoutMs = std::min(deadlineMs_, intervalMs_);
    request.maxBytes = kMaxProbeBytes;
    request.onDone = [this, alive](const device::HttpResult& result) {
        if (alive.expired()) {
            return;
        }
        request_ = 0;
        answered(result.status > 0 && !result.timedOut);
    };
    request_ = http_.get(std::move(request));
}

void HttpReachability::answered(bool reachable) {
    if (reported_ && reachable == reachable_) {
        return;
    }
    report(reachable);
}

void HttpReachability::report(bool reachable) {
    reported_ = true;
    reachable_ = reachable;
    if (auto onChange = onChange_) {
        onChange(reachable);
    }
}
