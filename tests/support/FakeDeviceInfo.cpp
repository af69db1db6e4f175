/*
 * Replaces the name and both dimensions together, keeping no earlier value.
 */
#include "support/FakeDeviceInfo.h"

void FakeDeviceInfo::set(std::string osName, double width, double height) {
    osName_ = std::move(osName);
    width_ = width;
    height_ = height;
}
