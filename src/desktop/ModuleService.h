#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace desktop {

// A service whose code lives in a module, loaded at the service's first use so that the start
// does not pay for the module's libraries. The module makes it with its factory `symbol`.
// Without the module there is no service, and one line on stderr says what is missing. The
// module is never unloaded: Qt may hold objects of its types until the application ends.
template <class Service>
class ModuleService {
public:
    ModuleService(std::string path, const char* symbol, const char* missing)
        : path_(std::move(path)), symbol_(symbol), missing_(missing) {}
    ModuleService(const ModuleService&) = delete;
    ModuleService& operator=(const ModuleService&) = delete;

    // The service, loading the module the first time; null without it.
    Service* get() {
        if (!tried_) {
            tried_ = true;
            handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle_ == nullptr) {
                std::fprintf(stderr, "corvan-english: %s: %s\n", missing_, dlerror());
            } else if (auto create = reinterpret_cast<Service* (*)()>(dlsym(handle_, symbol_))) {
                service_.reset(create());
            }
        }
        return service_.get();
    }
    // The service if it was made, without loading anything.
    Service* made() const { return service_.get(); }
    bool loaded() const { return handle_ != nullptr; }

private:
    std::string path_;
    const char* symbol_;
    const char* missing_;
    bool tried_ = false;
    void* handle_ = nullptr;
    std::unique_ptr<Service> service_;
};

}  // namespace desktop
