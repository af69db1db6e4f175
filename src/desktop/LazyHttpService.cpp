/*
 * Forwards requests to the module's service, or fails them through the scheduler when the module
 * cannot be had.
 */
#include "desktop/LazyHttpService.h"

#include <utility>

#include "toolkit/Scheduler.h"

namespace desktop {

LazyHttpService::LazyHttpService(std::string modulePath)
    : module_(std::move(modulePath), "ceCreateHttpService", "no network") {}

device::HttpService::RequestId LazyHttpService::get(Request request) {
    if (auto* s = module_.get()) {
        return s->get(std::move(request));
    }
    const RequestId id = nextFailing_--;
    failing_.insert(id);
    std::weak_ptr<bool> alive = alive_;
    tk::Scheduler::current().post([this, alive, id, done = std::move(request.onDone)] {
        // The weak pointer is tested first, because failing_ is gone once the service is
        // destroyed. An id missing from the set was cancelled, so its callback stays silent.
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
    if (failing_.erase(id) == 0 && module_.made() != nullptr) {
        module_.made()->cancel(id);
    }
}

}  // namespace desktop
