/*
 * Serves an OS name and screen size from plain members, which hold portrait defaults until a test
 * replaces all three together with one setter.
 */
#pragma once

#include <string>

#include "device/DeviceInfo.h"

// Device facts a test sets; a phone by default.
class FakeDeviceInfo : public device::DeviceInfo {
public:
    std::string osName() const override { return osName_; }
    double screenWidth() const override { return width_; }
    double screenHeight() const override { return height_; }

    void set(std::string osName, double width, double height);

private:
    std::string osName_ = "Android 13";
    double width_ = 750;
    double height_ = 1334;
};
