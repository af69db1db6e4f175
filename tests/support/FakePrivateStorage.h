#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/PrivateStorage.h"

// Private storage held in memory. Tests put files in, look at what the application wrote, and make
// writes fail (a full disk) by path.
class FakePrivateStorage : public device::PrivateStorage {
public:
    // Prefix of the made-up local paths handed out by localPath(); nothing exists there on disk.
    static constexpr const char* kLocalRoot = "/fake/app-storage/";

    WriteResult writeFile(const std::string& relativePath,
                          const std::vector<std::uint8_t>& bytes) override;
    std::optional<std::vector<std::uint8_t>> readFile(
        const std::string& relativePath) const override;
    bool exists(const std::string& relativePath) const override;
    bool makeFolder(const std::string& relativePath) override;
    bool removeFile(const std::string& relativePath) override;
    std::optional<std::string> localPath(const std::string& relativePath) const override;

    // Test side.
    void put(const std::string& relativePath, const std::string& text);
    void put(const std::string& relativePath, std::vector<std::uint8_t> bytes);
    // The file as text, or nullopt when there is none.
    std::optional<std::string> text(const std::string& relativePath) const;
    const std::map<std::string, std::vector<std::uint8_t>>& files() const { return files_; }
    const std::set<std::string>& folders() const { return folders_; }
    // Writes for which `fails(path)` is true fail with `status` and change nothing.
    void setWriteFailure(std::function<bool(const std::string& path)> fails,
                         WriteResult::Status status = WriteResult::Status::Failed);
    // Every write fails for lack of space (true) or none fails (false).
    void setFull(bool full);
    // Attempted writes, including refused and failed ones, in order.
    const std::vector<std::string>& writeLog() const { return writeLog_; }
    void clear();

private:
    void addParents(const std::string& relativePath);

    std::map<std::string, std::vector<std::uint8_t>> files_;
    std::set<std::string> folders_;
    std::function<bool(const std::string&)> fails_;
    WriteResult::Status failStatus_ = WriteResult::Status::Failed;
    std::vector<std::string> writeLog_;
};
