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
#include <QObject>
#include <QSaveFile>
#include <QThreadPool>
#include <algorithm>
#include <cstdlib>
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

// Premultiplied: the form the painter blends fastest.
QImage decodeForPainting(const std::string& path, bool* tooLarge) {
    QImage image = readPicture(QString::fromStdString(path), nullptr, tooLarge);
    if (!image.isNull() && image.format() != QImage::Format_ARGB32_Premultiplied) {
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    }
    return image;
}

}  // namespace

ImageCache::ImageCache(std::size_t memoryBytes, std::uint64_t diskBytes)
    : memoryBudget_(memoryBytes), diskBudget_(diskBytes) {}

ImageCache::~ImageCache() {
    if (pool_) {
        pool_->clear();
        pool_->waitForDone();
    }
    context_.reset();
}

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
    QImage image = e.bytes >= 0 ? decodeForPainting(localPath, &e.tooLarge) : QImage();
    hold(e.image, std::move(image));
}

QThreadPool& ImageCache::worker() {
    if (!pool_) {
        pool_ = std::make_unique<QThreadPool>();
        pool_->setMaxThreadCount(1);
        context_ = std::make_unique<QObject>();
    }
    return *pool_;
}

void ImageCache::decodeLater(const Entry& e, const std::string& localPath, QSize size) {
    if (!pending_.insert(localPath).second) {
        return;
    }
    Decoded job{localPath, e.inode, e.modifiedNs, e.bytes, {}, false, {}};
    const std::string file =
        diskFolder_.empty() || !size.isValid() ? std::string() : diskPath(localPath, e, size);
    // The results come back through `context_`, which goes before this cache does.
    worker().start([this, context = context_.get(), job = std::move(job), size, file,
                    folder = diskFolder_, budget = diskBudget_]() mutable {
        job.image = decodeForPainting(job.path, &job.tooLarge);
        if (!job.image.isNull() && size.isValid() && job.image.size() != size) {
            job.scaled = job.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (!job.scaled.isNull() && !file.empty()) {
                writeDisk(folder, budget, file, job.scaled);
            }
        }
        QMetaObject::invokeMethod(
            context, [this, job = std::move(job)]() mutable { arrived(std::move(job)); },
            Qt::QueuedConnection);
    });
}

void ImageCache::arrived(Decoded decoded) {
    pending_.erase(decoded.path);
    auto it = entries_.find(decoded.path);
    if (it == entries_.end()) {
        return;
    }
    Entry& e = it->second;
    // Replaced meanwhile: what was decoded is not what is there now.
    if (e.inode != decoded.inode || e.modifiedNs != decoded.modifiedNs ||
        e.bytes != decoded.bytes) {
        return;
    }
    if (!e.decoded) {
        e.decoded = true;
        e.tooLarge = e.tooLarge || decoded.tooLarge;
        hold(e.image, std::move(decoded.image));
    }
    const QSize size = decoded.scaled.size();
    if (!decoded.scaled.isNull() &&
        std::none_of(e.scaled.begin(), e.scaled.end(),
                     [size](const Held& h) { return h.image.size() == size; })) {
        keepScaled(e, std::move(decoded.scaled));
    }
    ++e.arrivals;
    if (onDecoded) {
        onDecoded();
    }
}

std::uint64_t ImageCache::arrivals(const std::string& localPath) const {
    auto it = entries_.find(localPath);
    return it != entries_.end() ? it->second.arrivals : 0;
}

const QImage& ImageCache::nearest(const Entry& e, QSize size) const {
    const Held* best = nullptr;
    int bestDistance = 0;
    for (const Held& h : e.scaled) {
        const int distance =
            std::abs(h.image.width() - size.width()) + std::abs(h.image.height() - size.height());
        if (!h.image.isNull() && (best == nullptr || distance < bestDistance)) {
            best = &h;
            bestDistance = distance;
        }
    }
    return best != nullptr ? best->image : none_;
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

const QImage& ImageCache::image(const std::string& localPath, Decode how) {
    Entry& e = entry(localPath);
    if (!e.decoded && e.bytes >= 0 && how == Decode::InBackground && !small(e)) {
        decodeLater(e, localPath, QSize());
        return none_;
    }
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

QImage ImageCache::readDisk(const std::string& file, QSize size) {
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

void ImageCache::writeDisk(const std::string& folder, std::uint64_t budget, const std::string& file,
                           const QImage& image) {
    if (static_cast<std::uint64_t>(image.width()) * image.height() * 4 > budget) {
        return;
    }
    QDir().mkpath(QString::fromStdString(folder));
    // Whole rows without padding: the reader expects width * 4 bytes a row.
    QImage packed = image.bytesPerLine() == image.width() * 4 ? image : image.copy();
    QSaveFile f(QString::fromStdString(file));
    f.setDirectWriteFallback(false);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(reinterpret_cast<const char*>(packed.constBits()), packed.sizeInBytes());
        if (f.commit()) {
            trimDisk(folder, budget);
        }
    }
}

void ImageCache::trimDisk(const std::string& folder, std::uint64_t budget) {
    // Every file, whatever its name: the folder is the cache's own. Oldest first.
    const QFileInfoList files =
        QDir(QString::fromStdString(folder))
            .entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Time | QDir::Reversed);
    std::uint64_t total = 0;
    for (const QFileInfo& f : files) {
        total += static_cast<std::uint64_t>(f.size());
    }
    for (const QFileInfo& f : files) {
        if (total <= budget) {
            break;
        }
        if (QFile::remove(f.filePath())) {
            total -= static_cast<std::uint64_t>(f.size());
        }
    }
}

const QImage& ImageCache::scaled(const std::string& localPath, QSize size, Decode how) {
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
        // Scaling a decoded picture is left here; decoding one is what takes long.
        if (!e.decoded && how == Decode::InBackground && !small(e)) {
            decodeLater(e, localPath, size);
            return nearest(e, size);
        }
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
        if (!file.empty() && how == Decode::InBackground) {
            // A file written (and synced) costs more than the decode of a small picture.
            worker().start([made, file, folder = diskFolder_, budget = diskBudget_] {
                writeDisk(folder, budget, file, made);
            });
        } else if (!file.empty()) {
            writeDisk(diskFolder_, diskBudget_, file, made);
        }
    }
    return keepScaled(e, std::move(made));
}

const QImage& ImageCache::keepScaled(Entry& e, QImage made) {
    const QSize size = made.size();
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
