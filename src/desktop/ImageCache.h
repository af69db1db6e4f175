#pragma once

#include <QDateTime>
#include <QImage>
#include <QSize>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace desktop {

// Decoded pictures by file path. A file replaced on disk (another modification time or size) is
// decoded again. Keeps a few smoothly scaled copies per picture, for the sizes it was last shown
// at, so that a still screen does not rescale on every paint.
class ImageCache {
public:
    // The decoded picture, or a null image when the file is missing or not a picture.
    const QImage& image(const std::string& localPath);
    // The picture's own size from its header, without decoding it; invalid when it is missing or
    // not a picture.
    QSize naturalSize(const std::string& localPath);
    // The picture's own size as naturalSize() gives it, and a number that changes whenever the
    // file appears, disappears or is replaced: both from one look at the file.
    struct Info {
        QSize natural;
        std::uint64_t stamp = 0;
    };
    Info info(const std::string& localPath);
    // The picture scaled to `size` (smooth; aspect as given).
    const QImage& scaled(const std::string& localPath, QSize size);
    void clear() { entries_.clear(); }
    // Keeps scaled copies in this folder too, so that the next start shows its first screen
    // without decoding and rescaling its pictures again. Empty: memory only.
    void setDiskCache(std::string folder) { diskFolder_ = std::move(folder); }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        QDateTime modified;
        qint64 bytes = -1;
        std::uint64_t generation = 0;
        bool decoded = false;
        QSize natural;  // read from the header, or the decoded size
        QImage image;
        std::vector<QImage> scaled;  // most recently used last
    };
    static constexpr std::size_t kScaledPerPicture = 4;
    Entry& entry(const std::string& localPath);
    void decode(Entry& e, const std::string& localPath);
    std::string diskPath(const std::string& localPath, const Entry& e, QSize size) const;
    QImage readDisk(const std::string& file, QSize size) const;
    void writeDisk(const std::string& file, const QImage& image) const;

    std::string diskFolder_;
    std::uint64_t lastGeneration_ = 0;
    std::unordered_map<std::string, Entry> entries_;
    QImage none_;
};

}  // namespace desktop
