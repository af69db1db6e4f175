#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "device/PrivateStorage.h"

namespace desktop {

// Private storage in the folder "app-storage" of the data directory, so an "app-storage:/"
// address names the same file in every run. A write builds the new file beside the target and
// gives it the target's name in one step when it is complete, so a kill at any moment leaves the
// old file or the new one, never half of one. Paths that could leave the folder are refused, also
// through a symbolic link inside it.
class DesktopPrivateStorage : public device::PrivateStorage {
public:
    explicit DesktopPrivateStorage(const std::string& dataDir);

    WriteResult writeFile(const std::string& relativePath,
                          const std::vector<std::uint8_t>& bytes) override;
    std::optional<std::vector<std::uint8_t>> readFile(
        const std::string& relativePath) const override;
    bool exists(const std::string& relativePath) const override;
    bool makeFolder(const std::string& relativePath) override;
    bool removeFile(const std::string& relativePath) override;
    std::optional<std::string> localPath(const std::string& relativePath) const override;

    const std::filesystem::path& root() const { return root_; }

private:
    // The file's path when the relative path is safe and nothing on the way leads out of root.
    std::optional<std::filesystem::path> resolve(const std::string& relativePath) const;
    // Whether a part of the path below root is a symbolic link (or cannot be examined).
    bool hasLinkBelowRoot(const std::string& relativePath) const;

    std::filesystem::path root_;
};

}  // namespace desktop
