#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "device/PackageFiles.h"

namespace desktop {

// The application package as installed: a folder holding XML/, Asset/ and Picture/. A read is
// done on a task posted to the current scheduler, so its answer never arrives inside readText().
class DesktopPackageFiles : public device::PackageFiles {
public:
    explicit DesktopPackageFiles(const std::string& root);

    void readText(const std::string& path,
                  std::function<void(std::optional<std::string>)> done) override;
    bool exists(const std::string& path) const override;
    std::optional<std::string> localPath(const std::string& path) const override;

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

}  // namespace desktop
