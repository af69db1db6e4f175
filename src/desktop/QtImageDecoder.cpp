/*
 * Tries a full decode and throws the picture away; a buffer too long for Qt's int length counts as
 * undecodable.
 */
#include "desktop/QtImageDecoder.h"

#include <QImage>
#include <limits>

namespace desktop {

bool QtImageDecoder::decodes(const std::vector<std::uint8_t>& bytes) const {
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return false;
    }
    QImage image;
    return image.loadFromData(bytes.data(), static_cast<int>(bytes.size())) && !image.isNull();
}

}  // namespace desktop
