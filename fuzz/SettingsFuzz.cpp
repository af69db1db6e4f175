// The settings file, the environment and the command line. The input is NUL-separated: first the
// settings file's text, then arguments, or "$NAME=VALUE" for an environment variable. Whatever
// loads is valid (addresses of the right scheme without a trailing "/", nothing required left
// empty), says where each value came from, and loads the same again when written back as a
// settings file, as environment variables or as options; a refusal is said in one line.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "device/Settings.h"

namespace {

using Env = std::map<std::string, std::string>;

struct Input {
    std::string file;
    std::vector<std::string> args;
    Env env;
};

Input split(const std::uint8_t* data, std::size_t size) {
    Input in;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    bool first = true;
    while (start <= text.size()) {
        std::size_t end = text.find('\0', start);
        std::string chunk = text.substr(start, end == std::string::npos ? end : end - start);
        if (first) {
            in.file = chunk;
            first = false;
        } else if (!chunk.empty() && chunk[0] == '$' && chunk.find('=') != std::string::npos) {
            auto eq = chunk.find('=');
            in.env[chunk.substr(1, eq - 1)] = chunk.substr(eq + 1);
        } else {
            in.args.push_back(chunk);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return in;
}

device::Settings::Environment lookup(const Env& env) {
    return [env](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) {
            return std::nullopt;
        }
        return it->second;
    };
}

// The files the settings are written to and read back from, in a folder of this run's own in
// $TMPDIR, removed when the run ends (libFuzzer ends a run through exit()).
const std::filesystem::path& scratchFolder() {
    // Never destroyed: the removal at exit runs after the static objects are gone.
    static const std::filesystem::path* folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ce-fuzz-settings-XXXXXX").string();
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        return new std::filesystem::path(pattern);
    }();
    static const bool removedAtExit = std::atexit([] {
                                          std::error_code ignored;
                                          std::filesystem::remove_all(*folder, ignored);
                                      }) == 0;
    (void)removedAtExit;
    return *folder;
}

const std::string& scratch(const char* what) {
    static std::map<std::string, std::string> paths;
    auto& path = paths[what];
    if (path.empty()) {
        path = (scratchFolder() / (std::string(what) + ".conf")).string();
    }
    return path;
}

void write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool representable(const std::string& value) {
    return value.find_first_of("\n\r\0", 0, 3) == std::string::npos &&
           (value.empty() || (value.front() != ' ' && value.front() != '\t' &&
                              value.back() != ' ' && value.back() != '\t'));
}

void checkValid(const device::Settings& s) {
    for (const std::string& key : device::Settings::keys()) {
        auto value = s.get(key);
        FUZZ_CHECK(value.has_value());
        auto source = s.sourceOf(key);
        FUZZ_CHECK(source.has_value() && !source->empty());
    }
    for (const std::string& url :
         {s.contentUrl(), s.reachabilityUrl(), s.estimateUrl(), s.moreAppUrl1(), s.moreAppUrl2()}) {
        FUZZ_CHECK(url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0);
        FUZZ_CHECK(url.back() != '/');
    }
    FUZZ_CHECK(s.mediaUrl().rfind("rtmp://", 0) == 0 && s.mediaUrl().back() != '/');
    for (const std::string& id : {s.bannerId1(), s.interstitialId1(), s.bannerId2(),
                                  s.interstitialId2(), s.deviceProfile(), s.dataDir()}) {
        FUZZ_CHECK(!id.empty());
    }
    FUZZ_CHECK(s.get("ads") == "house" || s.get("ads") == "none");
    FUZZ_CHECK(!s.packageDir().empty());
    FUZZ_CHECK(!s.help().empty());
}

void checkSame(const device::Settings& a, const device::Settings& b) {
    for (const std::string& key : device::Settings::keys()) {
        FUZZ_CHECK(a.get(key) == b.get(key));
    }
}

// The values loaded, given again in each of the three forms, load to the same settings.
void checkWrittenBack(const device::Settings& loaded) {
    std::string file;
    std::vector<std::string> options;
    Env env;
    // Every key "a_b" is the option "--a-b" and the variable "CE_A_B".
    for (const std::string& key : device::Settings::keys()) {
        std::string value = *loaded.get(key);
        if (!representable(value)) {
            return;
        }
        file += key + " = " + value + "\n";
        std::string option = "--";
        std::string name = "CE_";
        for (char c : key) {
            option += c == '_' ? '-' : c;
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        options.push_back(option + "=" + value);
        if (!value.empty()) {
            env[name] = value;
        }
    }
    const std::string& path = scratch("back");
    write(path, file);
    device::Settings fromFile;
    FUZZ_CHECK(fromFile.load({"--settings", path}, lookup({})));
    checkSame(loaded, fromFile);

    // A settings file in an empty folder, so that none is read by default.
    env["CE_SETTINGS"] = scratch("empty");
    device::Settings fromEnv;
    FUZZ_CHECK(fromEnv.load({}, lookup(env)));
    checkSame(loaded, fromEnv);

    options.push_back("--settings=" + scratch("empty"));
    device::Settings fromArgs;
    FUZZ_CHECK(fromArgs.load(options, lookup({})));
    checkSame(loaded, fromArgs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        write(scratch("empty"), "");
        return true;
    }();
    (void)ready;
    Input in = split(data, size);
    const std::string& path = scratch("input");
    write(path, in.file);
    if (!in.env.contains("CE_SETTINGS")) {
        in.env["CE_SETTINGS"] = path;
    }
    in.env.try_emplace("HOME", "/nonexistent-home");

    device::Settings settings;
    settings.setExecutableDir("/nonexistent-bin");
    if (!settings.load(in.args, lookup(in.env))) {
        FUZZ_CHECK(!settings.error().empty());
        FUZZ_CHECK(settings.error().find('\n') == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(settings.error().empty());
    checkValid(settings);
    if (!settings.helpRequested()) {
        checkWrittenBack(settings);
    }
    return 0;
}
