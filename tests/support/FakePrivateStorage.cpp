/*
 * Keeps file contents and folder names in memory under their relative paths, and applies disk-like
 * rules to the application's calls. Those calls check the path first, and a successful write also
 * creates the parent folders. The test-side put() and text() go straight to the same data without
 * the path check.
 */
#include "support/FakePrivateStorage.h"

device::PrivateStorage::WriteResult FakePrivateStorage::writeFile(
    const std::string& relativePath, const std::vector<std::uint8_t>& bytes) {
    writeLog_.push_back(relativePath);
    if (!isSafeRelativePath(relativePath) || folders_.contains(relativePath)) {
        return WriteResult::Status::Failed;
    }
    // Asked only after the path check, so a refused path gives Failed even when the storage is set
    // full.
    if (fails_ && fails_(relativePath)) {
        return failStatus_;
    }
    // A file cannot sit under another file, as on a real disk.
    for (std::size_t slash = relativePath.find('/'); slash != std::string::npos;
         slash = relativePath.find('/', slash + 1)) {
        // For "a/b/c.txt" this tests "a" and then "a/b". The full path is not tested, so an
        // existing file can be overwritten.
        if (files_.contains(relativePath.substr(0, slash))) {
            return WriteResult::Status::Failed;
        }
    }
    // Done after the last check, so a failed write leaves no new folders behind.
    addParents(relativePath);
    files_[relativePath] = bytes;
    return WriteResult::Status::Written;
}

std::optional<std::vector<std::uint8_t>> FakePrivateStorage::readFile(
    const std::string& relativePath) const {
    auto it = files_.find(relativePath);
    if (!isSafeRelativePath(relativePath) || it == files_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool FakePrivateStorage::exists(const std::string& relativePath) const {
    return isSafeRelativePath(relativePath) &&
           (files_.contains(relativePath) || folders_.contains(relativePath));
}

bool FakePrivateStorage::makeFolder(const std::string& relativePath) {
    if (!isSafeRelativePath(relativePath) || files_.contains(relativePath)) {
        return false;
    }
    // Making a folder that already exists succeeds again and changes nothing.
    addParents(relativePath);
    folders_.insert(relativePath);
    return true;
}

bool FakePrivateStorage::removeFile(const std::string& relativePath) {
    // Parent folders stay, and a folder's own path gives false.
    return isSafeRelativePath(relativePath) && files_.erase(relativePath) > 0;
}

std::optional<std::string> FakePrivateStorage::localPath(const std::string& relativePath) const {
    // Only the path's form is checked; a path with nothing stored there still gets an answer.
    if (!isSafeRelativePath(relativePath)) {
        return std::nullopt;
    }
    return std::string(kLocalRoot) + relativePath;
}

void FakePrivateStorage::put(const std::string& relativePath, const std::string& text) {
    put(relativePath, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Bypasses the write log and the failure rule, so a test can add files while writes are set to
// fail.
void FakePrivateStorage::put(const std::string& relativePath, std::vector<std::uint8_t> bytes) {
    addParents(relativePath);
    files_[relativePath] = std::move(bytes);
}

std::optional<std::string> FakePrivateStorage::text(const std::string& relativePath) const {
    auto it = files_.find(relativePath);
    if (it == files_.end()) {
        return std::nullopt;
    }
    return std::string(it->second.begin(), it->second.end());
}

// An empty function turns failures off. There is one rule at a time, so setFull() replaces a rule
// set here, even with false.
void FakePrivateStorage::setWriteFailure(std::function<bool(const std::string&)> fails,
                                         WriteResult::Status status) {
    fails_ = std::move(fails);
    failStatus_ = status;
}

void FakePrivateStorage::setFull(bool full) {
    if (full) {
        setWriteFailure([](const std::string&) { return true; }, WriteResult::Status::NoSpace);
    } else {
        setWriteFailure(nullptr);
    }
}

// The write-failure rule stays in force.
void FakePrivateStorage::clear() {
    files_.clear();
    folders_.clear();
    writeLog_.clear();
}

// For "a/b/c.txt" this adds "a" and "a/b" but not the full path, which the caller stores itself.
void FakePrivateStorage::addParents(const std::string& relativePath) {
    for (std::size_t slash = relativePath.find('/'); slash != std::string::npos;
         slash = relativePath.find('/', slash + 1)) {
        folders_.insert(relativePath.substr(0, slash));
    }
}
