#pragma once

#include <QImage>
#include <QPoint>
#include <QRectF>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace desktop {

// The texts of a start's first frame, kept in one file for the next start: each label's metrics
// and its pixels at the scale and in the colour it was shown. A start that finds its first
// screen's texts here draws them without opening the font, which is most of the cost of a first
// frame (a CJK face takes over a millisecond to open). Valid only for the fonts and platform
// named by the stamp it was written with; a file that does not match or does not read is
// ignored as a whole. The file is mapped, so its pictures cost no copy.
class TextSpritePack {
public:
    struct Metrics {
        double height = 0;  // of all the lines
        QRectF ink;         // where glyphs may land, with the first line at the top
    };
    // A text drawn over one opaque colour: drawn where the device shows that colour, it gives
    // the same pixels as drawing the text there.
    struct Sprite {
        QImage image;         // premultiplied ARGB, device pixels; null for a text drawn anew
                              // there each time (it could not be kept)
        QPoint offset;        // of the image's top left from the text's origin, in device pixels
        QRgb background = 0;  // what the text was drawn over
    };
    struct Entry {
        std::string textKey;    // what the text's layout depends on
        std::string spriteKey;  // what its pixels depend on besides: scale and colour
        Metrics metrics;
        Sprite sprite;
    };

    // Reads `file`; false (and empty) when it is missing, damaged or written for another stamp.
    bool open(const std::string& file, const std::string& stamp);
    std::optional<Metrics> metrics(const std::string& textKey) const;
    const Sprite* sprite(const std::string& textKey, const std::string& spriteKey) const;
    bool empty() const { return bySprite_.empty(); }

    // Replaces `file` with these entries, whole or not at all.
    static bool write(const std::string& file, const std::string& stamp,
                      const std::vector<Entry>& entries);

private:
    struct Mapping;
    std::shared_ptr<Mapping> mapping_;
    std::unordered_map<std::string, Metrics> byText_;
    std::unordered_map<std::string, Sprite> bySprite_;  // text key + '\n' + sprite key
};

}  // namespace desktop
