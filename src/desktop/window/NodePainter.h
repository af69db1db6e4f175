#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <QTransform>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "desktop/window/DisplayList.h"
#include "desktop/window/ImageCache.h"
#include "desktop/window/TextLayoutCache.h"

namespace device {
class PackageFiles;
class PrivateStorage;
}  // namespace device

namespace tk {
class Node;
class Rect;
class Label;
class Picture;
class Slider;
class BusyIndicator;
class VideoSurface;
class Scheduler;
}  // namespace tk

namespace desktop {

// Paints a tree of toolkit nodes with QPainter. A frame is first collected into a display list
// (what each visible node draws, and where on the device), then painted from it; comparing two
// frames' lists tells a window which pixels it must paint again. Pictures are found through the
// package files and the private storage.
class NodePainter {
public:
    // Any of the arguments may be null: pictures then do not resolve, spinners stand still.
    // The first text laid out checks that the CJK font is installed (a line on stderr if not).
    NodePainter(const device::PackageFiles* package, const device::PrivateStorage* storage,
                const tk::Scheduler* clock);

    // What `root` and its visible descendants draw, in paint order, on a device where `toDevice`
    // maps root coordinates to pixels and only `area` is shown. Valid until the tree changes.
    DisplayList collect(const tk::Node& root, const QTransform& toDevice, const QRect& area);
    // Paints the items of `list` that touch `area` (device pixels), clipped to it, over what the
    // device holds there. The painter's own transform and clip are not used.
    void paintItems(QPainter& painter, const DisplayList& list, const QRect& area);
    // The tree drawn into an image of the root's size times `scale`, on the background colour.
    // For screenshots: independent of any window or screen.
    QImage renderToImage(const tk::Node& root, double scale = 1);

    std::uint32_t background() const { return background_; }
    void setBackground(std::uint32_t rgb) { background_ = rgb; }
    // True when the last collected frame showed something that moves by itself (a spinner):
    // collect again on the next frame even if nothing changed.
    bool animating() const { return animating_; }
    // The local file of a picture source ("Picture/a.png" or "app-storage:/..."), or "".
    std::string resolve(const std::string& source) const;
    ImageCache& images() { return images_; }
    // From now on a picture not decoded yet is decoded on a worker thread instead of holding up
    // the paint, which shows it from the next frame after `onDecoded` was called. Screenshots
    // still wait for their pictures.
    void decodeInBackground(std::function<void()> onDecoded);

    static QColor color(std::uint32_t rgb, double alpha = 1);
    // How opaque a disabled node is drawn.
    static constexpr double kDisabledOpacity = 0.4;

private:
    struct PictureFile {
        std::string file;  // "" when the source does not resolve
        ImageCache::Info info;
    };
    // The file behind a picture's source, and how it is now. The package does not change while
    // the application runs, so its pictures are looked up once; a file in private storage is
    // looked at on each frame, since a download may replace it.
    PictureFile lookUp(const std::string& source);
    // `faded`: inside a disabled node, which fades all it holds.
    void collectNode(const tk::Node& node, const QTransform& parent, const QRect& clip,
                     double opacity, bool faded, DisplayList& out);
    // Fills in what `node` draws; false when it draws nothing.
    bool describe(const tk::Node& node, DisplayList::Item& item, QRectF& local);
    void paintItem(QPainter& p, const DisplayList::Item& item);
    void paintRect(QPainter& p, const tk::Rect& r);
    void paintLabel(QPainter& p, const tk::Label& l, const TextLayoutCache::Text& text);
    void paintPicture(QPainter& p, const tk::Picture& pic, const std::string& file, QSize natural);
    void paintSlider(QPainter& p, const tk::Slider& s);
    void paintBusy(QPainter& p, const tk::BusyIndicator& b, int head);
    void paintVideo(QPainter& p, const tk::VideoSurface& v);
    // Draws `path` scaled to `target` (root coordinates), smoothly, at the device's resolution.
    void drawScaled(QPainter& p, const std::string& path, const QRectF& target);

    const device::PackageFiles* package_;
    const device::PrivateStorage* storage_;
    const tk::Scheduler* clock_;
    ImageCache images_;
    ImageCache::Decode decode_ = ImageCache::Decode::Here;
    TextLayoutCache texts_;
    std::unordered_set<std::string> warned_;
    std::unordered_map<std::string, PictureFile> packagePictures_;
    std::uint32_t background_ = 0xFFFFFF;
    bool animating_ = false;
    std::size_t lastItemCount_ = 0;
};

}  // namespace desktop
