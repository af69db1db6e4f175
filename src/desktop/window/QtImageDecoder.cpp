#include "desktop/window/QtImageDecoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <cstdio>

namespace desktop {

namespace {

QByteArray viewOf(const std::vector<std::uint8_t>& bytes) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<qsizetype>(bytes.size()));
}

// The size the header claims, without decoding; invalid when it tells none.
QSize claimedSize(QByteArray data) {
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

bool refusedForSize(QSize size) {
    if (!size.isValid() ||
        std::int64_t{size.width()} * size.height() <= device::ImageDecoder::kMaxPixels) {
        return false;
    }
    std::fprintf(
        stderr, "corvan-english: picture too large (%dx%d, at most %lld pixels): refused\n",
        size.width(), size.height(), static_cast<long long>(device::ImageDecoder::kMaxPixels));
    return true;
}

}  // namespace

bool QtImageDecoder::decodes(const std::vector<std::uint8_t>& bytes) const {
    const QByteArray data = viewOf(bytes);
    // The header first: a picture beyond the limit is never decoded.
    if (refusedForSize(claimedSize(data))) {
        return false;
    }
    const QImage image = QImage::fromData(data);
    // A format whose header tells no size is held to the limit once decoded.
    return !image.isNull() && !refusedForSize(image.size());
}

bool QtImageDecoder::tooLarge(const std::vector<std::uint8_t>& bytes) const {
    return refusedForSize(claimedSize(viewOf(bytes)));
}

}  // namespace desktop
