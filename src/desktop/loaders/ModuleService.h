#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <utility>

namespace desktop {

// A service whose code lives in a module, loaded at the service's first use so that the start
// does not pay for the module's libraries. The module makes it with its factory `symbol`.
// Without the module there is no service, and one line on stderr says what is missing. The
// module is never unloaded: Qt may hold objects of its types until the application ends.
// preload() maps and links the module on a thread of its own, so that the first use does not
// hold up the user-interface thread for it; the service itself is still made on first use.
template <class Service>
class ModuleService {
public:
    ModuleService(std::string path, const char* symbol, const char* missing)
        : path_(std::move(path)), symbol_(symbol), missing_(missing) {}
    ModuleService(const ModuleService&) = delete;
    ModuleService& operator=(const ModuleService&) = delete;

    void preload() {
        if (!tried_ && !preloading_.valid()) {
            preloading_ = std::async(std::launch::async, [path = path_] { return open(path); });
        }
    }

    // The service, loading the module the first time (or taking the preloaded one); null
    // without it.
    Service* get() {
        if (!tried_) {
            tried_ = true;
            Opened opened = preloading_.valid() ? preloading_.get() : open(path_);
            handle_ = opened.handle;
            if (handle_ == nullptr) {
                std::fprintf(stderr, "corvan-english: %s: %s\n", missing_, opened.error.c_str());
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
    struct Opened {
        void* handle = nullptr;
        std::string error;
    };
    // dlerror() belongs to the thread that asks, so the failure is read where it happened.
    static Opened open(const std::string& path) {
        Opened opened{dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL), {}};
        if (opened.handle == nullptr) {
            const char* error = dlerror();
            opened.error = error != nullptr ? error : "cannot be loaded";
        }
        return opened;
    }

    std::string path_;
    const char* symbol_;
    const char* missing_;
    bool tried_ = false;
    std::future<Opened> preloading_;
    void* handle_ = nullptr;
    std::unique_ptr<Service> service_;
};

}  // namespace desktop
