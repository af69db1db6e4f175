#pragma once

#include <string>

#include "device/DeviceInfo.h"

namespace desktop {

// The facts of the device profile being shown (a desktop has no phone facts of its own).
class DesktopDeviceInfo : public device::DeviceInfo {
public:
    DesktopDeviceInfo(std::string osName, double screenWidth, double screenHeight);

    std::string osName() const override { return osName_; }
    double screenWidth() const override { return width_; }
    double screenHeight() const override { return height_; }

private:
    std::string osName_;
    double width_;
    double height_;
};

}  // namespace desktop
