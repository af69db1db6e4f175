#pragma once

#include <optional>
#include <string>

#include "app/Config.h"
#include "desktop/front/DeviceProfile.h"
#include "device/Settings.h"

namespace desktop {

// What the command line asks for, and what it needs set up before Qt starts: the platform Qt
// draws on and the data folder.
class LaunchOptions {
public:
    LaunchOptions() = default;
    LaunchOptions(const LaunchOptions&) = delete;
    LaunchOptions& operator=(const LaunchOptions&) = delete;

    // Reads the options; on help or a mistake, the status the program ends with at once.
    std::optional<int> read(int argc, char** argv);
    // The tour is headless; elsewhere a machine without a display falls back to offscreen.
    void choosePlatform() const;
    // False, told on stderr, when the data folder cannot be made.
    bool makeDataFolder() const;
    // The application's configuration, from the settings and the device shown.
    ConfigSettings config() const;

    const device::Settings& settings() const { return settings_; }
    const DeviceProfile& profile() const { return *profile_; }
    const std::string& executableDir() const { return exeDir_; }
    bool drive() const { return drive_; }
    const std::optional<std::string>& tourDir() const { return tourDir_; }

private:
    // A folder of its own that goes with it.
    struct FreshFolder {
        std::string path;
        ~FreshFolder();
    };

    device::Settings settings_;
    std::optional<DeviceProfile> profile_;
    std::string exeDir_;
    bool drive_ = false;
    std::optional<std::string> tourDir_;
    FreshFolder tourData_;
};

}  // namespace desktop
