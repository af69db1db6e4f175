/*
 * Looks up files under one root folder; every lookup goes through fileIn(), which checks the
 * path's text before touching the disk, so a refused path and a missing file give the same answer.
 */
#include "desktop/store/DesktopPackageFiles.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "device/PrivateStorage.h"
#include "toolkit/Scheduler.h"

namespace fs = std::filesystem;

namespace desktop {

namespace {

// Package paths follow the private storage's rules: relative, no "..".
std::optional<fs::path> fileIn(const fs::path& root, const std::string& path) {
    if (!device::PrivateStorage::isSafeRelativePath(path)) {
        return std::nullopt;
    }
    fs::path full = root / path;
    std::error_code ec;
    // With an error_code this gives false instead of throwing when the file cannot be examined; a
    // folder is refused too.
    if (!fs::is_regular_file(full, ec)) {
        return std::nullopt;
    }
    return full;
}

}  // namespace

// Made absolute once, so a later change of working directory does not move it: "pkg/../data"
// started in /opt gives /opt/data.
DesktopPackageFiles::DesktopPackageFiles(const std::string& root)
    : root_(fs::absolute(fs::path(root)).lexically_normal()) {}

void DesktopPackageFiles::readText(const std::string& path,
                                   std::function<void(std::optional<std::string>)> done) {
    // The task needs nothing of this object, so it may outlive it.
    tk::Scheduler::current().post([root = root_, path, done = std::move(done)] {
        // Stays nullopt when the file is refused or cannot be opened; an empty file gives an empty
        // string instead.
        std::optional<std::string> text;
        if (auto file = fileIn(root, path)) {
            std::ifstream in(*file, std::ios::binary);
            if (in) {
                text = std::string((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            }
        }
        if (done) {
            done(std::move(text));
        }
    });
}

bool DesktopPackageFiles::exists(const std::string& path) const {
    return fileIn(root_, path).has_value();
}

std::optional<std::string> DesktopPackageFiles::localPath(const std::string& path) const {
    auto file = fileIn(root_, path);
    if (!file) {
        return std::nullopt;
    }
    return file->string();
}

}  // namespace desktop
