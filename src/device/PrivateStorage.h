#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace device {

// The application's private storage folder. Files are named by "app-storage:/" addresses or by
// paths relative to the folder; a path that would leave the folder ("..", absolute) is refused.
class PrivateStorage {
public:
    static constexpr const char* kScheme = "app-storage:/";

    virtual ~PrivateStorage() = default;

    // "app-storage:/" + relative path.
    static std::string addressOf(const std::string& relativePath);
    // The relative path of an address, or nullopt when it is not a safe private-storage address.
    static std::optional<std::string> relativePathOf(const std::string& address);
    // True for a relative path without "..", empty or absolute parts.
    static bool isSafeRelativePath(const std::string& relativePath);

    // How a write ended. It converts to true only when the file was written; a full disk (no
    // room or no quota left) is told apart from every other failure, since freeing space lets the
    // same write succeed later.
    class WriteResult {
    public:
        enum class Status { Written, NoSpace, Failed };

        WriteResult(Status status) : status_(status) {}
        Status status() const { return status_; }
        bool noSpace() const { return status_ == Status::NoSpace; }
        explicit operator bool() const { return status_ == Status::Written; }
        bool operator==(const WriteResult&) const = default;

    private:
        Status status_;
    };

    // Writes the whole file (creating its folders), replacing it atomically. On failure (unsafe
    // path, disk full) the old file, if any, is untouched and no part of the new one is left
    // under its name.
    virtual WriteResult writeFile(const std::string& relativePath,
                                  const std::vector<std::uint8_t>& bytes) = 0;
    virtual std::optional<std::vector<std::uint8_t>> readFile(
        const std::string& relativePath) const = 0;
    virtual bool exists(const std::string& relativePath) const = 0;
    virtual bool makeFolder(const std::string& relativePath) = 0;
    virtual bool removeFile(const std::string& relativePath) = 0;
    // The file's path on this machine (for decoders and painters), or nullopt when unsafe.
    virtual std::optional<std::string> localPath(const std::string& relativePath) const = 0;
    // The file's path on this machine behind an "app-storage:/" address, or nullopt when the
    // address is not a safe private-storage one.
    std::optional<std::string> localFileOf(const std::string& address) const;
};

}  // namespace device
