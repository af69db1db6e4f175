#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QObject;
class QThreadPool;

#include "device/ImageDecoder.h"

namespace desktop {

// Decoded pictures by file path. A file replaced on disk (another modification time or size) is
// decoded again. Keeps a few smoothly scaled copies per picture, for the sizes it was last shown
// at, so that a still screen does not rescale on every paint.
//
// What it holds is bounded: the decoded and scaled pictures in memory by bytes, the least
// recently used let go first; the scaled copies on disk by bytes too, the least recently used
// files removed first. A picture whose header claims more than kMaxPixels is not decoded at all:
// it is treated as no picture (and told apart from a missing one by Info::tooLarge).
//
// A picture may be asked for without waiting for it: one that is not decoded yet is decoded and
// scaled on a worker thread, and told when it is held; copies are then written to disk there
// too (see Decode::InBackground).
class ImageCache {
public:
    static constexpr std::size_t kMemoryBytes = std::size_t{64} << 20;
    static constexpr std::uint64_t kDiskBytes = std::uint64_t{256} << 20;
    // The limit every picture is fetched under: one that passes there is shown here.
    static constexpr std::int64_t kMaxPixels = device::ImageDecoder::kMaxPixels;

    explicit ImageCache(std::size_t memoryBytes = kMemoryBytes,
                        std::uint64_t diskBytes = kDiskBytes);
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // Here: a picture not decoded yet is decoded now, on the calling thread. InBackground: it is
    // decoded (and scaled to the size asked for) on a worker thread; meanwhile image() gives a
    // null image and scaled() the copy held at the nearest size, if any. When it is held,
    // onDecoded() is called on this thread, and arrivals() of its path has grown. Pictures of
    // at most kSmallPixels (icons, which decode in a fraction of a millisecond) are decoded
    // here either way, so that they never show empty.
    enum class Decode { Here, InBackground };
    static constexpr std::int64_t kSmallPixels = 128 * 128;
    std::function<void()> onDecoded;

    // The decoded picture, or a null image when the file is missing or not a picture. Valid
    // until the next call.
    const QImage& image(const std::string& localPath, Decode how = Decode::Here);
    // The picture's own size from its header, without decoding it; invalid when it is missing or
    // not a picture.
    QSize naturalSize(const std::string& localPath);
    // The picture's own size as naturalSize() gives it, and a number that changes whenever the
    // file appears, disappears or is replaced: both from one look at the file.
    struct Info {
        QSize natural;
        std::uint64_t stamp = 0;
        bool tooLarge = false;  // a picture, but beyond kMaxPixels
    };
    Info info(const std::string& localPath);
    // The picture scaled to `size` (smooth; aspect as given). Valid until the next call.
    const QImage& scaled(const std::string& localPath, QSize size, Decode how = Decode::Here);
    // How many background decodes of this path were held: what a painter shows of it changed.
    std::uint64_t arrivals(const std::string& localPath) const;
    // Background decodes asked for and not yet held.
    std::size_t pending() const { return pending_.size(); }
    void clear() {
        entries_.clear();
        heldBytes_ = 0;
    }
    // Keeps scaled copies in this folder too, so that the next start shows its first screen
    // without decoding and rescaling its pictures again. Empty: memory only. The folder is the
    // cache's own: any file in it may be removed to keep it within its budget.
    void setDiskCache(std::string folder) { diskFolder_ = std::move(folder); }
    std::size_t size() const { return entries_.size(); }
    // Bytes of pixels held in memory.
    std::size_t heldBytes() const { return heldBytes_; }

private:
    struct Held {
        QImage image;
        std::uint64_t used = 0;  // the cache's clock at the last use
    };
    struct Entry {
        // The file as last seen: a picture replaced by rename is a new inode, one rewritten in
        // place has a new time or size.
        std::uint64_t inode = 0;
        std::int64_t modifiedNs = 0;
        qint64 bytes = -1;
        std::uint64_t generation = 0;
        bool decoded = false;
        QSize natural;  // read from the header, or the decoded size
        bool tooLarge = false;
        Held image;
        std::vector<Held> scaled;
        std::uint64_t arrivals = 0;
    };
    // What a worker made of one file, as it was when asked for.
    struct Decoded {
        std::string path;
        std::uint64_t inode = 0;
        std::int64_t modifiedNs = 0;
        qint64 bytes = -1;
        QImage image;
        bool tooLarge = false;
        QImage scaled;  // at the size asked for, if any
    };
    static constexpr std::size_t kScaledPerPicture = 4;
    Entry& entry(const std::string& localPath);
    static bool small(const Entry& e) {
        return e.natural.isValid() &&
               std::int64_t{e.natural.width()} * e.natural.height() <= kSmallPixels;
    }
    void decode(Entry& e, const std::string& localPath);
    QThreadPool& worker();
    // Starts decoding the picture on the worker, unless that is under way.
    void decodeLater(const Entry& e, const std::string& localPath, QSize size);
    void arrived(Decoded decoded);
    // The scaled copy held at the size nearest to `size`, or a null image.
    const QImage& nearest(const Entry& e, QSize size) const;
    const QImage& keepScaled(Entry& e, QImage made);
    // Holds `image` in `slot`, counting its bytes, and lets go of the least recently used
    // others until the total fits the budget (which may move scaled copies in their lists).
    void hold(Held& slot, QImage image);
    void release(Held& slot);
    void trimMemory(const Held& keep);
    std::string diskPath(const std::string& localPath, const Entry& e, QSize size) const;
    static QImage readDisk(const std::string& file, QSize size);
    // Static: workers write too, with the folder and budget they were given.
    static void writeDisk(const std::string& folder, std::uint64_t budget, const std::string& file,
                          const QImage& image);
    static void trimDisk(const std::string& folder, std::uint64_t budget);

    const std::size_t memoryBudget_;
    const std::uint64_t diskBudget_;
    std::string diskFolder_;
    std::uint64_t lastGeneration_ = 0;
    std::uint64_t clock_ = 0;
    std::size_t heldBytes_ = 0;
    std::unordered_map<std::string, Entry> entries_;
    QImage none_;
    std::unordered_set<std::string> pending_;
    // One worker; `context_` receives its results on this thread, and deleting it drops those
    // still queued.
    std::unique_ptr<QThreadPool> pool_;
    std::unique_ptr<QObject> context_;
};

}  // namespace desktop
