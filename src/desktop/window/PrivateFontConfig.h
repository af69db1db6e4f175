#pragma once

#include <filesystem>
#include <string>

namespace desktop {

// The application draws with one font family. A font configuration of its own that lists only
// that family's folder spares every start fontconfig's reading of the whole system configuration.
// It lives in a private root (FONTCONFIG_SYSROOT) because fontconfig also reads every template of
// its conf.avail folder at start unless a root is set: together two thirds of the font set-up.
// The root holds links to the font folder and to the system's font cache, so that even a first
// start finds the fonts scanned.
class PrivateFontConfig {
public:
    // Points fontconfig at a root in `dataDir`/cache/fontroot, made or mended as needed. Only when
    // the font is where Debian's package puts it and the user has not chosen a configuration
    // (FONTCONFIG_FILE or FONTCONFIG_SYSROOT).
    static void use(const std::string& dataDir);

    // Lays out `root`: links to `fontFolder` and, when it is a folder, `systemCache`, a cache
    // folder of its own and fonts.conf letting in `family` alone. False when any of it failed.
    static bool lay(const std::filesystem::path& root, const std::filesystem::path& fontFolder,
                    const std::filesystem::path& systemCache, const std::string& family);

    // The configuration's text; paths are inside the root, `sharedCache` empty for none.
    static std::string document(const std::filesystem::path& fontFolder,
                                const std::filesystem::path& sharedCache,
                                const std::string& family);
};

}  // namespace desktop
