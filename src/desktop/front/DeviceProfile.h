#pragma once

#include <optional>
#include <string>
#include <vector>

namespace desktop {

// A device to show: its screen in pixels and its operating system's name, as the application
// sees them.
struct DeviceProfile {
    std::string name;
    double width = 0;
    double height = 0;
    std::string osName;
    // Whether the display turns to landscape when asked.
    bool turns = true;

    // Every profile, the default ("phone") first.
    static const std::vector<DeviceProfile>& all();
    static const DeviceProfile& defaultProfile();
    // The profile called `name`; when there is none, nullopt and `error` says which names exist.
    static std::optional<DeviceProfile> named(const std::string& name, std::string& error);
};

}  // namespace desktop
