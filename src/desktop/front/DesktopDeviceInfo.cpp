/*
 * Keeps the name and screen size it is given, unchecked, for later queries.
 */
#include "desktop/front/DesktopDeviceInfo.h"

namespace desktop {

DesktopDeviceInfo::DesktopDeviceInfo(std::string osName, double screenWidth, double screenHeight)
    : osName_(std::move(osName)), width_(screenWidth), height_(screenHeight) {}

}  // namespace desktop
