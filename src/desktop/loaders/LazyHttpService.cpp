/*
 * Passes requests to a network module asked for only when one has to go out. While held, get()
 * queues them, and open() sends the queue later; without a module they fail through the scheduler.
 * The caller gets an id at once in each case, and cancel() finds the request by it wherever it has
 * got to.
 */
#include "desktop/loaders/LazyHttpService.h"

#include <utility>

#include "toolkit/Scheduler.h"

namespace desktop {

LazyHttpService::LazyHttpService(std::string modulePath)
    : module_(std::move(modulePath), "ceCreateHttpService", "no network") {}

device::HttpService::RequestId LazyHttpService::get(Request request) {
    if (held_) {
        const RequestId id = nextFailing_--;
        waiting_.emplace_back(id, std::move(request));
        return id;
    }
    if (auto* s = module_.get()) {
        return s->get(std::move(request));
    }
    return failLater(std::move(request));
}

void LazyHttpService::open() {
    // Cleared first, or get() below would queue the requests again.
    held_ = false;
    auto waiting = std::move(waiting_);
    waiting_.clear();
    // An answer may come after this service is gone, so the callback checks that before touching
    // sent_.
    std::weak_ptr<void> alive = alive_.watch();
    for (auto& [id, request] : waiting) {
        // Forgets the pair when the answer comes; the answer itself goes to the caller as it is.
        request.onDone = [this, alive, id = id,
                          done = std::move(request.onDone)](const device::HttpResult& result) {
            if (!alive.expired()) {
                sent_.erase(id);
            }
            if (done) {
                done(result);
            }
        };
        const RequestId real = get(std::move(request));
        // The caller still holds the id from the queue, so it is tied to the one the request has
        // now.
        sent_[id] = real;
    }
}

device::HttpService::RequestId LazyHttpService::failLater(Request request) {
    const RequestId id = nextFailing_--;
    failing_.insert(id);
    std::weak_ptr<void> alive = alive_.watch();
    // Posted rather than called, so that the caller has the id before the failure arrives. A
    // cancelled id is no longer in failing_, and its callback is not run.
    tk::Scheduler::current().post([this, alive, id, done = std::move(request.onDone)] {
        if (alive.expired() || failing_.erase(id) == 0) {
            return;
        }
        if (done) {
            device::HttpResult result;
            result.error = "the network module is missing";
            done(result);
        }
    });
    return id;
}

void LazyHttpService::cancel(RequestId id) {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (it->first == id) {
            waiting_.erase(it);
            return;
        }
    }
    if (auto it = sent_.find(id); it != sent_.end()) {
        // From here the id is the one given on sending, which may itself belong to a failing
        // request.
        id = it->second;
        sent_.erase(it);
    }
    if (failing_.erase(id) == 0 && module_.made() != nullptr) {
        module_.made()->cancel(id);
    }
}

}  // namespace desktop
