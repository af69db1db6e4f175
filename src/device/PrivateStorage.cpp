#include "device/PrivateStorage.h"

#include <sstream>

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

bool PrivateStorage::isSafeRelativePath(const std::string& relativePath) {
    if (relativePath.empty() || relativePath.front() == '/' ||
        relativePath.find('\\') != std::string::npos ||
        relativePath.find('\0') != std::string::npos) {
        return false;
    }
    std::stringstream parts(relativePath);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part == ".." || part == ".") {
            return false;
        }
    }
    return true;
}

}  // namespace device
