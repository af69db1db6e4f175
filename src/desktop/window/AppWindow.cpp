#include "desktop/window/AppWindow.h"

#include <QExposeEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "desktop/window/NodePainter.h"
#include "desktop/window/QtScheduler.h"
#include "toolkit/Stage.h"

namespace desktop {

namespace {

bool offscreenPlatform() {
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

}  // namespace

AppWindow::AppWindow(tk::Stage& stage, QtScheduler& scheduler, NodePainter& painter, double scale)
    : stage_(stage), scheduler_(scheduler), painter_(painter), backingStore_(this) {
    setSurfaceType(QSurface::RasterSurface);
    setTitle(QStringLiteral("Corvan English"));
    if (scale <= 0) {
        QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
        scale = s != nullptr ? fitScale(stage.width(), stage.height(), s->availableSize()) : 1;
    }
    scale_ = scale;
    resize(std::max(1, static_cast<int>(std::lround(stage.width() * scale))),
           std::max(1, static_cast<int>(std::lround(stage.height() * scale))));
    // After the stage's own frame callback: animations and layout first, then the paint.
    frameCallback_ = scheduler_.addFrameCallback([this] { onFrame(); });
    frameGate_.setSingleShot(true);
    frameGate_.setTimerType(Qt::PreciseTimer);
    connect(&frameGate_, &QTimer::timeout, this, [this] {
        if (displayDriven_) {
            runDisplayFrame();
        }
    });
}

AppWindow::~AppWindow() {
    scheduler_.removeFrameCallback(frameCallback_);
    setDisplayDriven(false);
}

double AppWindow::fitScale(double stageWidth, double stageHeight, QSize available) {
    if (stageWidth <= 0 || stageHeight <= 0 || available.isEmpty()) {
        return 1;
    }
    // Room for the window's frame and the desktop's panels.
    constexpr double kMargin = 0.9;
    double fit =
        kMargin * std::min(available.width() / stageWidth, available.height() / stageHeight);
    return std::min(1.0, fit);
}

void AppWindow::updateLayout() {
    double w = width(), h = height();
    if (w <= 0 || h <= 0 || stage_.width() <= 0 || stage_.height() <= 0) {
        return;
    }
    scale_ = std::min(w / stage_.width(), h / stage_.height());
    offset_ = QPointF((w - stage_.width() * scale_) / 2, (h - stage_.height() * scale_) / 2);
}

QPointF AppWindow::toStage(QPointF windowPos) const {
    return (windowPos - offset_) / scale_;
}

QRect AppWindow::stageArea() const {
    QRectF area(offset_, QSizeF(stage_.width() * scale_, stage_.height() * scale_));
    const int left = static_cast<int>(std::lround(area.left()));
    const int top = static_cast<int>(std::lround(area.top()));
    return QRect(left, top, static_cast<int>(std::lround(area.right())) - left,
                 static_cast<int>(std::lround(area.bottom())) - top);
}

QTransform AppWindow::toWindow() const {
    return QTransform(scale_, 0, 0, scale_, offset_.x(), offset_.y());
}

QImage AppWindow::shownImage() {
    auto* image = dynamic_cast<QImage*>(backingStore_.paintDevice());
    return image != nullptr ? image->copy() : QImage();
}

void AppWindow::paintNow() {
    if (!isExposed()) {
        return;
    }
    paintRegion(QRect(QPoint(), size()), painter_.collect(stage_, toWindow(), stageArea()));
    shownValid_ = true;
}

void AppWindow::paintChanges() {
    if (!isExposed()) {
        return;
    }
    const QRect area = stageArea();
    if (!shownValid_ || area != shownArea_ || painter_.background() != shownBackground_) {
        paintNow();
        return;
    }
    DisplayList list = painter_.collect(stage_, toWindow(), area);
    QRegion changed = DisplayList::changes(shown_, list) & QRect(QPoint(), size());
    if (changed.isEmpty()) {
        shown_ = std::move(list);
        return;
    }
    // A region of many scattered pieces is painted as their hull when that covers little more.
    const QRect hull = changed.boundingRect();
    qint64 pieces = 0;
    for (const QRect& r : changed) {
        pieces += static_cast<qint64>(r.width()) * r.height();
    }
    if (changed.rectCount() > 8 ||
        pieces * 4 > static_cast<qint64>(hull.width()) * hull.height() * 3) {
        changed = hull;
    }
    paintRegion(changed, std::move(list));
}

void AppWindow::paintRegion(const QRegion& region, DisplayList list) {
    const QRect area = stageArea();
    const QColor background = NodePainter::color(painter_.background());
    backingStore_.beginPaint(region);
    QPaintDevice* device = backingStore_.paintDevice();
    {
        QPainter p(device);
        for (const QRect& rect : region) {
            p.setClipRect(rect);
            for (const QRect& outside : QRegion(rect).subtracted(area)) {
                p.fillRect(outside, surround_);
            }
            const QRect inside = rect & area;
            if (!inside.isEmpty()) {
                p.fillRect(inside, background);
                painter_.paintItems(p, list, inside);
            }
        }
    }
    backingStore_.endPaint();
    backingStore_.flush(region);
    shown_ = std::move(list);
    shownArea_ = area;
    shownBackground_ = painter_.background();
    lastPainted_ = region;
    // What was just painted is clean.
    stage_.takeDirty();
    ++paintCount_;
    if (paintCount_ == 1 && onFirstPaint) {
        onFirstPaint();
    }
}

void AppWindow::onFrame() {
    if (isExposed() && (stage_.takeDirty() || painter_.animating())) {
        paintChanges();
    }
}

void AppWindow::setDisplayDriven(bool driven) {
    if (driven == displayDriven_) {
        return;
    }
    displayDriven_ = driven;
    scheduler_.setDisplayDriven(driven);
    if (driven) {
        sinceFrame_.start();
        requestUpdate();
    } else {
        frameGate_.stop();
    }
}

void AppWindow::displayFrame() {
    if (!displayDriven_) {
        return;
    }
    QScreen* s = screen();
    double rate = s != nullptr && s->refreshRate() > 1 ? s->refreshRate() : 60;
    double interval = 1000.0 / rate;
    double elapsed = static_cast<double>(sinceFrame_.nsecsElapsed()) / 1e6;
    // Platforms answer update requests after a fixed short idle time (5 ms), not at the refresh:
    // an early request waits for the rest of the interval, allowing a little jitter.
    if (elapsed < interval * 0.8) {
        frameGate_.start(static_cast<int>(std::floor(interval - elapsed)));
        return;
    }
    runDisplayFrame();
}

void AppWindow::runDisplayFrame() {
    sinceFrame_.start();
    scheduler_.runFrame();
    requestUpdate();
}

bool AppWindow::event(QEvent* e) {
    if (e->type() == QEvent::UpdateRequest) {
        displayFrame();
        return true;
    }
    return QWindow::event(e);
}

void AppWindow::exposeEvent(QExposeEvent*) {
    if (isExposed()) {
        updateLayout();
        paintNow();
    }
    setDisplayDriven(isExposed() && !offscreenPlatform());
}

void AppWindow::resizeEvent(QResizeEvent* e) {
    backingStore_.resize(e->size());
    updateLayout();
    paintNow();
}

void AppWindow::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        return;
    }
    pressed_ = true;
    QPointF p = toStage(e->position());
    stage_.pointerDown(p.x(), p.y());
}

void AppWindow::mouseMoveEvent(QMouseEvent* e) {
    // A finger only moves while it touches.
    if (!pressed_) {
        return;
    }
    QPointF p = toStage(e->position());
    stage_.pointerMove(p.x(), p.y());
}

void AppWindow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !pressed_) {
        return;
    }
    pressed_ = false;
    QPointF p = toStage(e->position());
    stage_.pointerUp(p.x(), p.y());
}

void AppWindow::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Backspace:
        case Qt::Key_Back:
            // Holding the key down must not empty the whole stack of screens.
            if (!e->isAutoRepeat()) {
                stage_.backKey();
            }
            return;
        default:
            QWindow::keyPressEvent(e);
    }
}

}  // namespace desktop
