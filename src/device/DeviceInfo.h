#pragma once

#include <string>

namespace device {

// Facts about the device: the operating system's description and the screen in pixels.
class DeviceInfo {
public:
    virtual ~DeviceInfo() = default;
    virtual std::string osName() const = 0;
    virtual double screenWidth() const = 0;
    virtual double screenHeight() const = 0;
};

}  // namespace device
