#pragma once

#include <QRect>
#include <QRegion>
#include <QSize>
#include <QTransform>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desktop/window/TextLayoutCache.h"

namespace tk {
class Node;
}

namespace desktop {

// What one frame shows: the visible nodes that draw, in paint order, each with where it lands on
// the device and a summary of how it looks. Comparing two frames' lists gives the pixels that
// must be painted again.
class DisplayList {
public:
    struct Item {
        // Identity only: an older frame's nodes may be gone, so it is never followed there.
        const tk::Node* node = nullptr;
        std::uint64_t version = 0;
        // What the node's version does not cover: a spinner's phase, the file behind a picture,
        // fields set without asking for a paint.
        std::uint64_t content = 0;
        QTransform transform;  // node coordinates to device pixels
        double opacity = 1;
        QRect clip;    // the device pixels the node may draw in
        QRect bounds;  // the device pixels it may touch, within `clip`
        std::shared_ptr<const TextLayoutCache::Text> text;  // labels
        std::string file;                                   // pictures: the local file
        QSize natural;                                      // pictures: its own size

        // Same pixels, wherever both are drawn in the same order.
        bool looksLike(const Item& other) const;
    };

    std::vector<Item>& items() { return items_; }
    const std::vector<Item>& items() const { return items_; }

    // The device pixels that may differ between a frame showing `before` and one showing `after`:
    // the old and new bounds of every item that changed, appeared, went, or moved in the paint
    // order relative to the others.
    static QRegion changes(const DisplayList& before, const DisplayList& after);

private:
    std::vector<Item> items_;
};

}  // namespace desktop
