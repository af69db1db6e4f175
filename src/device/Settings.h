#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace device {

// The installation's settings: server and page addresses, ad units, the device profile and the
// folders. Each has a default that points at the sample servers on 127.0.0.1; a settings file
// (`key = value` lines, # comments) overrides the defaults, environment variables override the
// file, and command-line options override both.
class Settings {
public:
    // An environment variable's value, or nullopt when it is not set.
    using Environment = std::function<std::optional<std::string>(const std::string& name)>;

    // A flag that belongs to someone else (main, the test driver): accepted and handed back.
    struct PassThrough {
        std::string name;       // "--tour"
        std::string valueName;  // "DIR"; empty for a flag without a value
        std::string help;
    };

    // The defaults, from the process environment.
    Settings();

    static Environment processEnvironment();
    // --drive, --tour DIR, --no-servers.
    static std::vector<PassThrough> defaultPassThrough();

    void setPassThrough(std::vector<PassThrough> flags) { passThrough_ = std::move(flags); }
    // Where the binary lives; the package folder defaults to its "package" folder.
    void setExecutableDir(std::string dir) { exeDir_ = std::move(dir); }

    // Starts from the defaults and applies the settings file, `env` and `args` (without the
    // program's name). False on an unknown option, a missing value, an unreadable or malformed
    // settings file or a bad value; error() then says which, in one line.
    bool load(const std::vector<std::string>& args, const Environment& env = processEnvironment());
    const std::string& error() const { return error_; }

    const std::string& contentUrl() const { return values_.at("content_url"); }
    const std::string& mediaUrl() const { return values_.at("media_url"); }
    const std::string& slideVideoUrl() const { return values_.at("slide_video_url"); }
    const std::string& reachabilityUrl() const { return values_.at("reachability_url"); }
    const std::string& estimateUrl() const { return values_.at("estimate_url"); }
    const std::string& ratingUrl() const { return values_.at("rating_url"); }
    const std::string& moreAppUrl1() const { return values_.at("more_app_url_1"); }
    const std::string& moreAppUrl2() const { return values_.at("more_app_url_2"); }
    const std::string& bannerId1() const { return values_.at("banner_id_1"); }
    const std::string& interstitialId1() const { return values_.at("interstitial_id_1"); }
    const std::string& bannerId2() const { return values_.at("banner_id_2"); }
    const std::string& interstitialId2() const { return values_.at("interstitial_id_2"); }
    // "house" or "none".
    const std::string& ads() const { return values_.at("ads"); }
    const std::string& deviceProfile() const { return values_.at("device"); }
    const std::string& dataDir() const { return values_.at("data_dir"); }
    // The window's width and height as set, or nullopt for the default.
    std::optional<std::pair<int, int>> windowSize() const;
    // "YYYY-MM-DD", or empty for the system's date.
    const std::string& today() const { return values_.at("today"); }
    // The package folder: the one set, or "package" next to the binary.
    std::string packageDir() const;
    // The settings file that was read, if one was.
    const std::optional<std::string>& settingsFile() const { return settingsFile_; }

    bool helpRequested() const { return help_; }
    // Whether a pass-through flag was given, and its value (the last one given).
    bool has(const std::string& flag) const { return flags_.contains(flag); }
    std::optional<std::string> flagValue(const std::string& flag) const;
    // The pass-through arguments as given, values included, in order.
    const std::vector<std::string>& passedThrough() const { return passed_; }

    // Any setting by its settings-file key; nullopt for an unknown key.
    std::optional<std::string> get(const std::string& key) const;
    // Where a setting's value came from: "default", "FILE:LINE", "CE_X" or "--x".
    std::optional<std::string> sourceOf(const std::string& key) const;
    // Sets one by key (tests, fixtures); false for an unknown key.
    bool set(const std::string& key, std::string value);
    static std::vector<std::string> keys();

    // The options, variables and keys, with their defaults, for --help.
    std::string help(const std::string& program = "corvan-english") const;

private:
    void reset(const Environment& env);
    bool fail(std::string message);
    bool readFile(const std::string& path);
    bool assign(const std::string& key, std::string value, std::string source);
    bool validate();

    std::map<std::string, std::string> values_;
    std::map<std::string, std::string> sources_;
    std::vector<PassThrough> passThrough_ = defaultPassThrough();
    std::map<std::string, std::string> flags_;
    std::vector<std::string> passed_;
    std::optional<std::string> settingsFile_;
    std::string exeDir_;
    std::string defaultDataDir_;
    std::string error_;
    bool help_ = false;
};

}  // namespace device
