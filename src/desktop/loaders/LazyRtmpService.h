#pragma once

#include <memory>
#include <string>

#include "desktop/loaders/ModuleService.h"
#include "device/RtmpStream.h"

namespace desktop {

// The desktop RTMP service, loaded from the video module when the first stream is made. Without
// the module every connection fails (later, as the service promises).
class LazyRtmpService : public device::RtmpService {
public:
    explicit LazyRtmpService(std::string modulePath);

    std::unique_ptr<device::RtmpStream> createStream() override;
    // Starts loading the module on a thread of its own, for a first video that does not wait.
    void preload() { module_.preload(); }

private:
    ModuleService<device::RtmpService> module_;
};

}  // namespace desktop
