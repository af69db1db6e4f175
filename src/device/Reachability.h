#pragma once

#include <functional>
#include <string>

namespace device {

// Polls a web address at a fixed interval and reports each change of reachability.
class Reachability {
public:
    virtual ~Reachability() = default;
    virtual void start(const std::string& url, double intervalMs,
                       std::function<void(bool reachable)> onChange) = 0;
    virtual void stop() = 0;
    virtual bool reachable() const = 0;
};

}  // namespace device
