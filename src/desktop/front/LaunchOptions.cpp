/*
 * Turns the command line into settings, a device profile and the drive and tour switches, and
 * prepares the environment and the data folder from them. read() comes first: the other methods
 * use what it stored, and profile() and config() dereference a profile that is set only once
 * read() has found one. A status from read() ends the program; nullopt lets the start go on.
 */
#include "desktop/front/LaunchOptions.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <vector>

namespace desktop {

namespace {

// Follows the system's link to the running binary, so the result does not depend on the current
// folder or on how the program was called. Only when that fails is argv[0] used, resolved against
// the current folder.
std::string executableDirOf(const char* argv0) {
    std::error_code ec;
    auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec) {
        exe = std::filesystem::absolute(argv0);
    }
    return exe.parent_path().string();
}

}  // namespace

// The path is filled in only when read() made a temporary folder. Errors are dropped, as nothing
// may be thrown from a destructor.
LaunchOptions::FreshFolder::~FreshFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::optional<int> LaunchOptions::read(int argc, char** argv) {
    exeDir_ = executableDirOf(argv[0]);
    settings_.setExecutableDir(exeDir_);
    if (!settings_.load(std::vector<std::string>(argv + 1, argv + argc))) {
        std::cerr << "corvan-english: " << settings_.error() << "\n";
        return 2;
    }
    if (settings_.helpRequested()) {
        std::cout << settings_.help();
        return 0;
    }
    std::string profileError;
    profile_ = DeviceProfile::named(settings_.deviceProfile(), profileError);
    if (!profile_) {
        std::cerr << "corvan-english: " << profileError << "\n";
        return 2;
    }
    drive_ = settings_.has("--drive");
    tourDir_ = settings_.flagValue("--tour");
    // The tour starts as a learner's first start does and leaves the learner's own data alone:
    // unless a data folder is named, it runs in a fresh one that goes when it ends.
    if (tourDir_ && settings_.sourceOf("data_dir") == "default") {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvan-tour-XXXXXX");
        // mkdtemp writes the unique name over the six X's in place, so afterwards pattern is the
        // real path of the new folder.
        if (mkdtemp(pattern.data()) != nullptr) {
            tourData_.path = pattern;
            settings_.set("data_dir", pattern);
        }
    }
    return std::nullopt;
}

void LaunchOptions::choosePlatform() const {
    // The tour overrides the environment, while otherwise a platform already chosen there is kept.
    // Qt tries the names in a list from left to right.
    if (tourDir_) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
    }
}

bool LaunchOptions::makeDataFolder() const {
    std::error_code dataDirError;
    std::filesystem::create_directories(settings_.dataDir(), dataDirError);
    // A path that exists already may be something other than a folder, so its kind is checked as
    // well.
    if (!dataDirError && !std::filesystem::is_directory(settings_.dataDir(), dataDirError)) {
        dataDirError = std::make_error_code(std::errc::not_a_directory);
    }
    if (dataDirError) {
        std::cerr << "corvan-english: cannot create the data folder " << settings_.dataDir() << ": "
                  << dataDirError.message() << "\n";
        return false;
    }
    return true;
}

ConfigSettings LaunchOptions::config() const {
    ConfigSettings config;
    config.contentUrl = settings_.contentUrl();
    config.mediaUrl = settings_.mediaUrl();
    config.slideVideoUrl = settings_.slideVideoUrl();
    config.estimateUrl = settings_.estimateUrl();
    config.ratingUrl = settings_.ratingUrl();
    config.moreAppUrl1 = settings_.moreAppUrl1();
    config.moreAppUrl2 = settings_.moreAppUrl2();
    config.reachabilityUrl = settings_.reachabilityUrl();
    config.bannerId1 = settings_.bannerId1();
    config.interstialId1 = settings_.interstitialId1();
    config.bannerId2 = settings_.bannerId2();
    config.interstialId2 = settings_.interstitialId2();
    config.screenWidth = profile_->width;
    config.screenHeight = profile_->height;
    return config;
}

}  // namespace desktop
