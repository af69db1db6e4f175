#include "desktop/ImageCache.h"

#include <QFileInfo>
#include <algorithm>

namespace desktop {

ImageCache::Entry& ImageCache::entry(const std::string& localPath) {
    QFileInfo info(QString::fromStdString(localPath));
    QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    qint64 bytes = info.exists() ? info.size() : -1;
    Entry& e = entries_[localPath];
    if (e.bytes != bytes || e.modified != modified) {
        e.modified = modified;
        e.bytes = bytes;
        e.image = bytes >= 0 ? QImage(info.filePath()) : QImage();
        if (!e.image.isNull() && e.image.format() != QImage::Format_ARGB32_Premultiplied) {
            e.image.convertTo(QImage::Format_ARGB32_Premultiplied);
        }
        e.scaled.clear();
    }
    return e;
}

const QImage& ImageCache::image(const std::string& localPath) {
    return entry(localPath).image;
}

const QImage& ImageCache::scaled(const std::string& localPath, QSize size) {
    Entry& e = entry(localPath);
    if (e.image.isNull() || size.isEmpty()) {
        return none_;
    }
    if (e.image.size() == size) {
        return e.image;
    }
    auto it = std::find_if(e.scaled.begin(), e.scaled.end(),
                           [size](const QImage& s) { return s.size() == size; });
    if (it != e.scaled.end()) {
        std::rotate(it, it + 1, e.scaled.end());
    } else {
        if (e.scaled.size() >= kScaledPerPicture) {
            e.scaled.erase(e.scaled.begin());
        }
        e.scaled.push_back(e.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return e.scaled.back();
}

}  // namespace desktop
