#pragma once

#include <QDateTime>
#include <QImage>
#include <QSize>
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
    // The picture scaled to `size` (smooth; aspect as given).
    const QImage& scaled(const std::string& localPath, QSize size);
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        QDateTime modified;
        qint64 bytes = -1;
        QImage image;
        std::vector<QImage> scaled;  // most recently used last
    };
    static constexpr std::size_t kScaledPerPicture = 4;
    Entry& entry(const std::string& localPath);

    std::unordered_map<std::string, Entry> entries_;
    QImage none_;
};

}  // namespace desktop
