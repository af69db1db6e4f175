#pragma once

#include <functional>
#include <optional>
#include <string>

namespace device {

// The application's own data files ("XML/navigator.xml", "Picture/List0.png"), read by relative
// path. Reads complete later, on the user-interface thread; nullopt when the file cannot be read.
class PackageFiles {
public:
    virtual ~PackageFiles() = default;
    virtual void readText(const std::string& path,
                          std::function<void(std::optional<std::string>)> done) = 0;
    virtual bool exists(const std::string& path) const = 0;
    // The file's path on this machine (for painters), or nullopt.
    virtual std::optional<std::string> localPath(const std::string& path) const = 0;
};

}  // namespace device
