#include "desktop/window/ImageCache.h"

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

bool withinLimit(QSize size) {
    return size.width() > 0 && size.height() > 0 &&
           static_cast<std::int64_t>(size.width()) * size.height() <= ImageCache::kMaxPixels;
}

// Qt asks every image plugin whether it reads a file before it tries its own PNG reader, which
// loads half a dozen libraries at the first picture. Our pictures are PNG: known by their
// signature, they go straight to the built-in reader; anything else is left to Qt to find out.
//
// A header may claim any size: one beyond the limit is no picture, and is never decoded. (A
// reader that cannot tell the size ahead is still held to Qt's own allocation limit.)
QImage readPicture(const QString& path, QSize* headerSize, bool* tooLarge) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    static const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);
    const bool png = file.peek(kPngSignature.size()) == kPngSignature;
    QImageReader reader(&file, png ? QByteArray("png") : QByteArray());
    reader.setAutoDetectImageFormat(!png);
    const QSize claimed = reader.size();
    if (claimed.isValid() && !withinLimit(claimed)) {
        *tooLarge = true;
        if (headerSize != nullptr) {
            *headerSize = QSize();
        }
        return {};
    }
    if (headerSize != nullptr) {
        *headerSize = claimed;
        return {};
    }
    QImage image = reader.read();
    // A format whose header tells no size is held to the limit once decoded.
    if (!image.isNull() && !withinLimit(image.size())) {
        *tooLarge = true;
        return {};
    }
    return image;
}

}  // namespace

ImageCache::Entry& ImageCache::entry(const std::string& localPath) {
    struct stat info {};
    const bool exists = ::stat(localPath.c_str(), &info) == 0;
    const qint64 bytes = exists ? static_cast<qint64>(info.st_size) : -1;
    const std::uint64_t inode = exists ? static_cast<std::uint64_t>(info.st_ino) : 0;
    const std::int64_t modifiedNs =
        exists ? static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec
               : 0;
    Entry& e = entries_[localPath];
    if (e.bytes != bytes || e.inode != inode || e.modifiedNs != modifiedNs) {
        e.inode = inode;
        e.modifiedNs = modifiedNs;
        e.bytes = bytes;
        e.generation = ++lastGeneration_;
        e.decoded = false;
        e.natural = QSize();
        e.tooLarge = false;
        if (bytes >= 0) {
            readPicture(QString::fromStdString(localPath), &e.natural, &e.tooLarge);
        }
        release(e.image);
        for (Held& s : e.scaled) {
            release(s);
        }
        e.scaled.clear();
    }
    return e;
}

void ImageCache::decode(Entry& e, const std::string& localPath) {
    if (e.decoded) {
        e.image.used = ++clock_;
        return;
    }
    e.decoded = true;
    QImage image = e.bytes >= 0
                       ? readPicture(QString::fromStdString(localPath), nullptr, &e.tooLarge)
                       : QImage();
    if (!image.isNull() && image.format() != QImage::Format_ARGB32_Premultiplied) {
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    }
    hold(e.image, std::move(image));
}

void ImageCache::hold(Held& slot, QImage image) {
    release(slot);
    slot.image = std::move(image);
    slot.used = ++clock_;
    heldBytes_ += static_cast<std::size_t>(slot.image.sizeInBytes());
    trimMemory(slot);
}

void ImageCache::release(Held& slot) {
    heldBytes_ -= static_cast<std::size_t>(slot.image.sizeInBytes());
    slot.image = QImage();
}

void ImageCache::trimMemory(const Held& keep) {
    while (heldBytes_ > memoryBudget_) {
        // The least recently used picture other than `keep`; a few dozen at most are held.
        Entry* owner = nullptr;
        Held* oldest = nullptr;
        for (auto& item : entries_) {
            // Not a structured binding: clang 14 (the fuzzing build) cannot capture one.
            Entry& e = item.second;
            auto consider = [&](Held& h) {
                if (&h != &keep && !h.image.isNull() && (!oldest || h.used < oldest->used)) {
                    owner = &e;
                    oldest = &h;
                }
            };
            consider(e.image);
            for (Held& s : e.scaled) {
                consider(s);
            }
        }
        if (oldest == nullptr) {
            break;
        }
        release(*oldest);
        if (oldest == &owner->image) {
            owner->decoded = false;  // decoded again when asked for
        }
    }
    // Scaled copies let go leave empty slots; `keep` is never one, though it may move.
    for (auto& [path, e] : entries_) {
        std::erase_if(e.scaled, [](const Held& h) { return h.image.isNull(); });
    }
}

QSize ImageCache::naturalSize(const std::string& localPath) {
    Entry& e = entry(localPath);
    return e.decoded ? e.image.image.size() : e.natural;
}

ImageCache::Info ImageCache::info(const std::string& localPath) {
    Entry& e = entry(localPath);
    return Info{e.decoded ? e.image.image.size() : e.natural, e.generation, e.tooLarge};
}

const QImage& ImageCache::image(const std::string& localPath) {
    Entry& e = entry(localPath);
    decode(e, localPath);
    return e.image.image;
}

std::string ImageCache::diskPath(const std::string& localPath, const Entry& e, QSize size) const {
    QByteArray key = QByteArray::fromStdString(localPath) + '|' +
                     QByteArray::number(static_cast<qulonglong>(e.inode)) + '|' +
                     QByteArray::number(static_cast<qlonglong>(e.modifiedNs)) + '|' +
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
    if (::fstat(fd, &info) == 0 && info.st_size == expected && expected > 0) {
        mapped = ::mmap(nullptr, static_cast<std::size_t>(expected), PROT_READ,
                        MAP_PRIVATE | MAP_POPULATE, fd, 0);
        // Used now: the folder is trimmed least recently used first.
        ::futimens(fd, nullptr);
    }
    ::close(fd);
    if (mapped == MAP_FAILED) {
        return {};
    }
    return QImage(
        static_cast<const uchar*>(mapped), size.width(), size.height(), size.width() * 4,
        QImage::Format_ARGB32_Premultiplied,
        [](void* info) {
            auto* bytes = static_cast<std::pair<void*, std::size_t>*>(info);
            ::munmap(bytes->first, bytes->second);
            delete bytes;
        },
        new std::pair<void*, std::size_t>(mapped, static_cast<std::size_t>(expected)));
}

void ImageCache::writeDisk(const std::string& file, const QImage& image) const {
    if (static_cast<std::uint64_t>(image.width()) * image.height() * 4 > diskBudget_) {
        return;
    }
    QDir().mkpath(QString::fromStdString(diskFolder_));
    // Whole rows without padding: the reader expects width * 4 bytes a row.
    QImage packed = image.bytesPerLine() == image.width() * 4 ? image : image.copy();
    QSaveFile f(QString::fromStdString(file));
    f.setDirectWriteFallback(false);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(reinterpret_cast<const char*>(packed.constBits()), packed.sizeInBytes());
        if (f.commit()) {
            trimDisk();
        }
    }
}

void ImageCache::trimDisk() const {
    // Every file, whatever its name: the folder is the cache's own. Oldest first.
    const QFileInfoList files =
        QDir(QString::fromStdString(diskFolder_))
            .entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Time | QDir::Reversed);
    std::uint64_t total = 0;
    for (const QFileInfo& f : files) {
        total += static_cast<std::uint64_t>(f.size());
    }
    for (const QFileInfo& f : files) {
        if (total <= diskBudget_) {
            break;
        }
        if (QFile::remove(f.filePath())) {
            total -= static_cast<std::uint64_t>(f.size());
        }
    }
}

const QImage& ImageCache::scaled(const std::string& localPath, QSize size) {
    Entry& e = entry(localPath);
    if (e.bytes < 0 || !withinLimit(size)) {
        return none_;
    }
    auto it = std::find_if(e.scaled.begin(), e.scaled.end(),
                           [size](const Held& s) { return s.image.size() == size; });
    if (it != e.scaled.end()) {
        it->used = ++clock_;
        return it->image;
    }
    QImage made;
    std::string file = diskFolder_.empty() ? std::string() : diskPath(localPath, e, size);
    if (!file.empty()) {
        made = readDisk(file, size);
    }
    if (made.isNull()) {
        decode(e, localPath);
        if (e.image.image.isNull()) {
            return none_;
        }
        if (e.image.image.size() == size) {
            return e.image.image;
        }
        made = e.image.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (made.isNull()) {
            return none_;  // out of memory
        }
        if (!file.empty()) {
            writeDisk(file, made);
        }
    }
    if (e.scaled.size() >= kScaledPerPicture) {
        auto oldest =
            std::min_element(e.scaled.begin(), e.scaled.end(),
                             [](const Held& a, const Held& b) { return a.used < b.used; });
        release(*oldest);
        e.scaled.erase(oldest);
    }
    e.scaled.emplace_back();
    hold(e.scaled.back(), std::move(made));
    // Found again: trimming may have moved it within the list.
    return std::find_if(e.scaled.begin(), e.scaled.end(),
                        [size](const Held& s) { return s.image.size() == size; })
        ->image;
}

}  // namespace desktop
