/*
 * Turns a tree of toolkit nodes into pixels in two passes. collectNode walks the tree parent
 * first, multiplies transforms and opacities on the way down, narrows the clip, and lets describe
 * decide whether a node draws and what marks its current look. The resulting display list is in
 * device pixels and in paint order, and paintItems replays the part of it that touches an area.
 * Collecting has to come first, since it lays out the text, finds the picture files and picks the
 * spinner's step that painting then uses. The passes share the image and text caches and the
 * decode mode, which renderToImage switches for the length of one paint.
 */
#include "desktop/window/NodePainter.h"

#include <QPainterPath>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "device/PackageFiles.h"
#include "device/PrivateStorage.h"
#include "toolkit/BusyIndicator.h"
#include "toolkit/Label.h"
#include "toolkit/Node.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"
#include "toolkit/Scheduler.h"
#include "toolkit/Slider.h"
#include "toolkit/VideoSurface.h"

namespace desktop {

namespace {

// Saves and restores the painter's state around one node.
class PainterState {
public:
    explicit PainterState(QPainter& p) : p_(p) { p_.save(); }
    ~PainterState() { p_.restore(); }
    // A copy would restore the painter a second time for a single save.
    PainterState(const PainterState&) = delete;
    PainterState& operator=(const PainterState&) = delete;

private:
    QPainter& p_;
};

// In the node's own coordinates, so the corner is at 0,0: the node's position comes in through the
// transform built in collectNode.
QRectF bounds(const tk::Node& n) {
    return QRectF(0, 0, n.width(), n.height());
}

// The rectangle of an iw x ih picture fitted into `box` (whole picture, or covering it).
QRectF fitted(const QRectF& box, double iw, double ih, bool cover) {
    // A 100 x 100 picture in a 200 x 100 box gets scale 1 when shown whole, centred at x = 50, and
    // scale 2 when covering, 200 x 200 at y = -50. Neither iw nor ih may be zero; describe() turns
    // such pictures and frames away.
    double s = cover ? std::max(box.width() / iw, box.height() / ih)
                     : std::min(box.width() / iw, box.height() / ih);
    double w = iw * s, h = ih * s;
    return QRectF(box.x() + (box.width() - w) / 2, box.y() + (box.height() - h) / 2, w, h);
}

// The device pixels whose centres lie in `r`.
QRect devicePixels(const QRectF& r) {
    // The edges are rounded, not the size, so that two boxes sharing an edge also share the pixel
    // boundary: 0.4 to 10.6 becomes 0 to 11.
    const int left = static_cast<int>(std::lround(r.left()));
    const int top = static_cast<int>(std::lround(r.top()));
    return QRect(left, top, static_cast<int>(std::lround(r.right())) - left,
                 static_cast<int>(std::lround(r.bottom())) - top);
}

// Where the first line of a label's text starts, for its vertical alignment.
double textTop(const tk::Label& l, const TextLayoutCache::Text& text) {
    switch (l.verticalAlign()) {
        case tk::VerticalAlign::Middle:
            // Negative when the text is taller than the label: 30 high in a label of 20 starts at
            // -5 and runs over equally above and below.
            return (l.height() - text.height) / 2;
        case tk::VerticalAlign::Bottom:
            return l.height() - text.height;
        case tk::VerticalAlign::Top:
            break;
    }
    return 0;
}

// paintVideo wraps the pixel buffer without checking it again, so a frame passes only if it holds
// four bytes for each pixel. The cast comes first so that the product is computed in std::size_t.
bool hasPicture(const tk::VideoSurface& v) {
    const auto& frame = v.frame();
    return frame && frame->width > 0 && frame->height > 0 &&
           frame->rgba.size() >= static_cast<std::size_t>(frame->width) * frame->height * 4;
}

// The result depends on the order of the calls, so the same numbers swapped between two fields
// still give another input to the hash.
std::uint64_t mix(std::uint64_t seed, std::uint64_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Together with the step below, one turn of the spinner takes 12 * 80 = 960 ms.
constexpr int kSpokes = 12;
constexpr double kSpokeStepMs = 80;

}  // namespace

// The pointers are kept, not owned: what they point to must live as long as the painter is used.
NodePainter::NodePainter(const device::PackageFiles* package, const device::PrivateStorage* storage,
                         const tk::Scheduler* clock)
    : package_(package), storage_(storage), clock_(clock) {}

// Red is in bits 16 to 23, green in 8 to 15, blue in 0 to 7, and higher bits are ignored: 0xFF8000
// gives 255, 128, 0. An alpha outside 0 to 1 is clamped.
QColor NodePainter::color(std::uint32_t rgb, double alpha) {
    QColor c(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
             static_cast<int>(rgb & 0xFF));
    c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

std::string NodePainter::resolve(const std::string& source) const {
    if (source.empty()) {
        return {};
    }
    std::optional<std::string> local;
    // rfind with position 0 can match only at the start, which makes this a prefix test that does
    // not search the rest of the string.
    if (source.rfind(device::PrivateStorage::kScheme, 0) == 0) {
        if (storage_ != nullptr) {
            local = storage_->localFileOf(source);
        }
    } else if (package_ != nullptr) {
        local = package_->localPath(source);
    }
    return local.value_or(std::string());
}

void NodePainter::decodeInBackground(std::function<void()> onDecoded) {
    images_.onDecoded = std::move(onDecoded);
    decode_ = ImageCache::Decode::InBackground;
}

QImage NodePainter::renderToImage(const tk::Node& root, double scale) {
    // At least one pixel each way, so that an empty root still gives an image that can be painted
    // on.
    int w = std::max(1, static_cast<int>(std::lround(root.width() * scale)));
    int h = std::max(1, static_cast<int>(std::lround(root.height() * scale)));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color(background_));
    // The root is drawn at the origin whatever its own position.
    QTransform toDevice =
        QTransform::fromTranslate(-root.x(), -root.y()) * QTransform::fromScale(scale, scale);
    // collectNode moves by the root's position before applying toDevice, whose first step takes
    // that move back. This pass also overwrites animating_ and lastItemCount_, like that of a
    // window's frame.
    DisplayList list = collect(root, toDevice, image.rect());
    // An image made once has no next frame in which a late picture could appear, so this paint
    // decodes on the spot. The mode in use before is put back below.
    const ImageCache::Decode decode = std::exchange(decode_, ImageCache::Decode::Here);
    QPainter painter(&image);
    paintItems(painter, list, image.rect());
    painter.end();
    decode_ = decode;
    return image;
}

DisplayList NodePainter::collect(const tk::Node& root, const QTransform& toDevice,
                                 const QRect& area) {
    // Cleared here and set again by describe() when a spinner is within the shown area.
    animating_ = false;
    texts_.beginPass();
    DisplayList list;
    // The previous pass's count is a good guess for this one and spares the vector growing step by
    // step.
    list.items().reserve(lastItemCount_);
    collectNode(root, toDevice, area, 1, false, list);
    lastItemCount_ = list.items().size();
    return list;
}

void NodePainter::collectNode(const tk::Node& node, const QTransform& parent, const QRect& clip,
                              double opacity, bool faded, DisplayList& out) {
    // Opacity is multiplied down the tree, so nothing below a fully transparent node could show
    // either: the whole branch is left out.
    if (!node.visible() || node.alpha() <= 0) {
        return;
    }
    // In Qt the left factor applies first: a point is moved by the node's position, then taken
    // through the parent's transform to the device.
    const QTransform transform = QTransform::fromTranslate(node.x(), node.y()) * parent;
    opacity *= node.alpha();
    // A control that takes no touch says so: it and what it holds are faded, once.
    if (!faded && !node.enabled()) {
        // With alpha 0.5 in a parent of alpha 0.5, a disabled node ends at 0.5 * 0.5 * 0.4 = 0.1.
        // A disabled node inside another is not multiplied by 0.4 again, because the flag goes
        // down with the recursion.
        opacity *= kDisabledOpacity;
        faded = true;
    }
    // A box without width or height intersects nothing, so such a node makes no item of its own,
    // yet its children are still visited below.
    const QRectF box = transform.mapRect(bounds(node));
    // Nodes entirely outside the shown area cost nothing: a closed side menu or a list's hidden
    // rows would otherwise decode their pictures and shape their text.
    if (box.intersects(QRectF(clip))) {
        DisplayList::Item item;
        QRectF local = bounds(node);
        if (describe(node, item, local)) {
            // A plain pointer into the tree, read again by paintItem: this is why a list must not
            // be painted after the tree has changed.
            item.node = &node;
            item.version = node.paintVersion();
            item.transform = transform;
            item.opacity = opacity;
            item.clip = clip;
            // Antialiased edges reach into the pixels around.
            item.bounds = transform.mapRect(local).toAlignedRect().adjusted(-1, -1, 1, 1) & clip;
            if (!item.bounds.isEmpty()) {
                out.items().push_back(std::move(item));
            }
        }
    }

    if (node.children().empty()) {
        return;
    }
    // Children are visited even when the node's own box is out of sight, since they may lie
    // outside it. Only a node that clips can end the branch here, when no pixel of its box is
    // left.
    QRect inner = clip;
    if (node.clipChildren() || node.kind() == tk::NodeKind::List ||
        node.kind() == tk::NodeKind::Scroller) {
        inner &= devicePixels(box);
        if (inner.isEmpty()) {
            return;
        }
    }
    // Children come after their parent and in their own order, so later ones are painted on top.
    for (const auto& child : node.children()) {
        collectNode(*child, transform, inner, opacity, faded, out);
    }
}

bool NodePainter::describe(const tk::Node& node, DisplayList::Item& item, QRectF& local) {
    switch (node.kind()) {
        case tk::NodeKind::Rect:
            return dynamic_cast<const tk::Rect*>(&node) != nullptr && !local.isEmpty();
        case tk::NodeKind::Label: {
            auto* l = dynamic_cast<const tk::Label*>(&node);
            if (l == nullptr || l->text().empty()) {
                return false;
            }
            // The item keeps the layout, so painting uses the very text that its bounds were
            // measured from.
            item.text = texts_.layout(*l);
            // Text may run past the node's box: its bounds are the glyphs'.
            local = item.text->ink.translated(0, textTop(*l, *item.text));
            return true;
        }
        case tk::NodeKind::Picture: {
            auto* pic = dynamic_cast<const tk::Picture*>(&node);
            if (pic == nullptr || pic->source().empty() || local.isEmpty()) {
                return false;
            }
            const PictureFile picture = lookUp(pic->source());
            const ImageCache::Info& info = picture.info;
            if (!info.natural.isValid() || info.natural.isEmpty()) {
                // insert() reports true the first time a source is seen, so a missing picture is
                // logged once and not on each frame.
                if (warned_.insert(pic->source()).second) {
                    std::fprintf(stderr, "corvan-english: picture %s: %s\n",
                                 info.tooLarge ? "too large" : "not found", pic->source().c_str());
                }
                return false;
            }
            item.file = picture.file;
            item.natural = info.natural;
            // A file replaced under the same name shows at once, and so does a picture decoded
            // in the background.
            item.content = mix(info.stamp, images_.arrivals(picture.file));
            return true;
        }
        case tk::NodeKind::Slider: {
            auto* s = dynamic_cast<const tk::Slider*>(&node);
            if (s == nullptr || local.isEmpty()) {
                return false;
            }
            // Its colours are plain fields, and a new range moves the knob without a repaint.
            std::uint64_t h = mix(0, std::bit_cast<std::uint64_t>(s->value()));
            // The raw bits of the numbers are mixed in, without rounding, so even the smallest
            // move of the value or the range counts as a change.
            h = mix(h, std::bit_cast<std::uint64_t>(s->minimum()));
            h = mix(h, std::bit_cast<std::uint64_t>(s->maximum()));
            h = mix(h, s->trackColor);
            h = mix(h, s->fillColor);
            item.content = mix(h, s->thumbColor);
            return true;
        }
        case tk::NodeKind::Busy: {
            auto* b = dynamic_cast<const tk::BusyIndicator*>(&node);
            if (b == nullptr || std::min(b->width(), b->height()) <= 0) {
                return false;
            }
            // A spinner scrolled out of the shown area does not get here and so does not keep the
            // window drawing frames.
            animating_ = true;
            // The spinner changes only when the next spoke takes the lead.
            const double now = clock_ != nullptr ? clock_->now() : 0;
            // At 500 ms, 500 / 80 = 6.25 gives spoke 6; at 1000 ms, 12.5 wraps to 0.5 and gives
            // spoke 0.
            const auto head = static_cast<std::uint64_t>(std::fmod(now / kSpokeStepMs, kSpokes));
            // The head, 0 to 11, fits in the low byte, where paintItem reads it back; the colour
            // sits above it. Colour 0x3366FF with head 5 gives 0x3366FF05.
            item.content = (static_cast<std::uint64_t>(b->color) << 8) | head;
            return true;
        }
        case tk::NodeKind::Video: {
            auto* v = dynamic_cast<const tk::VideoSurface*>(&node);
            if (v == nullptr || !hasPicture(*v)) {
                return false;
            }
            // The frame's address stands for its content: a new frame object counts as a change,
            // pixels rewritten in the same one do not alter this value.
            item.content = reinterpret_cast<std::uintptr_t>(v->frame().get());
            return true;
        }
        case tk::NodeKind::Group:
        case tk::NodeKind::List:
        case tk::NodeKind::Scroller:
            return false;
    }
    return false;
}

NodePainter::PictureFile NodePainter::lookUp(const std::string& source) {
    const bool stored = source.rfind(device::PrivateStorage::kScheme, 0) == 0;
    if (!stored) {
        auto it = packagePictures_.find(source);
        if (it != packagePictures_.end()) {
            return it->second;
        }
    }
    PictureFile picture;
    picture.file = resolve(source);
    if (!picture.file.empty()) {
        picture.info = images_.info(picture.file);
    }
    // Failures are kept too: a package picture that was not found is not looked for again by this
    // painter.
    if (!stored) {
        packagePictures_.emplace(source, picture);
    }
    return picture;
}

void NodePainter::paintItems(QPainter& p, const DisplayList& list, const QRect& area) {
    PainterState state(p);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    for (const DisplayList::Item& item : list.items()) {
        if (!item.bounds.intersects(area)) {
            continue;
        }
        // The item's clip is in device pixels, while setClipRect reads its rectangle through the
        // current transform. The transform is therefore reset first and the item's own set only
        // after the clip, which replaces that of the item before.
        p.resetTransform();
        p.setClipRect(item.clip & area);
        p.setTransform(item.transform);
        p.setOpacity(item.opacity);
        paintItem(p, item);
    }
}

// Items are only made for nodes of the class their kind names (see describe()).
void NodePainter::paintItem(QPainter& p, const DisplayList::Item& item) {
    const tk::Node& node = *item.node;
    switch (node.kind()) {
        case tk::NodeKind::Rect:
            paintRect(p, static_cast<const tk::Rect&>(node));
            break;
        case tk::NodeKind::Label:
            paintLabel(p, static_cast<const tk::Label&>(node), *item.text);
            break;
        case tk::NodeKind::Picture:
            paintPicture(p, static_cast<const tk::Picture&>(node), item.file, item.natural);
            break;
        case tk::NodeKind::Slider:
            paintSlider(p, static_cast<const tk::Slider&>(node));
            break;
        case tk::NodeKind::Busy:
            paintBusy(p, static_cast<const tk::BusyIndicator&>(node),
                      static_cast<int>(item.content & 0xFF));
            break;
        case tk::NodeKind::Video:
            paintVideo(p, static_cast<const tk::VideoSurface&>(node));
            break;
        case tk::NodeKind::Group:
        case tk::NodeKind::List:
        case tk::NodeKind::Scroller:
            break;
    }
}

void NodePainter::paintRect(QPainter& p, const tk::Rect& r) {
    QRectF box = bounds(r);
    if (box.isEmpty()) {
        return;
    }
    // A pen straddles the line it draws, so the shape is inset by half the stroke: a 100 x 40 box
    // with a stroke of 4 gives a 96 x 36 shape whose border ends at the box's edge.
    double stroke = r.strokeWidth();
    // The border lies inside the node's bounds.
    QRectF shape =
        stroke > 0 ? box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2) : box;
    // No more than half the shorter side: a radius of 50 on that 96 x 36 shape becomes 18, which
    // gives fully round ends.
    double radius = std::min(r.cornerRadius(), std::min(shape.width(), shape.height()) / 2);
    p.setPen(stroke > 0 ? QPen(color(r.strokeColor()), stroke) : QPen(Qt::NoPen));
    p.setBrush(r.fillAlpha() > 0 ? QBrush(color(r.fillColor(), r.fillAlpha()))
                                 : QBrush(Qt::NoBrush));
    if (radius > 0) {
        p.drawRoundedRect(shape, radius, radius);
    } else {
        p.drawRect(shape);
    }
}

void NodePainter::paintLabel(QPainter& p, const tk::Label& l, const TextLayoutCache::Text& text) {
    // The same offset as in describe(), so the glyphs land inside the bounds recorded for the
    // item.
    const QPointF origin(0, textTop(l, text));
    p.setPen(color(l.color()));
    for (const auto& layout : text.paragraphs) {
        layout->draw(&p, origin);
    }
}

void NodePainter::drawScaled(QPainter& p, const std::string& path, const QRectF& target) {
    const QTransform t = p.worldTransform();
    // A rotated, sheared or mirrored picture cannot be copied pixel for pixel, so the painter
    // transforms the full image itself.
    if (t.type() > QTransform::TxScale || t.m11() <= 0 || t.m22() <= 0) {
        p.drawImage(target, images_.image(path, decode_));
        return;
    }
    // On a high-density display the device has more pixels than the painter's coordinates: the
    // picture is scaled to those, or it would be blown up and blurred after this.
    const qreal ratio = p.device() != nullptr ? p.device()->devicePixelRatioF() : 1;
    // The world transform leaves out the device's pixel ratio. A 100 x 50 target under a scale of
    // 1.5 is 150 x 75 here, and at ratio 2 it takes 300 x 150 real pixels.
    const QRectF device = t.mapRect(target);
    const QRectF pixels(device.x() * ratio, device.y() * ratio, device.width() * ratio,
                        device.height() * ratio);
    const QSize size(static_cast<int>(std::lround(pixels.width())),
                     static_cast<int>(std::lround(pixels.height())));
    const QImage& image = images_.scaled(path, size, decode_);
    if (image.isNull()) {
        return;
    }
    if (image.size() != size) {
        p.drawImage(target, image);  // another size, while this one is made
        return;
    }
    // Already at the device's size: copied at whole pixels rather than resampled again.
    p.resetTransform();
    // The device still multiplies coordinates by its ratio after the reset; this cancels it, so
    // that one unit is one real pixel.
    if (ratio != 1) {
        p.scale(1 / ratio, 1 / ratio);
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QPoint(static_cast<int>(std::lround(pixels.x())),
                       static_cast<int>(std::lround(pixels.y()))),
                image);
    // paintItems sets the hints once for the whole list, so the items that follow rely on this
    // being on again.
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setWorldTransform(t);
}

void NodePainter::paintPicture(QPainter& p, const tk::Picture& pic, const std::string& path,
                               QSize natural) {
    const QRectF box = bounds(pic);
    const double iw = natural.width(), ih = natural.height();
    switch (pic.scaleMode()) {
        case tk::ScaleMode::Stretch:
            drawScaled(p, path, box);
            break;
        case tk::ScaleMode::Letterbox:
            drawScaled(p, path, fitted(box, iw, ih, false));
            break;
        case tk::ScaleMode::Zoom: {
            PainterState state(p);
            // The covering picture is larger than the box in one direction unless the proportions
            // match. Intersecting keeps the item's clip from paintItems in force, where a plain
            // setClipRect would replace it.
            p.setClipRect(box, Qt::IntersectClip);
            drawScaled(p, path, fitted(box, iw, ih, true));
            break;
        }
        case tk::ScaleMode::None: {
            PainterState state(p);
            p.setClipRect(box, Qt::IntersectClip);
            // One picture pixel to one node unit from the top left corner: a 300 x 200 picture in
            // a 100 x 100 node shows its upper left part.
            drawScaled(p, path, QRectF(0, 0, iw, ih));
            break;
        }
    }
}

void NodePainter::paintSlider(QPainter& p, const tk::Slider& s) {
    const double w = s.width(), h = s.height();
    if (w <= 0 || h <= 0) {
        return;
    }
    const double thumb = std::min(s.thumbSize(), w);
    const double range = s.maximum() - s.minimum();
    // An empty or reversed range puts the thumb at the left end instead of dividing by zero.
    const double rate = range > 0 ? (s.value() - s.minimum()) / range : 0;
    // The thumb travels the width less its own. With w = 200, a thumb of 20 and a rate of 0.5 it
    // starts at 90; the track starts at 10 and its filled part, 90 long, ends at 100, under the
    // thumb's centre.
    const double thumbX = rate * (w - thumb);
    const double trackH = std::max(4.0, h / 4);
    const QRectF track(thumb / 2, (h - trackH) / 2, std::max(0.0, w - thumb), trackH);
    p.setPen(Qt::NoPen);
    p.setBrush(color(s.trackColor));
    p.drawRoundedRect(track, trackH / 2, trackH / 2);
    p.setBrush(color(s.fillColor));
    p.drawRoundedRect(QRectF(track.x(), track.y(), thumbX, trackH), trackH / 2, trackH / 2);
    p.setPen(QPen(color(0x000000, 0.15), 1));
    p.setBrush(color(s.thumbColor));
    // Inset by half a unit so that the one unit wide outline stays inside the slider's height.
    p.drawEllipse(QRectF(thumbX + 0.5, 0.5, thumb - 1, h - 1));
}

void NodePainter::paintBusy(QPainter& p, const tk::BusyIndicator& b, int head) {
    const double size = std::min(b.width(), b.height());
    PainterState state(p);
    // Moving the origin to the middle makes the rotations below turn about the centre.
    p.translate(b.width() / 2, b.height() / 2);
    const double spokeW = std::max(2.0, size / 10);
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the head is solid; the ones behind it fade.
        int behind = (head - i + kSpokes) % kSpokes;
        // From 1 at the head down to 0.25 for the spoke 11 steps behind. With head 2, spoke 11 is
        // (2 - 11 + 12) % 12 = 3 behind; adding kSpokes keeps the remainder from going negative.
        double alpha = 1.0 - 0.75 * behind / (kSpokes - 1);
        // Undoes the rotation after each spoke, or the angles would add up.
        PainterState spoke(p);
        p.rotate(360.0 * i / kSpokes);
        p.setPen(QPen(color(b.color, alpha), spokeW, Qt::SolidLine, Qt::RoundCap));
        // At size 40 the spoke runs from 10 to 18 from the centre, and the round cap of its 4 wide
        // pen adds 2, just reaching the edge at 20.
        p.drawLine(QPointF(0, -size * 0.25), QPointF(0, -size * 0.45));
    }
}

void NodePainter::paintVideo(QPainter& p, const tk::VideoSurface& v) {
    // Dereferenced without a check: describe() makes no video item unless hasPicture() accepted
    // the frame.
    const auto& frame = v.frame();
    // Wraps the frame's pixels without a copy; the frame outlives this paint.
    QImage image(frame->rgba.data(), frame->width, frame->height, frame->width * 4,
                 QImage::Format_RGBA8888);
    // Shown whole and centred; the strips left beside it are not painted, so what lies beneath
    // stays visible there.
    p.drawImage(fitted(bounds(v), frame->width, frame->height, false), image);
}

}  // namespace desktop
