/*
 * Draws a node tree depth first. paint() sets the render hints and enters paintNode(), which moves
 * the origin to the node's corner, multiplies in its opacity, calls the method for its kind and
 * then recurses into the children, so those methods draw in local coordinates from (0, 0).
 * Pictures go from resolve() through the cache's header size to a target rectangle, and
 * drawScaled() asks the cache for a copy in device pixels. The cache, the set of reported sources
 * and the animating flag are shared by the whole walk.
 */
#include "desktop/NodePainter.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "desktop/AppFont.h"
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
    PainterState(const PainterState&) = delete;
    PainterState& operator=(const PainterState&) = delete;

private:
    QPainter& p_;
};

QRectF bounds(const tk::Node& n) {
    return QRectF(0, 0, n.width(), n.height());
}

// The rectangle of an iw x ih picture fitted into `box` (whole picture, or covering it).
QRectF fitted(const QRectF& box, double iw, double ih, bool cover) {
    // A 200 x 100 picture in a 100 x 100 box: fitting whole takes the smaller ratio, 0.5, and
    // gives 100 x 50 at y 25; covering takes the larger, 1, and gives 200 x 100 at x -50. The
    // picture's sides must not be zero, which the callers check.
    double s = cover ? std::max(box.width() / iw, box.height() / ih)
                     : std::min(box.width() / iw, box.height() / ih);
    double w = iw * s, h = ih * s;
    return QRectF(box.x() + (box.width() - w) / 2, box.y() + (box.height() - h) / 2, w, h);
}

}  // namespace

NodePainter::NodePainter(const device::PackageFiles* package, const device::PrivateStorage* storage,
                         const tk::Scheduler* clock)
    : package_(package), storage_(storage), clock_(clock) {
    // Once per process: without the font every Chinese text is a row of boxes.
    [[maybe_unused]] static const bool fontInstalled = AppFont::checkInstalled();
}

// Reads the number as 0xRRGGBB, so 0xFF8000 is red 255, green 128, blue 0. Alpha is clamped
// because Qt accepts only 0 to 1.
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
    // rfind() from position 0 is a prefix test. A source with the storage scheme is not looked for
    // in the package, even when the storage is null or the path is refused.
    if (source.rfind(device::PrivateStorage::kScheme, 0) == 0) {
        auto relative = device::PrivateStorage::relativePathOf(source);
        if (relative && storage_ != nullptr) {
            local = storage_->localPath(*relative);
        }
    } else if (package_ != nullptr) {
        local = package_->localPath(source);
    }
    return local.value_or(std::string());
}

void NodePainter::paint(QPainter& painter, const tk::Node& root) {
    // Cleared for each paint and set again by paintBusy(), so the flag describes this pass alone.
    animating_ = false;
    PainterState state(painter);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    paintNode(painter, root);
}

QImage NodePainter::renderToImage(const tk::Node& root, double scale) {
    // Rounded to the nearest pixel, and at least 1, since an image with a zero side is null and
    // cannot be painted on.
    int w = std::max(1, static_cast<int>(std::lround(root.width() * scale)));
    int h = std::max(1, static_cast<int>(std::lround(root.height() * scale)));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color(background_));
    QPainter painter(&image);
    painter.scale(scale, scale);
    // The root is drawn at the origin whatever its own position.
    painter.translate(-root.x(), -root.y());
    paint(painter, root);
    painter.end();
    return image;
}

void NodePainter::paintNode(QPainter& p, const tk::Node& node) {
    // Returning here skips the children too: a hidden or fully transparent node hides its whole
    // subtree.
    if (!node.visible() || node.alpha() <= 0) {
        return;
    }
    // Leaves entirely outside the painted area cost nothing: a closed side menu or a list's
    // hidden rows would otherwise decode their pictures and shape their text.
    if (node.kind() == tk::NodeKind::Picture || node.kind() == tk::NodeKind::Label) {
        // The painter is still in the parent's coordinates here, so the node's own x and y are
        // part of the rectangle.
        QRectF bounds =
            p.transform().mapRect(QRectF(node.x(), node.y(), node.width(), node.height()));
        QRectF area = p.hasClipping() ? p.clipBoundingRect() : QRectF(p.viewport());
        // clipBoundingRect() answers in logical coordinates and must be mapped like the bounds
        // before the two can be compared; the viewport needs no mapping.
        if (p.hasClipping()) {
            area = p.transform().mapRect(area);
        }
        if (!bounds.intersects(area)) {
            return;
        }
    }
    PainterState state(p);
    p.translate(node.x(), node.y());
    // setOpacity() replaces the old value, so it is multiplied by hand: a node at 0.5 inside a
    // parent at 0.5 is drawn at 0.25.
    p.setOpacity(p.opacity() * node.alpha());

    switch (node.kind()) {
        case tk::NodeKind::Rect:
            if (auto* r = dynamic_cast<const tk::Rect*>(&node)) {
                paintRect(p, *r);
            }
            break;
        case tk::NodeKind::Label:
            if (auto* l = dynamic_cast<const tk::Label*>(&node)) {
                paintLabel(p, *l);
            }
            break;
        case tk::NodeKind::Picture:
            if (auto* pic = dynamic_cast<const tk::Picture*>(&node)) {
                paintPicture(p, *pic);
            }
            break;
        case tk::NodeKind::Slider:
            if (auto* s = dynamic_cast<const tk::Slider*>(&node)) {
                paintSlider(p, *s);
            }
            break;
        case tk::NodeKind::Busy:
            if (auto* b = dynamic_cast<const tk::BusyIndicator*>(&node)) {
                paintBusy(p, *b);
            }
            break;
        case tk::NodeKind::Video:
            if (auto* v = dynamic_cast<const tk::VideoSurface*>(&node)) {
                paintVideo(p, *v);
            }
            break;
        // Containers draw nothing of their own; their children follow below.
        case tk::NodeKind::Group:
        case tk::NodeKind::List:
        case tk::NodeKind::Scroller:
            break;
    }

    if (node.children().empty()) {
        return;
    }
    bool clip = node.clipChildren() || node.kind() == tk::NodeKind::List ||
                node.kind() == tk::NodeKind::Scroller;
    // Set after the node's own drawing, which it does not cut. Intersecting keeps the ancestors'
    // clips in force, and the saved state removes this one when the node is done.
    if (clip) {
        p.setClipRect(bounds(node), Qt::IntersectClip);
    }
    // Later children are painted over earlier ones.
    for (const auto& child : node.children()) {
        paintNode(p, *child);
    }
}

void NodePainter::paintRect(QPainter& p, const tk::Rect& r) {
    QRectF box = bounds(r);
    if (box.isEmpty()) {
        return;
    }
    // A pen is centred on its path, so the shape shrinks by half the stroke on each side: a 100 x
    // 50 node with stroke 4 draws a 96 x 46 shape at (2, 2).
    double stroke = r.strokeWidth();
    // The border lies inside the node's bounds.
    QRectF shape =
        stroke > 0 ? box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2) : box;
    // At most half the shorter side: on that 96 x 46 shape a radius of 40 becomes 23, which rounds
    // the ends fully.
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

void NodePainter::paintLabel(QPainter& p, const tk::Label& l) {
    if (l.text().empty()) {
        return;
    }
    QFont font = AppFont::font(l.fontSize(), l.bold());
    QFontMetricsF metrics(font);
    // The label's line height is a factor of the font size: 1.5 at size 20 gives 30 per line.
    const double lineHeight = std::max(1.0, l.lineHeight() * l.fontSize());
    // Without a width there is nothing to wrap to, so the text stays on one line per paragraph.
    const bool wrap = l.wrap() && l.width() > 0;
    // Empty parts are kept, so a blank line in the text still takes up a line's height.
    const QStringList paragraphs = QString::fromStdString(l.text()).split(QChar('\n'));

    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);

    // Lay every line out first: vertical alignment needs the number of lines.
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    int lineCount = 0;
    for (const QString& paragraph : paragraphs) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font);
        layout->setTextOption(option);
        layout->beginLayout();
        while (true) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) {
                break;
            }
            // Unwrapped text gets a width so large that it does not limit the line; alignment
            // below uses the text's natural width instead.
            line.setLineWidth(wrap ? l.width() : 1e6);
            double natural = line.naturalTextWidth();
            double x = 0;
            if (l.align() == tk::TextAlign::Center) {
                x = (l.width() - natural) / 2;
            } else if (l.align() == tk::TextAlign::Right) {
                x = l.width() - natural;
            }
            // Centres the font's height within the line's slot. With slots of 30 and a font height
            // of 24, the third line starts at 2 * 30 + 3 = 63. lineCount runs on across
            // paragraphs, so they stack.
            double y = lineCount * lineHeight + (lineHeight - metrics.height()) / 2;
            line.setPosition(QPointF(x, y));
            ++lineCount;
        }
        layout->endLayout();
        layouts.push_back(std::move(layout));
    }

    double total = lineCount * lineHeight;
    double top = 0;
    if (l.verticalAlign() == tk::VerticalAlign::Middle) {
        // Two lines of 30 in a label 100 high start at 20. Text taller than the label gives a
        // negative top and overhangs equally above and below.
        top = (l.height() - total) / 2;
    } else if (l.verticalAlign() == tk::VerticalAlign::Bottom) {
        top = l.height() - total;
    }
    p.setPen(color(l.color()));
    for (const auto& layout : layouts) {
        layout->draw(&p, QPointF(0, top));
    }
}

void NodePainter::drawScaled(QPainter& p, const std::string& path, const QRectF& target) {
    const QTransform& t = p.worldTransform();
    // Under rotation m11 and m22 are no longer the plain scale factors, so no device size can be
    // read from them; the full picture is drawn and the painter transforms it.
    if (t.isRotating()) {
        const QImage& image = images_.image(path);
        p.drawImage(target, image);
        return;
    }
    // A 100 x 50 target under a scale of 2 asks for a 200 x 100 copy. abs() is for mirrored
    // transforms, whose factors are negative.
    QSize device(static_cast<int>(std::lround(target.width() * std::abs(t.m11()))),
                 static_cast<int>(std::lround(target.height() * std::abs(t.m22()))));
    const QImage& image = images_.scaled(path, device);
    // Null when the size rounds to zero or the file cannot be decoded.
    if (!image.isNull()) {
        p.drawImage(target, image);
    }
}

void NodePainter::paintPicture(QPainter& p, const tk::Picture& pic) {
    if (pic.source().empty() || pic.width() <= 0 || pic.height() <= 0) {
        return;
    }
    std::string path = resolve(pic.source());
    const QSize natural = path.empty() ? QSize() : images_.naturalSize(path);
    // isEmpty() also catches the 0 x 0 left by a failed decode, which counts as valid. It keeps
    // fitted() from dividing by zero.
    if (!natural.isValid() || natural.isEmpty()) {
        // insert() reports true only for a new source, so each one is named once and not on every
        // paint.
        if (warned_.insert(pic.source()).second) {
            std::fprintf(stderr, "corvan-english: picture not found: %s\n", pic.source().c_str());
        }
        return;
    }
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
            // The covering rectangle may reach past the node, so the excess is cut off here.
            p.setClipRect(box, Qt::IntersectClip);
            drawScaled(p, path, fitted(box, iw, ih, true));
            break;
        }
        case tk::ScaleMode::None: {
            PainterState state(p);
            p.setClipRect(box, Qt::IntersectClip);
            // One picture pixel per node unit, from the top left corner; what exceeds the box is
            // clipped.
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
    // An empty or reversed range puts the thumb at the start instead of dividing by zero.
    const double rate = range > 0 ? (s.value() - s.minimum()) / range : 0;
    const double thumbX = rate * (w - thumb);
    const double trackH = std::max(4.0, h / 4);
    // The track runs between the thumb's centre positions at either end. With width 200, thumb 20
    // and the value halfway, thumbX is 90, the track spans 10 to 190, and the fill is 90 wide and
    // ends at 100, under the thumb's centre.
    const QRectF track(thumb / 2, (h - trackH) / 2, std::max(0.0, w - thumb), trackH);
    p.setPen(Qt::NoPen);
    p.setBrush(color(s.trackColor));
    p.drawRoundedRect(track, trackH / 2, trackH / 2);
    p.setBrush(color(s.fillColor));
    p.drawRoundedRect(QRectF(track.x(), track.y(), thumbX, trackH), trackH / 2, trackH / 2);
    p.setPen(QPen(color(0x000000, 0.15), 1));
    p.setBrush(color(s.thumbColor));
    // Inset by half the 1-wide outline, which keeps the outline inside the node.
    p.drawEllipse(QRectF(thumbX + 0.5, 0.5, thumb - 1, h - 1));
}

void NodePainter::paintBusy(QPainter& p, const tk::BusyIndicator& b) {
    constexpr int kSpokes = 12;
    constexpr double kStepMs = 80;
    const double size = std::min(b.width(), b.height());
    if (size <= 0) {
        return;
    }
    animating_ = true;
    const double now = clock_ != nullptr ? clock_->now() : 0;
    // The head advances one spoke every 80 ms, a full turn in 960 ms: at 1200 ms, 15 steps modulo
    // 12 give spoke 3.
    const int head = static_cast<int>(std::fmod(now / kStepMs, kSpokes));
    PainterState state(p);
    p.translate(b.width() / 2, b.height() / 2);
    const double spokeW = std::max(2.0, size / 10);
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the head is solid; the ones behind it fade.
        int behind = (head - i + kSpokes) % kSpokes;
        double alpha = 1.0 - 0.75 * behind / (kSpokes - 1);
        // Restored after each spoke, so every rotation starts from upright rather than adding to
        // the last.
        PainterState spoke(p);
        p.rotate(360.0 * i / kSpokes);
        p.setPen(QPen(color(b.color, alpha), spokeW, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -size * 0.25), QPointF(0, -size * 0.45));
    }
}

void NodePainter::paintVideo(QPainter& p, const tk::VideoSurface& v) {
    const auto& frame = v.frame();
    // A frame whose buffer is shorter than its stated size is skipped, since the QImage below
    // would read past its end. The cast makes the product std::size_t, so large dimensions do not
    // overflow int.
    if (!frame || frame->width <= 0 || frame->height <= 0 ||
        frame->rgba.size() < static_cast<std::size_t>(frame->width) * frame->height * 4) {
        return;
    }
    // Wraps the frame's pixels without a copy; the frame outlives this paint.
    QImage image(frame->rgba.data(), frame->width, frame->height, frame->width * 4,
                 QImage::Format_RGBA8888);
    p.drawImage(fitted(bounds(v), frame->width, frame->height, false), image);
}

}  // namespace desktop
