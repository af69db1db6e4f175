/*
 * Builds one value for each known setting from four layers and remembers where each came from. A
 * single table, kKeys, drives parsing, defaults, validation and help text, so a new setting starts
 * as a row there. load() resets everything to defaults, scans the arguments, picks and reads one
 * settings file, then applies environment variables and finally the held-back options. Each layer
 * simply overwrites values_ and sources_; checks run once at the end, on the values that won. Each
 * failure goes through fail(), which stores the message and returns false, leaving the object
 * partly loaded.
 */
#include "device/Settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "device/Clock.h"

namespace device {

namespace {

// Part of the default data path, so changing it makes an installation look for its settings and
// data in another folder.
constexpr const char* kAppFolder = "corvan-english";

// The rule validate() applies to a setting's final value. Http and Rtmp also make assign() strip
// trailing slashes; Size and Date accept an empty value, which means the default.
enum class Check { None, Http, Rtmp, NotEmpty, AdMode, Size, Date };

// One row of the settings table. The key indexes values_ and sources_ and is the name used in a
// settings file; option and env are the other two ways to give the same setting.
struct KeyInfo {
    const char* key;
    const char* option;
    const char* env;
    // Placeholder shown after the option in the help text; parsing does not use it.
    const char* valueName;
    const char* fallback;  // nullptr: computed (data_dir)
    Check check;
    const char* help;
};

// clang-format off
const KeyInfo kKeys[] = {
    {"content_url", "--content-url", "CE_CONTENT_URL", "URL", "http://127.0.0.1:8080", Check::Http,
     "content server"},
    {"media_url", "--media-url", "CE_MEDIA_URL", "URL", "rtmp://127.0.0.1:1935/chapter5", Check::Rtmp,
     "media server (RTMP application)"},
    {"slide_video_url", "--slide-video-url", "CE_SLIDE_VIDEO_URL", "URL",
     "rtmp://127.0.0.1:1935/slides", Check::Rtmp,
     "media server's application for the lessons' slide videos"},
    {"reachability_url", "--reachability-url", "CE_REACHABILITY_URL", "URL",
     "http://127.0.0.1:8080/ping", Check::Http, "address polled to tell whether the network is up"},
    {"estimate_url", "--estimate-url", "CE_ESTIMATE_URL", "URL",
     "http://127.0.0.1:8080/maker/index.html", Check::Http, "page of the rating prompt"},
    {"rating_url", "--rating-url", "CE_RATING_URL", "URL",
     "http://127.0.0.1:8080/store/rating.html", Check::Http, "the application's rating page in the app store"},
    {"more_app_url_1", "--more-app-url-1", "CE_MORE_APP_URL_1", "URL",
     "http://127.0.0.1:8080/store/app1.html", Check::Http, "first app-store page"},
    {"more_app_url_2", "--more-app-url-2", "CE_MORE_APP_URL_2", "URL",
     "http://127.0.0.1:8080/store/app2.html", Check::Http, "second app-store page"},
    {"banner_id_1", "--banner-id-1", "CE_BANNER_ID_1", "ID", "house-banner-1", Check::NotEmpty,
     "banner ad unit, first pair"},
    {"interstitial_id_1", "--interstitial-id-1", "CE_INTERSTITIAL_ID_1", "ID",
     "house-interstitial-1", Check::NotEmpty, "full-screen ad unit, first pair"},
    {"banner_id_2", "--banner-id-2", "CE_BANNER_ID_2", "ID", "house-banner-2", Check::NotEmpty,
     "banner ad unit, second pair"},
    {"interstitial_id_2", "--interstitial-id-2", "CE_INTERSTITIAL_ID_2", "ID",
     "house-interstitial-2", Check::NotEmpty, "full-screen ad unit, second pair"},
    {"ads", "--ads", "CE_ADS", "MODE", "house", Check::AdMode,
     "ads: house (our own, from the content server) or none (a device without ads)"},
    {"device", "--device", "CE_DEVICE", "NAME", "phone", Check::NotEmpty, "device profile"},
    {"data_dir", "--data-dir", "CE_DATA_DIR", "DIR", nullptr, Check::NotEmpty,
     "data folder: the store and the private storage"},
    {"today", "--today", "CE_TODAY", "DATE", "", Check::Date,
     "the device's date as YYYY-MM-DD (default: the system's)"},
    {"package_dir", "--package-dir", "CE_PACKAGE_DIR", "DIR", "", Check::None,
     "application package folder (default: \"package\" next to the program)"},
    {"window_size", "--window-size", "CE_WINDOW_SIZE", "WxH", "", Check::Size,
     "the window's size in pixels (default: the screen fitted to the display; a resized window "
     "writes its size here, in DATA_DIR/settings.conf)"},
};
// clang-format on

const KeyInfo* byKey(const std::string& key) {
    // The pointer returned here and by byOption() leads into the static table, so it may be kept
    // for as long as the program runs.
    for (const auto& k : kKeys) {
        if (key == k.key) {
            return &k;
        }
    }
    return nullptr;
}

// Exact match only: an abbreviated option finds nothing, and an "=value" part must be cut off
// first.
const KeyInfo* byOption(const std::string& option) {
    for (const auto& k : kKeys) {
        if (option == k.option) {
            return &k;
        }
    }
    return nullptr;
}

// Strips blanks at both ends, inner ones stay. The carriage return is included because getline
// leaves it on lines of a file with CRLF endings. For "  a b " first is 2 and last is 4, so three
// characters, "a b", are kept.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Treats a variable set to an empty string as not set, so exporting CE_ADS with no value leaves
// the lower layers in force. An empty Environment function is accepted too and acts as an
// environment without variables.
std::optional<std::string> nonEmpty(const Settings::Environment& env, const std::string& name) {
    auto value = env ? env(name) : std::nullopt;
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

std::string defaultDataDir(const Settings::Environment& env) {
    namespace fs = std::filesystem;
    // XDG asks to ignore a relative XDG_DATA_HOME.
    if (auto xdg = nonEmpty(env, "XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) {
        return (fs::path(*xdg) / kAppFolder).string();
    }
    // Without a usable XDG_DATA_HOME the conventional folder under HOME is taken; without HOME the
    // path is relative to the working directory.
    if (auto home = nonEmpty(env, "HOME")) {
        return (fs::path(*home) / ".local" / "share" / kAppFolder).string();
    }
    return (fs::path(".local") / "share" / kAppFolder).string();
}

// Follows the Linux link to the running binary. Where it cannot be read, the working directory
// stands in, and setExecutableDir() can replace either.
std::string executableDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return ".";
    }
    return exe.parent_path().string();
}

// Reads "1280x720" as {1280, 720}. Both sides must be plain digits, so signs, blanks, a second x
// or a missing side give nullopt, as does an empty string.
std::optional<std::pair<int, int>> parseSize(const std::string& value) {
    const auto x = value.find('x');
    if (x == std::string::npos || x == 0 || x + 1 == value.size()) {
        return std::nullopt;
    }
    int w = 0, h = 0;
    for (char c : value.substr(0, x)) {
        // The bound is tested before the multiplication: w is at most 100000 there, so the next
        // value is at most 1000009 and a long run of digits cannot overflow the int.
        if (c < '0' || c > '9' || w > 100000) {
            return std::nullopt;
        }
        w = w * 10 + (c - '0');
    }
    for (char c : value.substr(x + 1)) {
        if (c < '0' || c > '9' || h > 100000) {
            return std::nullopt;
        }
        h = h * 10 + (c - '0');
    }
    constexpr int kLargest = 16384;
    // Each side must lie between 1 and 16384, so "0x600" is refused although it parses.
    if (w < 1 || h < 1 || w > kLargest || h > kLargest) {
        return std::nullopt;
    }
    return std::pair{w, h};
}

bool hasScheme(const std::string& value, const std::string& scheme) {
    return value.size() > scheme.size() && value.compare(0, scheme.size(), scheme) == 0;
}

}  // namespace

// Leaves a usable object even if load() is never called: the getters then return the defaults.
Settings::Settings() : exeDir_(executableDir()) {
    reset(processEnvironment());
}

Settings::Environment Settings::processEnvironment() {
    return [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        // Copied at once, since the memory getenv points to can change when the environment does.
        return std::string(value);
    };
}

std::vector<Settings::PassThrough> Settings::defaultPassThrough() {
    return {
        {"--drive", "", "read driver commands on standard input, answer on standard output"},
        {"--tour", "DIR", "visit every screen and save screenshots into DIR, then quit"},
        {"--no-servers", "", "do not start the sample servers"},
    };
}

// The order of the steps decides which layer wins. Calling it again starts afresh, apart from the
// pass-through list and the executable folder, which reset() keeps.
bool Settings::load(const std::vector<std::string>& args, const Environment& env) {
    reset(env);

    // The command line first, so that --settings and --data-dir can find the file; its values
    // are applied last.
    std::vector<std::pair<const KeyInfo*, std::string>> options;
    std::optional<std::string> settingsOption;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            // Only noted; parsing goes on, so help() can show the values as loaded. A later error
            // still returns false with helpRequested() true.
            help_ = true;
            continue;
        }
        // Everything must start with two dashes and have a name after them, so positional
        // arguments and a lone "--" are refused.
        if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
            return fail("unexpected argument \"" + arg + "\" (see --help)");
        }
        std::string name = arg;
        std::optional<std::string> inlineValue;
        // Splits at the first equals sign, so "--tour=a=b" gives the name "--tour" and the value
        // "a=b".
        if (auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        const KeyInfo* key = byOption(name);
        const PassThrough* flag = nullptr;
        for (const auto& p : passThrough_) {
            if (p.name == name) {
                flag = &p;
            }
        }
        if (key == nullptr && flag == nullptr && name != "--settings") {
            return fail("unknown option " + name + " (see --help)");
        }
        // Table options and --settings always take a value; a pass-through flag does only if it
        // declares a value name.
        const bool takesValue = flag == nullptr || !flag->valueName.empty();
        if (!takesValue) {
            if (inlineValue) {
                return fail("option " + name + " takes no value");
            }
            flags_[name] = "";
            passed_.push_back(arg);
            continue;
        }
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            // Takes the next argument whatever it looks like, even one starting with dashes, and
            // advances i so that it is not parsed again.
            value = args[++i];
        } else {
            return fail("option " + name + " needs a value");
        }
        if (flag != nullptr) {
            flags_[name] = value;
            // Name and value are stored as two entries even when given as one, so "--tour=out" is
            // handed back as "--tour", "out".
            passed_.push_back(name);
            passed_.push_back(value);
        } else if (key != nullptr) {
            options.emplace_back(key, std::move(value));
        } else {
            settingsOption = std::move(value);
        }
    }

    // The data folder as the command line and environment give it, to find the default file.
    std::string dataDir = defaultDataDir_;
    // Only this early lookup uses dataDir. A data_dir set inside the settings file changes
    // dataDir() later, but does not lead to a second file being read.
    if (auto v = nonEmpty(env, "CE_DATA_DIR")) {
        dataDir = *v;
    }
    for (const auto& [key, value] : options) {
        if (std::string(key->key) == "data_dir") {
            dataDir = value;
        }
    }

    // One file at most is read: --settings, else CE_SETTINGS, else the default. A file named
    // explicitly must be readable, while the default one may be absent.
    if (settingsOption) {
        if (!readFile(*settingsOption)) {
            return false;
        }
    } else if (auto fromEnv = nonEmpty(env, "CE_SETTINGS")) {
        if (!readFile(*fromEnv)) {
            return false;
        }
    } else {
        const auto inDataDir = (std::filesystem::path(dataDir) / "settings.conf").string();
        std::error_code ec;
        // With the error code, a path that cannot be examined counts as absent and does not throw.
        if (std::filesystem::is_regular_file(inDataDir, ec) && !readFile(inDataDir)) {
            return false;
        }
    }

    for (const auto& k : kKeys) {
        if (auto v = nonEmpty(env, k.env)) {
            if (!assign(k.key, *v, k.env)) {
                return false;
            }
        }
    }
    // Applied in the order given, so the last of a repeated option wins.
    for (const auto& [key, value] : options) {
        if (!assign(key->key, value, key->option)) {
            return false;
        }
    }
    // Checking only now lets a bad value in a lower layer pass if a higher layer replaces it.
    return validate();
}

std::optional<std::pair<int, int>> Settings::windowSize() const {
    // An empty setting has no x in it, so it yields nullopt without a case of its own.
    return parseSize(values_.at("window_size"));
}

std::string Settings::packageDir() const {
    const std::string& set = values_.at("package_dir");
    if (!set.empty()) {
        return set;
    }
    return (std::filesystem::path(exeDir_) / "package").string();
}

// An empty string means the flag was given without a value; nullopt means it was not given.
std::optional<std::string> Settings::flagValue(const std::string& flag) const {
    auto it = flags_.find(flag);
    if (it == flags_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<std::string> Settings::get(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<std::string> Settings::sourceOf(const std::string& key) const {
    auto it = sources_.find(key);
    if (it == sources_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool Settings::set(const std::string& key, std::string value) {
    if (byKey(key) == nullptr) {
        return false;
    }
    // Stored as it is, without the slash trimming of assign() or the checks of validate().
    values_[key] = std::move(value);
    sources_[key] = "set";
    return true;
}

std::vector<std::string> Settings::keys() {
    std::vector<std::string> out;
    for (const auto& k : kKeys) {
        out.emplace_back(k.key);
    }
    return out;
}

std::string Settings::help(const std::string& program) const {
    std::ostringstream out;
    out << "Usage: " << program << " [options]\n\n"
        << "Options (later wins: defaults, settings file, environment, command line):\n";
    // Pads the left column to 28 characters: "--ads MODE" has 10 and gets 18 spaces. A longer
    // entry gets a single space so that the text does not run into it.
    auto line = [&out](const std::string& left, const std::string& text) {
        out << "  " << left;
        for (std::size_t n = left.size(); n < 28; ++n) {
            out << ' ';
        }
        out << (left.size() >= 28 ? " " : "") << text << '\n';
    };
    for (const auto& k : kKeys) {
        std::string text = k.help;
        text += " [" + std::string(k.env) + ", key " + k.key;
        // The current value, which is the default only if nothing has overridden it; an empty one
        // is left out.
        const std::string& now = values_.at(k.key);
        if (!now.empty()) {
            text += "; now " + now;
        }
        text += "]";
        line(std::string(k.option) + " " + k.valueName, text);
    }
    line("--settings FILE",
         "read this settings file [CE_SETTINGS; default DATA_DIR/settings.conf when present]");
    for (const auto& p : passThrough_) {
        line(p.valueName.empty() ? p.name : p.name + " " + p.valueName, p.help);
    }
    line("--help", "show this text");
    out << "\nA settings file holds \"key = value\" lines; lines starting with # are comments.\n";
    return out.str();
}

void Settings::reset(const Environment& env) {
    values_.clear();
    sources_.clear();
    flags_.clear();
    passed_.clear();
    settingsFile_.reset();
    error_.clear();
    help_ = false;
    defaultDataDir_ = defaultDataDir(env);
    // Gives every table key an entry in both maps. The getters use at() and rely on this: entries
    // are removed nowhere else, so a lookup of a known key cannot throw.
    for (const auto& k : kKeys) {
        values_[k.key] = k.fallback != nullptr ? k.fallback : defaultDataDir_;
        sources_[k.key] = "default";
    }
}

// Always returns false, so a caller can report and leave in one statement.
bool Settings::fail(std::string message) {
    // Values and arguments are quoted in the message: a line break or other control character in
    // them is shown escaped, so that the message stays one line.
    error_.clear();
    for (char c : message) {
        // As a signed char, bytes from 0x80 up would be negative and count as control characters.
        // Unsigned, they are copied as they are, which keeps UTF-8 text readable.
        auto u = static_cast<unsigned char>(c);
        if (c == '\n') {
            error_ += "\\n";
        } else if (c == '\r') {
            error_ += "\\r";
        } else if (c == '\t') {
            error_ += "\\t";
        } else if (u < 0x20 || u == 0x7f) {
            static constexpr char kHex[] = "0123456789abcdef";
            // Two hex digits, high half first: the escape character 0x1b becomes \x1b.
            error_ += std::string("\\x") + kHex[u >> 4] + kHex[u & 0x0f];
        } else {
            error_ += c;
        }
    }
    return false;
}

bool Settings::readFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        return fail("cannot read settings file " + path);
    }
    // Recorded once the file opens, so it names the file even when a line in it is then refused.
    settingsFile_ = path;
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        // Serves both as the prefix of error messages and as the recorded source, for example
        // "settings.conf:3".
        const std::string where = path + ":" + std::to_string(number);
        const std::string line = trim(text);
        // A # counts only at the start of the trimmed line; further on it belongs to the value.
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            return fail(where + ": expected \"key = value\"");
        }
        const std::string key = trim(line.substr(0, eq));
        if (byKey(key) == nullptr) {
            return fail(where + ": unknown setting \"" + key + "\"");
        }
        // Only the first equals sign separates, so a value may contain more. An empty value does
        // override the default here, unlike one from the environment, and a key given twice keeps
        // its last value.
        if (!assign(key, trim(line.substr(eq + 1)), where)) {
            return false;
        }
    }
    // The loop ends on a read error as well as at the end of the file; this tells them apart, so a
    // half-read file is not accepted.
    if (in.bad()) {
        return fail("cannot read settings file " + path);
    }
    return true;
}

// The key must be in the table, since the lookup's result is used unchecked; callers look it up
// first or take it from a row. It does no validation and returns true.
bool Settings::assign(const std::string& key, std::string value, std::string source) {
    const KeyInfo* info = byKey(key);
    // Addresses are joined with "/..." paths: keep no trailing slash.
    if (info->check == Check::Http || info->check == Check::Rtmp) {
        // Removes repeated slashes too, but keeps the last remaining character, so a value of
        // slashes alone ends as "/".
        while (value.size() > 1 && value.back() == '/') {
            value.pop_back();
        }
    }
    values_[key] = std::move(value);
    sources_[key] = std::move(source);
    return true;
}

// Stops at the first bad value in table order and names its source, so the user knows which file
// line, variable or option to correct.
bool Settings::validate() {
    for (const auto& k : kKeys) {
        const std::string& value = values_.at(k.key);
        const std::string from = " (from " + sources_.at(k.key) + ")";
        switch (k.check) {
            case Check::Http:
                if (!hasScheme(value, "http://") && !hasScheme(value, "https://")) {
                    return fail(std::string(k.key) +
                                " must be an http:// or https:// address, not \"" + value + "\"" +
                                from);
                }
                break;
            case Check::Rtmp:
                if (!hasScheme(value, "rtmp://")) {
                    return fail(std::string(k.key) + " must be an rtmp:// address, not \"" + value +
                                "\"" + from);
                }
                break;
            case Check::NotEmpty:
                if (value.empty()) {
                    return fail(std::string(k.key) + " must not be empty" + from);
                }
                break;
            case Check::AdMode:
                if (value != "house" && value != "none") {
                    return fail(std::string(k.key) + " must be house or none, not \"" + value +
                                "\"" + from);
                }
                break;
            case Check::Size:
                if (!value.empty() && !parseSize(value)) {
                    return fail(std::string(k.key) + " must be WIDTHxHEIGHT in pixels, not \"" +
                                value + "\"" + from);
                }
                break;
            case Check::Date:
                // Here Clock::dayOf only decides whether the text is a date; the setting itself
                // stays text.
                if (!value.empty() && !Clock::dayOf(value)) {
                    return fail(std::string(k.key) + " must be a date such as 2027-01-04, not \"" +
                                value + "\"" + from);
                }
                break;
            case Check::None:
                break;
        }
    }
    return true;
}

}  // namespace device
