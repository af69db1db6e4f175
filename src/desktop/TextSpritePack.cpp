/*
 * Stores pictures of texts with their metrics in one file and serves them from a memory mapping of
 * it. write() puts an index first and the pixels after it; open() walks that index in the same
 * field order, so the two must change together. Numbers are stored just as the machine holds them
 * in memory. open() accepts a file only if its stamp equals the caller's and its entries pass the
 * checks, then fills the maps that metrics() and sprite() look in.
 */
#include "desktop/TextSpritePack.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace desktop {

namespace {

constexpr char kMagic[8] = {'C', 'E', 'T', 'E', 'X', 'T', 'S', '1'};
constexpr std::uint32_t kMaxEntries = 4096;
constexpr std::uint32_t kMaxString = 1 << 16;
// Keeps a row's byte count well within int: 8192 * 4 = 32768.
constexpr std::int32_t kMaxSide = 8192;

// Reads the file's fields in order; any read past the end makes it fail for good.
class Cursor {
public:
    Cursor(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
    bool ok() const { return ok_; }
    template <typename T>
    T number() {
        // After a failed read this yields 0, so a caller may read a run of fields and check ok()
        // once at the end.
        T value{};
        if (take(sizeof value)) {
            // take() has already moved at_ past the value, hence the step back. Fields follow each
            // other unpadded, so copying avoids a misaligned read.
            std::memcpy(&value, data_ + at_ - sizeof value, sizeof value);
        }
        return value;
    }
    std::string text() {
        const auto length = number<std::uint32_t>();
        if (length > kMaxString || !take(length)) {
            ok_ = false;
            return {};
        }
        return std::string(reinterpret_cast<const char*>(data_ + at_ - length), length);
    }

private:
    bool take(std::size_t n) {
        // at_ never exceeds size_, so the subtraction cannot wrap, whereas at_ + n could for a
        // huge n.
        if (!ok_ || n > size_ - at_) {
            ok_ = false;
            return false;
        }
        at_ += n;
        return true;
    }
    const unsigned char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

template <typename T>
void put(QByteArray& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putText(QByteArray& out, const std::string& text) {
    put(out, static_cast<std::uint32_t>(text.size()));
    out.append(text.data(), static_cast<qsizetype>(text.size()));
}

std::string joined(const std::string& textKey, const std::string& spriteKey) {
    return textKey + '\n' + spriteKey;
}

}  // namespace

struct TextSpritePack::Mapping {
    Mapping(void* data, std::size_t size) : data(data), size(size) {}
    ~Mapping() { ::munmap(data, size); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    void* data;
    std::size_t size;
};

bool TextSpritePack::open(const std::string& file, const std::string& stamp) {
    // Emptied first, so a failed open leaves the pack without entries. Pictures copied out earlier
    // still hold the old mapping.
    mapping_.reset();
    byText_.clear();
    bySprite_.clear();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    void* mapped = MAP_FAILED;
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        mapped = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ,
                        MAP_PRIVATE | MAP_POPULATE, fd, 0);
    }
    ::close(fd);
    // The mapping stays valid after its descriptor is closed. An empty file was never mapped and
    // ends here too.
    if (mapped == MAP_FAILED) {
        return false;
    }
    auto mapping = std::make_shared<Mapping>(mapped, static_cast<std::size_t>(info.st_size));
    const auto* bytes = static_cast<const unsigned char*>(mapping->data);
    Cursor in(bytes, mapping->size);

    char magic[sizeof kMagic] = {};
    for (char& c : magic) {
        c = in.number<char>();
    }
    if (!in.ok() || std::memcmp(magic, kMagic, sizeof kMagic) != 0 || in.text() != stamp) {
        return false;
    }
    const auto count = in.number<std::uint32_t>();
    if (!in.ok() || count > kMaxEntries) {
        return false;
    }
    // Filled apart from the members, so an entry rejected halfway leaves nothing of the file
    // behind.
    std::unordered_map<std::string, Metrics> byText;
    std::unordered_map<std::string, Sprite> bySprite;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string textKey = in.text();
        std::string spriteKey = in.text();
        Metrics m;
        m.height = in.number<double>();
        const auto x = in.number<double>(), y = in.number<double>();
        const auto w = in.number<double>(), h = in.number<double>();
        m.ink = QRectF(x, y, w, h);
        Sprite s;
        s.offset.setX(in.number<std::int32_t>());
        s.offset.setY(in.number<std::int32_t>());
        s.background = in.number<std::uint32_t>();
        const auto width = in.number<std::int32_t>(), height = in.number<std::int32_t>();
        const auto pixels = in.number<std::uint64_t>();
        const bool none = width == 0 && height == 0 && pixels == 0;  // a text never drawn here
        // One NaN or infinity makes the whole sum non-finite, so a single test covers five
        // numbers. A size with only one side zero is rejected, being neither a picture nor the
        // mark for none.
        if (!in.ok() || !std::isfinite(m.height + x + y + w + h) ||
            (!none && (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide))) {
            return false;
        }
        const std::uint64_t length = static_cast<std::uint64_t>(width) * height * 4;
        // The offset is compared first so that the subtraction cannot wrap. In a file of 1000
        // bytes with pixels at 960, a 4 by 2 picture (32 bytes) fits in the 40 left and a 4 by 3
        // one (48 bytes) does not.
        if (pixels % 16 != 0 || pixels > mapping->size || length > mapping->size - pixels) {
            return false;
        }
        if (!none) {
            // The image keeps the mapping alive for as long as any copy of it is drawn from.
            s.image = QImage(
                bytes + pixels, width, height, width * 4, QImage::Format_ARGB32_Premultiplied,
                [](void* held) { delete static_cast<std::shared_ptr<Mapping>*>(held); },
                new std::shared_ptr<Mapping>(mapping));
        }
        // One text may come with several sprite keys; the metrics of its first entry are kept.
        byText.emplace(textKey, m);
        bySprite.emplace(joined(textKey, spriteKey), std::move(s));
    }
    mapping_ = std::move(mapping);
    byText_ = std::move(byText);
    bySprite_ = std::move(bySprite);
    return true;
}

std::optional<TextSpritePack::Metrics> TextSpritePack::metrics(const std::string& textKey) const {
    auto it = byText_.find(textKey);
    if (it == byText_.end()) {
        return std::nullopt;
    }
    return it->second;
}

// The pointer goes into the map and is good until the next open(). A text stored without a picture
// gives a sprite with a null image, not a null pointer.
const TextSpritePack::Sprite* TextSpritePack::sprite(const std::string& textKey,
                                                     const std::string& spriteKey) const {
    auto it = bySprite_.find(joined(textKey, spriteKey));
    return it == bySprite_.end() ? nullptr : &it->second;
}

bool TextSpritePack::write(const std::string& file, const std::string& stamp,
                           const std::vector<Entry>& entries) {
    if (entries.size() > kMaxEntries) {
        return false;
    }
    QByteArray index;
    index.append(kMagic, sizeof kMagic);
    putText(index, stamp);
    put(index, static_cast<std::uint32_t>(entries.size()));
    // The index first, then the pixels; the index's size is known before any offset is written.
    std::size_t indexSize = static_cast<std::size_t>(index.size());
    for (const Entry& e : entries) {
        // Must equal the bytes put below for an entry: two lengths with their texts, five doubles,
        // five 32-bit numbers and the 64-bit pixel offset. Keys of 10 and 6 bytes give 92.
        indexSize += 4 + e.textKey.size() + 4 + e.spriteKey.size() + 5 * 8 + 5 * 4 + 8;
    }
    // Rounded up to 16: an index of 100 bytes puts the first pixels at 112, and the gap is filled
    // with zeros at the end.
    std::uint64_t next = (indexSize + 15) / 16 * 16;
    QByteArray pixels;
    for (const Entry& e : entries) {
        const QImage image = e.sprite.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (image.width() > kMaxSide || image.height() > kMaxSide) {
            return false;
        }
        // Each picture starts on 16 bytes; the file ends with the last one's last pixel.
        while (!image.isNull() && next % 16 != 0) {
            pixels.append('\0');
            ++next;
        }
        putText(index, e.textKey);
        putText(index, e.spriteKey);
        put(index, e.metrics.height);
        put(index, e.metrics.ink.x());
        put(index, e.metrics.ink.y());
        put(index, e.metrics.ink.width());
        put(index, e.metrics.ink.height());
        put(index, static_cast<std::int32_t>(e.sprite.offset.x()));
        put(index, static_cast<std::int32_t>(e.sprite.offset.y()));
        put(index, static_cast<std::uint32_t>(e.sprite.background));
        put(index, static_cast<std::int32_t>(image.width()));
        put(index, static_cast<std::int32_t>(image.height()));
        put(index, image.isNull() ? std::uint64_t{0} : next);
        const qsizetype row = static_cast<qsizetype>(image.width()) * 4;
        for (int y = 0; y < image.height(); ++y) {
            pixels.append(reinterpret_cast<const char*>(image.constScanLine(y)), row);
        }
        next += static_cast<std::uint64_t>(row) * image.height();
    }
    index.append(QByteArray(static_cast<qsizetype>((indexSize + 15) / 16 * 16 - indexSize), '\0'));
    QDir().mkpath(QFileInfo(QString::fromStdString(file)).path());
    QSaveFile out(QString::fromStdString(file));
    out.setDirectWriteFallback(false);
    // The old file is replaced only at commit(); after an earlier failure it stays as it was.
    return out.open(QIODevice::WriteOnly) && out.write(index) == index.size() &&
           out.write(pixels) == pixels.size() && out.commit();
}

}  // namespace desktop
