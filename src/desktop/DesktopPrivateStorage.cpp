/*
 * Keeps an application's files under one root folder and turns each relative path into a place
 * inside it. Every operation first passes its path through resolve(), which yields nothing when
 * the path is refused or leads out of root, and the operation then reports failure by its return
 * value. Operations that create folders resolve a second time, since links can only be followed
 * through what exists on disk. Writes replace a file as a whole or leave the old one as it was.
 */
#include "desktop/DesktopPrivateStorage.h"

#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace desktop {

// Made absolute once, so a later change of working directory does not move the storage.
DesktopPrivateStorage::DesktopPrivateStorage(const std::string& dataDir)
    : root_(fs::absolute(fs::path(dataDir) / "app-storage").lexically_normal()) {}

bool DesktopPrivateStorage::writeFile(const std::string& relativePath,
                                      const std::vector<std::uint8_t>& bytes) {
    auto path = resolve(relativePath);
    if (!path) {
        return false;
    }
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    if (ec || !fs::is_directory(path->parent_path(), ec) || fs::is_directory(*path, ec)) {
        return false;
    }
    // The folders just made must not have led out of root either.
    if (!resolve(relativePath)) {
        return false;
    }
    // QSaveFile writes a temporary file and renames it over the target on commit().
    QSaveFile file(QString::fromStdString(path->string()));
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const auto size = static_cast<qint64>(bytes.size());
    // A short write counts as failure; without commit() the temporary file is dropped and an
    // existing target keeps its content.
    if (size > 0 && file.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::optional<std::vector<std::uint8_t>> DesktopPrivateStorage::readFile(
    const std::string& relativePath) const {
    auto path = resolve(relativePath);
    std::error_code ec;
    if (!path || !fs::is_regular_file(*path, ec)) {
        return std::nullopt;
    }
    // Opened at the end, so that tellg() gives the size.
    std::ifstream in(*path, std::ios::binary | std::ios::ate);
    if (!in) {
        return std::nullopt;
    }
    // One read of the whole file: these are pictures and sounds of up to a few megabytes.
    const std::streamoff size = in.tellg();
    if (size < 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        return std::nullopt;
    }
    return bytes;
}

bool DesktopPrivateStorage::exists(const std::string& relativePath) const {
    auto path = resolve(relativePath);
    std::error_code ec;
    return path && fs::exists(*path, ec);
}

bool DesktopPrivateStorage::makeFolder(const std::string& relativePath) {
    auto path = resolve(relativePath);
    if (!path) {
        return false;
    }
    std::error_code ec;
    fs::create_directories(*path, ec);
    // create_directories() returns false for a folder that already exists, so the outcome is
    // judged by what is there now.
    return fs::is_directory(*path, ec) && resolve(relativePath).has_value();
}

bool DesktopPrivateStorage::removeFile(const std::string& relativePath) {
    auto path = resolve(relativePath);
    std::error_code ec;
    if (!path || !fs::is_regular_file(*path, ec)) {
        return false;
    }
    // For a link, this deletes the link itself and not the file it points to.
    return fs::remove(*path, ec) && !ec;
}

std::optional<std::string> DesktopPrivateStorage::localPath(const std::string& relativePath) const {
    auto path = resolve(relativePath);
    if (!path) {
        return std::nullopt;
    }
    return path->string();
}

std::optional<fs::path> DesktopPrivateStorage::resolve(const std::string& relativePath) const {
    if (!isSafeRelativePath(relativePath)) {
        return std::nullopt;
    }
    fs::path path = root_ / relativePath;
    // Follow whatever part of the path exists: a link in it must still end inside root.
    std::error_code ec;
    const fs::path realRoot = fs::weakly_canonical(root_, ec);
    if (ec) {
        return std::nullopt;
    }
    const fs::path real = fs::weakly_canonical(path, ec);
    if (ec) {
        return std::nullopt;
    }
    // Compares whole path components, not characters: with root /d/app-storage, /d/app-storage/a
    // matches to root's end, while /d/app-storage2/a stops at the last component and is refused.
    auto [rootEnd, realIt] =
        std::mismatch(realRoot.begin(), realRoot.end(), real.begin(), real.end());
    // Nothing left after root means the path is root itself, which is refused too.
    if (rootEnd != realRoot.end() || realIt == real.end()) {
        return std::nullopt;
    }
    return path;
}

}  // namespace desktop
