#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/PackageFiles.h"

// The application's package, held in memory. A read completes on a task posted to the current
// scheduler and sees the file as it is then, so a test can remove a file while a read is on its
// way.
class FakePackageFiles : public device::PackageFiles {
public:
    // Prefix of the made-up local paths handed out by localPath(); nothing exists there on disk.
    static constexpr const char* kLocalRoot = "/fake/package/";

    FakePackageFiles();
    ~FakePackageFiles() override;

    void readText(const std::string& path,
                  std::function<void(std::optional<std::string>)> done) override;
    bool exists(const std::string& path) const override;
    std::optional<std::string> localPath(const std::string& path) const override;

    // Test side.
    void provide(const std::string& path, std::string text);
    void remove(const std::string& path);
    // Paths asked for by readText, in order.
    const std::vector<std::string>& reads() const { return reads_; }
    const std::map<std::string, std::string>& files() const { return state_->files; }

private:
    struct State {
        std::map<std::string, std::string> files;
    };
    // Shared with reads on their way, which are dropped once the fake is gone.
    std::shared_ptr<State> state_;
    std::vector<std::string> reads_;
};
