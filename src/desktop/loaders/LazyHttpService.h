#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desktop/loaders/ModuleService.h"
#include "device/HttpService.h"
#include "toolkit/LifeToken.h"

namespace desktop {

// The desktop HTTP service, loaded from the network module at the first request. Without the
// module every request fails (later, as the service promises), as on a machine with no network.
class LazyHttpService : public device::HttpService {
public:
    explicit LazyHttpService(std::string modulePath);

    RequestId get(Request request) override;
    void cancel(RequestId id) override;

    // While held, requests wait (their time-outs not yet running) and the module stays unloaded;
    // open() sends them in order. The application holds it until its first frame is painted:
    // what it asks for while starting need not make the first frame wait for libcurl.
    void hold() { held_ = true; }
    void open();

private:
    RequestId failLater(Request request);

    ModuleService<device::HttpService> module_;
    // Requests that fail for want of the module, until their failure is reported. Their ids
    // count down from the top, apart from the module's.
    std::set<RequestId> failing_;
    RequestId nextFailing_ = ~RequestId{0};
    bool held_ = false;
    std::vector<std::pair<RequestId, Request>> waiting_;
    // A request sent at open(): the id its caller has, the id it got; until it is over.
    std::map<RequestId, RequestId> sent_;
    tk::LifeToken alive_;
};

}  // namespace desktop
