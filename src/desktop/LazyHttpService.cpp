#include "desktop/LazyHttpService.h"

#include <dlfcn.h>

#include <cstdio>
#include <utility>

#include "toolkit/Scheduler.h"

namespace desktop {

LazyHttpService::LazyHttpService(std::string modulePath) : modulePath_(std::move(modulePath)) {}

LazyHttpService::~LazyHttpService() {
    // The service's code lives in the module: destroy it first; the module stays loaded.
    service_.reset();
}

device::HttpService* LazyHttpService::service() {
    if (!tried_) {
        tried_ = true;
        handle_ = dlopen(modulePath_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            std::fprintf(stderr, "corvan-english: no network: %s\n", dlerror());
        } else if (auto create = reinterpret_cast<device::HttpService* (*)()>(
                       dlsym(handle_, "ceCreateHttpService"))) {
            service_.reset(create());
        }
    }
    return service_.get();
}

device::HttpService::RequestId LazyHttpService::get(Request request) {
    if (auto* s = service()) {
        return s->get(std::move(request));
    }
    const RequestId id = nextFailing_--;
    failing_.insert(id);
    std::weak_ptr<bool> alive = alive_;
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
    if (failing_.erase(id) == 0 && service_) {
        service_->cancel(id);
    }
}

}  // namespace desktop
