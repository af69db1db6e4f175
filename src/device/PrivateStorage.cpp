/*
 * Converts between storage addresses and relative paths and decides which paths are acceptable.
 * localFileOf() goes through relativePathOf(), which strips the scheme and applies
 * isSafeRelativePath(), before localPath() gets the path; addressOf() adds the scheme without that
 * check.
 */
#include "device/PrivateStorage.h"

namespace device {

std::string PrivateStorage::addressOf(const std::string& relativePath) {
    return std::string(kScheme) + relativePath;
}

std::optional<std::string> PrivateStorage::relativePathOf(const std::string& address) {
    const std::string scheme = kScheme;
    if (address.compare(0, scheme.size(), scheme) != 0) {
        return std::nullopt;
    }
    std::string rel = address.substr(scheme.size());
    if (!isSafeRelativePath(rel)) {
        return std::nullopt;
    }
    return rel;
}

std::optional<std::string> PrivateStorage::localFileOf(const std::string& address) const {
    std::optional<std::string> relative = relativePathOf(address);
    return relative ? localPath(*relative) : std::nullopt;
}

bool PrivateStorage::isSafeRelativePath(const std::string& relativePath) {
    if (relativePath.empty() || relativePath.front() == '/' ||
        relativePath.find('\\') != std::string::npos ||
        relativePath.find('\0') != std::string::npos) {
        return false;
    }
    // Split by hand: getline drops a trailing empty part ("a/"), which must be refused too.
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = relativePath.find('/', start);
        // For the last part slash is npos, and substr() clamps the huge count to the end of the
        // string.
        const std::string part = relativePath.substr(start, slash - start);
        if (part.empty() || part == ".." || part == ".") {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
        start = slash + 1;
    }
}

}  // namespace device
