#include "desktop/store/DesktopPrivateStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace desktop {

namespace {

// Each step answers 0 or the errno of its failure, so the caller can tell a full disk apart.
int writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
    const std::uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

int closeChecked(int fd) {
    // Some file systems report a failed write only here (a full disk on NFS). Linux closes the
    // descriptor even when close() fails, so it is never retried.
    return ::close(fd) == 0 ? 0 : errno;
}

// A name beside `target` that no other write uses: the file is built under it and then renamed.
fs::path temporaryBeside(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    return target.parent_path() / ("." + target.filename().string() + ".part-" +
                                   std::to_string(::getpid()) + "-" + std::to_string(++counter));
}

// Writes a file that has no name yet (O_TMPFILE) and gives it the target's name only when it is
// complete, so a kill or a full disk in the middle leaves no temporary file behind. nullopt: the
// file system cannot make such files; the caller then uses a named temporary.
std::optional<int> writeUnnamed(const fs::path& target, const std::vector<std::uint8_t>& bytes) {
    int fd = ::open(target.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            return std::nullopt;
        }
        return errno;
    }
    if (int error = writeAll(fd, bytes); error != 0) {
        ::close(fd);
        return error;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    int error = 0;
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        error = errno;
    }
    if (error == EEXIST) {
        // A file of that name is there: link under a temporary name and rename over it, which
        // replaces it in one step.
        const fs::path temporary = temporaryBeside(target);
        error = 0;
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            error = errno;
        } else if (::rename(temporary.c_str(), target.c_str()) != 0) {
            error = errno;
            ::unlink(temporary.c_str());
        }
    } else if (error == ENOENT) {
        // No /proc to name the file through.
        ::close(fd);
        return std::nullopt;
    }
    int closed = closeChecked(fd);
    return error != 0 ? error : closed;
}

int writeNamed(const fs::path& target, const std::vector<std::uint8_t>& bytes) {
    const fs::path temporary = temporaryBeside(target);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno;
    }
    int error = writeAll(fd, bytes);
    int closed = closeChecked(fd);
    error = error != 0 ? error : closed;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
    }
    return error;
}

device::PrivateStorage::WriteResult resultOf(int error) {
    using Status = device::PrivateStorage::WriteResult::Status;
    if (error == 0) {
        return Status::Written;
    }
    return error == ENOSPC || error == EDQUOT ? Status::NoSpace : Status::Failed;
}

}  // namespace

DesktopPrivateStorage::DesktopPrivateStorage(const std::string& dataDir)
    : root_(fs::absolute(fs::path(dataDir) / "app-storage").lexically_normal()) {}

device::PrivateStorage::WriteResult DesktopPrivateStorage::writeFile(
    const std::string& relativePath, const std::vector<std::uint8_t>& bytes) {
    constexpr auto kFailed = WriteResult::Status::Failed;
    if (!isSafeRelativePath(relativePath)) {
        return kFailed;
    }
    std::error_code ec;
    const fs::path folder = (root_ / relativePath).parent_path();
    if (!fs::is_directory(folder, ec)) {
        // Folders are made only where the path stays inside root.
        if (!resolve(relativePath)) {
            return kFailed;
        }
        fs::create_directories(folder, ec);
        if (ec) {
            // An errno value: ENOSPC when a full disk has no room for the folder.
            return resultOf(ec.value());
        }
    }
    // Once the folders exist, nothing on the way (a folder just made, a link) may lead out of
    // root. Checking only here when they were there already saves a second walk of the path on
    // every file of a lesson.
    auto path = resolve(relativePath);
    if (!path || !fs::is_directory(path->parent_path(), ec) || fs::is_directory(*path, ec)) {
        return kFailed;
    }
    // The new file gets the target's name only when it is complete. It is not forced to the disk
    // (no fsync, which costs more than the write itself for a lesson's small files): like the
    // store's saves, a finished write survives the process being killed, and only a power cut may
    // lose the last ones.
    if (std::optional<int> unnamed = writeUnnamed(*path, bytes)) {
        return resultOf(*unnamed);
    }
    return resultOf(writeNamed(*path, bytes));
}

std::optional<std::vector<std::uint8_t>> DesktopPrivateStorage::readFile(
    const std::string& relativePath) const {
    auto path = resolve(relativePath);
    std::error_code ec;
    if (!path || !fs::is_regular_file(*path, ec)) {
        return std::nullopt;
    }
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
    return fs::is_directory(*path, ec) && resolve(relativePath).has_value();
}

bool DesktopPrivateStorage::removeFile(const std::string& relativePath) {
    auto path = resolve(relativePath);
    std::error_code ec;
    if (!path || !fs::is_regular_file(*path, ec)) {
        return false;
    }
    return fs::remove(*path, ec) && !ec;
}

std::optional<std::string> DesktopPrivateStorage::localPath(const std::string& relativePath) const {
    auto path = resolve(relativePath);
    if (!path) {
        return std::nullopt;
    }
    return path->string();
}

// A few lstat() calls, against the dozens of a walk of the whole path from "/" that following
// links takes: that walk is left for the paths that need it. True also when a part cannot be
// examined, so that the walk decides.
bool DesktopPrivateStorage::hasLinkBelowRoot(const std::string& relativePath) const {
    std::string prefix = root_.string();
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = relativePath.find('/', start);
        prefix += '/';
        prefix.append(relativePath, start, slash == std::string::npos ? slash : slash - start);
        struct stat st {};
        if (::lstat(prefix.c_str(), &st) != 0) {
            // Nothing exists from here on, so nothing can be a link.
            return errno != ENOENT && errno != ENOTDIR;
        }
        if (S_ISLNK(st.st_mode)) {
            return true;
        }
        if (slash == std::string::npos) {
            return false;
        }
        start = slash + 1;
    }
}

std::optional<fs::path> DesktopPrivateStorage::resolve(const std::string& relativePath) const {
    if (!isSafeRelativePath(relativePath)) {
        return std::nullopt;
    }
    fs::path path = root_ / relativePath;
    if (!hasLinkBelowRoot(relativePath)) {
        // Made of plain folders and files (or of parts not made yet): inside root as written.
        return path;
    }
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
    auto [rootEnd, realIt] =
        std::mismatch(realRoot.begin(), realRoot.end(), real.begin(), real.end());
    if (rootEnd != realRoot.end() || realIt == real.end()) {
        return std::nullopt;
    }
    return path;
}

}  // namespace desktop
