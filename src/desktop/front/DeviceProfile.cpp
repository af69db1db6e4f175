#include "desktop/front/DeviceProfile.h"

namespace desktop {

const std::vector<DeviceProfile>& DeviceProfile::all() {
    // phone6s and phone4 have the screens of the large and the small start-up pictures.
    static const std::vector<DeviceProfile> profiles{
        {"phone", 750, 1334, "Android 13"},
        {"tall", 1080, 2340, "Android 14"},
        {"iphone", 750, 1334, "iOS 16"},
        {"pad", 1536, 2048, "iPadOS 16"},
        {"phone6s", 1242, 2208, "iOS 16"},
        {"phone4", 640, 960, "iOS 16"},
        // A phone whose display never turns.
        {"fixed", 750, 1334, "Android 13", false},
    };
    return profiles;
}

const DeviceProfile& DeviceProfile::defaultProfile() {
    return all().front();
}

std::optional<DeviceProfile> DeviceProfile::named(const std::string& name, std::string& error) {
    std::string names;
    for (const auto& p : all()) {
        if (p.name == name) {
            error.clear();
            return p;
        }
        names += (names.empty() ? "" : ", ") + p.name;
    }
    error = "unknown device profile \"" + name + "\" (known: " + names + ")";
    return std::nullopt;
}

}  // namespace desktop
