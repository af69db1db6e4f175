#pragma once

#include <memory>
#include <set>
#include <string>

#include "desktop/ModuleService.h"
#include "device/HttpService.h"

namespace desktop {

// The desktop HTTP service, loaded from the network module at the first request. Without the
// module every request fails (later, as the service promises), as on a machine with no network.
class LazyHttpService : public device::HttpService {
public:
    explicit LazyHttpService(std::string modulePath);

    RequestId get(Request request) override;
    void cancel(RequestId id) override;

private:
    ModuleService<device::HttpService> module_;
    // Requests that fail for want of the module, until their failure is reported. Their ids
    // count down from the top, apart from the module's.
    std::set<RequestId> failing_;
    RequestId nextFailing_ = ~RequestId{0};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace desktop
