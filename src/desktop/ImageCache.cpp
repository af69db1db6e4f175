#include "desktop/ImageCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <QFileInfo>
#include <QImageReader>
#include <algorithm>

namespace desktop {

namespace {

// Qt asks every image plugin whether it reads a file before it tries its own PNG reader, which
// loads half a dozen libraries at the first picture. Our pictures are PNG: known by their
// signature, they go straight to the built-in reader; anything else is left to Qt to find out.
QImage readPicture(const QString& path, QSize* headerSize) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    static const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);
    const bool png = file.peek(kPngSignature.size()) == kPngSignature;
    QImageReader reader(&file, png ? QByteArray("png") : QByteArray());
    reader.setAutoDetectImageFormat(!png);
    if (headerSize != nullptr) {
        *headerSize = reader.size();
        return {};
    }
    return reader.read();
}

}  // namespace

ImageCache::Entry& ImageCache::entry(const std::string& localPath) {
    QFileInfo info(QString::fromStdString(localPath));
    QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    qint64 bytes = info.exists() ? info.size() : -1;
    Entry& e = entries_[localPath];
    if (e.bytes != bytes || e.modified != modified) {
        e.modified = modified;
        e.bytes = bytes;
        e.generation = ++lastGeneration_;
        e.decoded = false;
        e.natural = QSize();
        if (bytes >= 0) {
            readPicture(info.filePath(), &e.natural);
        }
        e.image = QImage();
        e.scaled.clear();
    }
    return e;
}

void ImageCache::decode(Entry& e, const std::string& localPath) {
    if (e.decoded) {
        return;
    }
    e.decoded = true;
    e.image = e.bytes >= 0 ? readPicture(QString::fromStdString(localPath), nullptr) : QImage();
    if (!e.image.isNull() && e.image.format() != QImage::Format_ARGB32_Premultiplied) {
        e.image.convertTo(QImage::Format_ARGB32_Premultiplied);
    }
}

QSize ImageCache::naturalSize(const std::string& localPath) {
    Entry& e = entry(localPath);
    return e.decoded ? e.image.size() : e.natural;
}

ImageCache::Info ImageCache::info(const std::string& localPath) {
    Entry& e = entry(localPath);
    return Info{e.decoded ? e.image.size() : e.natural, e.generation};
}

const QImage& ImageCache::image(const std::string& localPath) {
    Entry& e = entry(localPath);
    decode(e, localPath);
    return e.image;
}

std::string ImageCache::diskPath(const std::string& localPath, const Entry& e, QSize size) const {
    QByteArray key = QByteArray::fromStdString(localPath) + '|' +
                     QByteArray::number(e.modified.toMSecsSinceEpoch()) + '|' +
                     QByteArray::number(e.bytes) + '|' + QByteArray::number(size.width()) + 'x' +
                     QByteArray::number(size.height());
    QByteArray name = QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex();
    return diskFolder_ + "/" + name.toStdString() + ".argb";
}

QImage ImageCache::readDisk(const std::string& file, QSize size) const {
    QFile f(QString::fromStdString(file));
    const qint64 expected = static_cast<qint64>(size.width()) * size.height() * 4;
    if (!f.open(QIODevice::ReadOnly) || f.size() != expected) {
        return {};
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() || f.read(reinterpret_cast<char*>(image.bits()), expected) != expected) {
        return {};
    }
    return image;
}

void ImageCache::writeDisk(const std::string& file, const QImage& image) const {
    QDir().mkpath(QString::fromStdString(diskFolder_));
    // Whole rows without padding: the reader expects width * 4 bytes a row.
    QImage packed = image.bytesPerLine() == image.width() * 4 ? image : image.copy();
    QSaveFile f(QString::fromStdString(file));
    f.setDirectWriteFallback(false);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(reinterpret_cast<const char*>(packed.constBits()), packed.sizeInBytes());
        f.commit();
    }
}

const QImage& ImageCache::scaled(const std::string& localPath, QSize size) {
    Entry& e = entry(localPath);
    if (e.bytes < 0 || size.isEmpty()) {
        return none_;
    }
    auto it = std::find_if(e.scaled.begin(), e.scaled.end(),
                           [size](const QImage& s) { return s.size() == size; });
    if (it != e.scaled.end()) {
        std::rotate(it, it + 1, e.scaled.end());
        return e.scaled.back();
    }
    QImage made;
    std::string file = diskFolder_.empty() ? std::string() : diskPath(localPath, e, size);
    if (!file.empty()) {
        made = readDisk(file, size);
    }
    if (made.isNull()) {
        decode(e, localPath);
        if (e.image.isNull()) {
            return none_;
        }
        if (e.image.size() == size) {
            return e.image;
        }
        made = e.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!file.empty()) {
            writeDisk(file, made);
        }
    }
    if (e.scaled.size() >= kScaledPerPicture) {
        e.scaled.erase(e.scaled.begin());
    }
    e.scaled.push_back(std::move(made));
    return e.scaled.back();
}

}  // namespace desktop
