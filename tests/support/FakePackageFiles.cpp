/*
 * Serves text files from a map in shared state. Reads are logged at once but look the file up in a
 * posted task, while exists() and localPath() answer immediately.
 */
#include "support/FakePackageFiles.h"

#include "toolkit/Scheduler.h"

FakePackageFiles::FakePackageFiles() : state_(std::make_shared<State>()) {}

FakePackageFiles::~FakePackageFiles() = default;

void FakePackageFiles::readText(const std::string& path,
                                std::function<void(std::optional<std::string>)> done) {
    reads_.push_back(path);
    std::weak_ptr<State> weak = state_;
    // The task captures the state weakly and not the fake itself; if the fake is gone by then,
    // done is not called.
    tk::Scheduler::current().post([weak, path, done = std::move(done)] {
        auto state = weak.lock();
        if (!state || !done) {
            return;
        }
        auto it = state->files.find(path);
        // A missing file gives nullopt, while an empty one gives an empty string.
        if (it == state->files.end()) {
            done(std::nullopt);
        } else {
            done(it->second);
        }
    });
}

bool FakePackageFiles::exists(const std::string& path) const {
    return state_->files.contains(path);
}

std::optional<std::string> FakePackageFiles::localPath(const std::string& path) const {
    if (!exists(path)) {
        return std::nullopt;
    }
    return std::string(kLocalRoot) + path;
}

void FakePackageFiles::provide(const std::string& path, std::string text) {
    state_->files[path] = std::move(text);
}

void FakePackageFiles::remove(const std::string& path) {
    state_->files.erase(path);
}
