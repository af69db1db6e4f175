/*
 * Looks up pictures by path and hands out references to the copies it holds. Each public lookup
 * starts in entry(), which compares the file's time and size with what was last seen and empties
 * the record when they differ. From there naturalSize() and info() get by with the header, image()
 * decodes, and scaled() tries its copies in memory, then the disk folder, and decodes last. A
 * returned reference is for immediate use: a later call may refill, shift or drop what it points
 * to.
 */
#include "desktop/ImageCache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <algorithm>
#include <utility>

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
    // peek() leaves the read position at the start, so the reader below still sees the whole file.
    const bool png = file.peek(kPngSignature.size()) == kPngSignature;
    QImageReader reader(&file, png ? QByteArray("png") : QByteArray());
    reader.setAutoDetectImageFormat(!png);
    // With headerSize set, only the header is read and the returned image is null by design.
    if (headerSize != nullptr) {
        *headerSize = reader.size();
        return {};
    }
    return reader.read();
}

}  // namespace

// A missing file is recorded as size -1 with an invalid time, which is also how a new Entry
// starts. A path that was never there therefore keeps generation 0, while a file that later
// vanishes counts as a change.
ImageCache::Entry& ImageCache::entry(const std::string& localPath) {
    QFileInfo info(QString::fromStdString(localPath));
    QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    qint64 bytes = info.exists() ? info.size() : -1;
    Entry& e = entries_[localPath];
    if (e.bytes != bytes || e.modified != modified) {
        e.modified = modified;
        e.bytes = bytes;
        // The counter is shared by all entries and survives clear(), so a file loaded again after
        // clear() gets a new number, not an earlier one.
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
    // Set before the attempt, so a file that fails to decode is not tried again on each paint,
    // only after it changes.
    e.decoded = true;
    e.image = e.bytes >= 0 ? readPicture(QString::fromStdString(localPath), nullptr) : QImage();
    // Converted once here: the disk copies are raw pixels in this format, and readDisk() assumes
    // it.
    if (!e.image.isNull() && e.image.format() != QImage::Format_ARGB32_Premultiplied) {
        e.image.convertTo(QImage::Format_ARGB32_Premultiplied);
    }
}

QSize ImageCache::naturalSize(const std::string& localPath) {
    Entry& e = entry(localPath);
    // After a failed decode this is the null image's 0 x 0, even if the header had announced a
    // size.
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

// Time, byte count and target size are all part of the key, so a replaced picture or another size
// gets another file name and a stale copy is not found. Hashing also turns the path's slashes into
// a plain name.
std::string ImageCache::diskPath(const std::string& localPath, const Entry& e, QSize size) const {
    QByteArray key = QByteArray::fromStdString(localPath) + '|' +
                     QByteArray::number(e.modified.toMSecsSinceEpoch()) + '|' +
                     QByteArray::number(e.bytes) + '|' + QByteArray::number(size.width()) + 'x' +
                     QByteArray::number(size.height());
    QByteArray name = QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex();
    return diskFolder_ + "/" + name.toStdString() + ".argb";
}

QImage ImageCache::readDisk(const std::string& file, QSize size) const {
    // Mapped rather than read: the pages come straight from the file cache, in one go
    // (MAP_POPULATE), instead of being copied into fresh memory page fault by page fault. The
    // picture is only ever drawn, so the image may stay read-only.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    struct stat info {};
    const qint64 expected = static_cast<qint64>(size.width()) * size.height() * 4;
    void* mapped = MAP_FAILED;
    // The file has no header, so its length is the one check on its content: 200 x 100 must be
    // exactly 80000 bytes. An empty size is refused too, as mmap() cannot map zero bytes.
    if (::fstat(fd, &info) == 0 && info.st_size == expected && expected > 0) {
        mapped = ::mmap(nullptr, static_cast<std::size_t>(expected), PROT_READ,
                        MAP_PRIVATE | MAP_POPULATE, fd, 0);
    }
    ::close(fd);
    if (mapped == MAP_FAILED) {
        return {};
    }
    return QImage(
        static_cast<const uchar*>(mapped), size.width(), size.height(), size.width() * 4,
        QImage::Format_ARGB32_Premultiplied,
        [](void* info) {
            // Runs when the last QImage sharing these pixels is gone. munmap() needs the length as
            // well as the address, hence the pair.
            auto* bytes = static_cast<std::pair<void*, std::size_t>*>(info);
            ::munmap(bytes->first, bytes->second);
            delete bytes;
        },
        new std::pair<void*, std::size_t>(mapped, static_cast<std::size_t>(expected)));
}

void ImageCache::writeDisk(const std::string& file, const QImage& image) const {
    QDir().mkpath(QString::fromStdString(diskFolder_));
    // Whole rows without padding: the reader expects width * 4 bytes a row.
    QImage packed = image.bytesPerLine() == image.width() * 4 ? image : image.copy();
    QSaveFile f(QString::fromStdString(file));
    // QSaveFile writes a temporary file and renames it in commit(), so a reader does not meet a
    // half-written copy. Without the fallback, open() fails where that is impossible.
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
        // Moves the hit to the end and keeps the others in order: with A B C D, a hit on B gives A
        // C D B.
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
        // The decoded picture already fits, so no second copy is stored in memory or on disk.
        if (e.image.size() == size) {
            return e.image;
        }
        made = e.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!file.empty()) {
            writeDisk(file, made);
        }
    }
    // The front is the copy unused for longest, so a fifth size pushes that one out.
    if (e.scaled.size() >= kScaledPerPicture) {
        e.scaled.erase(e.scaled.begin());
    }
    e.scaled.push_back(std::move(made));
    return e.scaled.back();
}

}  // namespace desktop
