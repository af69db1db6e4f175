#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "desktop/ImageCache.h"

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

// Paints a tree of toolkit nodes with QPainter, in the root's coordinates (the caller sets the
// scale). Pictures are found through the package files and the private storage.
class NodePainter {
public:
    // Any of the arguments may be null: pictures then do not resolve, spinners stand still.
    // The first painter made checks that the CJK font is installed (a line on stderr if not);
    // make it after the QGuiApplication.
    NodePainter(const device::PackageFiles* package, const device::PrivateStorage* storage,
                const tk::Scheduler* clock);

    // Paints `root` and its visible descendants; the painter's transform maps root coordinates.
    void paint(QPainter& painter, const tk::Node& root);
    // The tree drawn into an image of the root's size times `scale`, on the background colour.
    // For screenshots: independent of any window or screen.
    QImage renderToImage(const tk::Node& root, double scale = 1);

    std::uint32_t background() const { return background_; }
    void setBackground(std::uint32_t rgb) { background_ = rgb; }
    // True when the last paint showed something that moves by itself (a spinner): paint again
    // on the next frame even if nothing changed.
    bool animating() const { return animating_; }
    // The local file of a picture source ("Picture/a.png" or "app-storage:/..."), or "".
    std::string resolve(const std::string& source) const;
    ImageCache& images() { return images_; }

    static QColor color(std::uint32_t rgb, double alpha = 1);

private:
    void paintNode(QPainter& p, const tk::Node& node);
    void paintRect(QPainter& p, const tk::Rect& r);
    void paintLabel(QPainter& p, const tk::Label& l);
    void paintPicture(QPainter& p, const tk::Picture& pic);
    void paintSlider(QPainter& p, const tk::Slider& s);
    void paintBusy(QPainter& p, const tk::BusyIndicator& b);
    void paintVideo(QPainter& p, const tk::VideoSurface& v);
    // Draws `path` scaled to `target` (root coordinates), smoothly, at the device's resolution.
    void drawScaled(QPainter& p, const std::string& path, const QRectF& target);

    const device::PackageFiles* package_;
    const device::PrivateStorage* storage_;
    const tk::Scheduler* clock_;
    ImageCache images_;
    std::unordered_set<std::string> warned_;
    std::uint32_t background_ = 0xFFFFFF;
    bool animating_ = false;
};

}  // namespace desktop
