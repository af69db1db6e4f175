/*
 * Shows a stage in a raster window and feeds mouse, wheel and keys back to it. An update request
 * or the scheduler's own timer runs a scheduler frame, whose callback reaches onFrame; that
 * collects a display list, compares it with the one last painted and repaints only the difference.
 * Expose and resize events paint the whole window directly. Painting and input share scale_ and
 * offset_, so updateLayout has to run before either after a size change. The tooltip is a node on
 * the stage itself, so it is painted the same way as everything else.
 */
#include "desktop/window/AppWindow.h"

#include <QCursor>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "desktop/window/NodePainter.h"
#include "desktop/window/QtScheduler.h"
#include "toolkit/ControlHints.h"
#include "toolkit/KeyMap.h"
#include "toolkit/Label.h"
#include "toolkit/Rect.h"
#include "toolkit/Stage.h"

namespace desktop {

namespace {

// exposeEvent asks this to keep frames on the scheduler's timer when there is no real display to
// pace them.
bool offscreenPlatform() {
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

// A notch of a mouse wheel, in stage pixels: about two rows of a list.
constexpr double kWheelNotch = 160;
// How long the pointer rests on a control before its tooltip shows.
constexpr int kTooltipDelayMs = 600;
// A resize is over when the window kept its size this long.
constexpr int kResizeSettledMs = 400;

}  // namespace

AppWindow::AppWindow(tk::Stage& stage, QtScheduler& scheduler, NodePainter& painter, double scale)
    : stage_(stage), scheduler_(scheduler), painter_(painter), backingStore_(this) {
    // QBackingStore paints with the CPU, which needs a raster surface.
    setSurfaceType(QSurface::RasterSurface);
    setTitle(QStringLiteral("Corvan English"));
    if (scale <= 0) {
        QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
        scale = s != nullptr ? fitScale(stage.width(), stage.height(), s->availableSize()) : 1;
    }
    // Holds until the first updateLayout, which derives the scale again from the size the window
    // really got.
    scale_ = scale;
    resize(std::max(1, static_cast<int>(std::lround(stage.width() * scale))),
           std::max(1, static_cast<int>(std::lround(stage.height() * scale))));
    // After the stage's own frame callback: animations and layout first, then the paint.
    frameCallback_ = scheduler_.addFrameCallback([this] { onFrame(); });
    frameGate_.setSingleShot(true);
    frameGate_.setTimerType(Qt::PreciseTimer);
    // The gate can fire for a frame that was held back, so it checks that the display still drives
    // the frames.
    connect(&frameGate_, &QTimer::timeout, this, [this] {
        if (displayDriven_) {
            runDisplayFrame();
        }
    });
    setMinimumSize(QSize(160, 160));
    tooltipTimer_.setSingleShot(true);
    connect(&tooltipTimer_, &QTimer::timeout, this, [this] { showTooltip(); });
    resizeSettled_.setSingleShot(true);
    connect(&resizeSettled_, &QTimer::timeout, this, [this] {
        if (onResized) {
            onResized(size());
        }
    });
}

// The frame callback captures this, so it goes first. The stage and the scheduler are both used
// here and must outlive the window.
AppWindow::~AppWindow() {
    scheduler_.removeFrameCallback(frameCallback_);
    setDisplayDriven(false);
    hideTooltip();
}

void AppWindow::setControls(tk::KeyMap* keys, const tk::ControlHints* hints) {
    keys_ = keys;
    hints_ = hints;
}

void AppWindow::setTitleSource(QString appName, std::function<std::string()> screenTitle) {
    appName_ = std::move(appName);
    screenTitle_ = std::move(screenTitle);
    // Forces the next updateTitle to set the title even when the new source gives the same text as
    // the old one, or an empty one.
    titleSet_ = false;
    updateTitle();
}

// Runs before each changed frame is painted, so it compares with the last title and calls setTitle
// only on a difference. Without a source the window keeps the title it has.
void AppWindow::updateTitle() {
    if (!screenTitle_) {
        return;
    }
    std::string title = screenTitle_();
    if (titleSet_ && title == shownTitle_) {
        return;
    }
    titleSet_ = true;
    shownTitle_ = std::move(title);
    setTitle(shownTitle_.empty()
                 ? appName_
                 : appName_ + QStringLiteral(" — ") + QString::fromStdString(shownTitle_));
}

double AppWindow::fitScale(double stageWidth, double stageHeight, QSize available) {
    if (stageWidth <= 0 || stageHeight <= 0 || available.isEmpty()) {
        return 1;
    }
    // Room for the window's frame and the desktop's panels.
    constexpr double kMargin = 0.9;
    // A 1080 x 1920 stage on a 1920 x 1080 area: the height decides with 0.5625, and the margin
    // makes it 0.50625.
    double fit =
        kMargin * std::min(available.width() / stageWidth, available.height() / stageHeight);
    return std::min(1.0, fit);
}

// The smaller ratio wins and the rest is split evenly on both sides: a 400 x 800 stage in a 600 x
// 800 window gets scale 1 and offset (100, 0). Empty sizes are skipped, which keeps scale_ above
// zero for the divisions elsewhere.
void AppWindow::updateLayout() {
    double w = width(), h = height();
    if (w <= 0 || h <= 0 || stage_.width() <= 0 || stage_.height() <= 0) {
        return;
    }
    scale_ = std::min(w / stage_.width(), h / stage_.height());
    offset_ = QPointF((w - stage_.width() * scale_) / 2, (h - stage_.height() * scale_) / 2);
}

// The inverse of toWindow: takes off the offset, then the scale.
QPointF AppWindow::toStage(QPointF windowPos) const {
    return (windowPos - offset_) / scale_;
}

// Rounds the edges, not the size, so that the area ends on the pixel nearest its true edge. From
// 10.4 with a width of 100.2 it spans 10 to 111, 101 pixels, where rounding the width alone would
// give 100.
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
    // A deep copy, so that later paints into the backing store don't change the picture handed
    // out.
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
    // The comparison of lists holds only for the same stage area and background; when either
    // differs, or nothing was painted yet, the whole window is painted.
    if (!shownValid_ || area != shownArea_ || painter_.background() != shownBackground_) {
        paintNow();
        return;
    }
    DisplayList list = painter_.collect(stage_, toWindow(), area);
    // Items may reach past the window; those parts are cut off here.
    QRegion changed = DisplayList::changes(shown_, list) & QRect(QPoint(), size());
    if (changed.isEmpty()) {
        // Nothing visible differs, so there is no flush and paintCount_ stays, but the newer list
        // becomes the base for the next comparison.
        shown_ = std::move(list);
        return;
    }
    // A region of many scattered pieces is painted as their hull when that covers little more.
    const QRect hull = changed.boundingRect();
    qint64 pieces = 0;
    for (const QRect& r : changed) {
        pieces += static_cast<qint64>(r.width()) * r.height();
    }
    // The hull is taken above 8 rectangles or when the pieces fill more than three quarters of it.
    // Two 100 x 100 pieces in a 100 x 250 hull: 20000 x 4 = 80000 is above 25000 x 3 = 75000, so
    // the hull is painted.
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
        // The painter's scope closes before endPaint, since painting on the device must be over by
        // then.
        QPainter p(device);
        for (const QRect& rect : region) {
            // Items can extend beyond the rectangle; the clip keeps them from touching pixels
            // outside the region, which are not being redrawn.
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
    // Records what the window now shows, for paintChanges to compare with.
    shown_ = std::move(list);
    shownArea_ = area;
    shownBackground_ = painter_.background();
    lastPainted_ = region;
    // What was just painted is clean.
    stage_.takeDirty();
    ++paintCount_;
    // Called after the flush and with the records up to date; the count is already 1, so a paint
    // made from the callback does not call it again.
    if (paintCount_ == 1 && onFirstPaint) {
        onFirstPaint();
    }
}

void AppWindow::onFrame() {
    // The order matters: takeDirty clears the flag, so a hidden window must not reach it. An
    // animating painter gets a frame even when the stage reports no change.
    if (isExposed() && (stage_.takeDirty() || painter_.animating())) {
        updateTitle();
        paintChanges();
    }
}

void AppWindow::setDisplayDriven(bool driven) {
    // Every expose event calls this; without the early return each would restart the frame clock.
    if (driven == displayDriven_) {
        return;
    }
    displayDriven_ = driven;
    scheduler_.setDisplayDriven(driven);
    if (driven) {
        sinceFrame_.start();
        // An update request is answered once, so this starts a chain that runDisplayFrame keeps
        // going.
        requestUpdate();
    } else {
        // Drops a frame still waiting for its time.
        frameGate_.stop();
    }
}

void AppWindow::displayFrame() {
    if (!displayDriven_) {
        return;
    }
    QScreen* s = screen();
    // Falls back to 60 Hz when there is no screen or it reports no usable rate.
    double rate = s != nullptr && s->refreshRate() > 1 ? s->refreshRate() : 60;
    double interval = 1000.0 / rate;
    double elapsed = static_cast<double>(sinceFrame_.nsecsElapsed()) / 1e6;
    // Platforms answer update requests after a fixed short idle time (5 ms), not at the refresh:
    // an early request waits for the rest of the interval, allowing a little jitter.
    if (elapsed < interval * 0.8) {
        // At 60 Hz the interval is 16.67 ms and the threshold 13.33 ms: a request after 5 ms waits
        // another 11 ms, one after 14 ms runs at once. No new request is made meanwhile; the timer
        // continues the chain.
        frameGate_.start(static_cast<int>(std::floor(interval - elapsed)));
        return;
    }
    runDisplayFrame();
}

void AppWindow::runDisplayFrame() {
    // The clock starts before the work, so the frame's own cost counts towards the interval.
    sinceFrame_.start();
    scheduler_.runFrame();
    requestUpdate();
}

bool AppWindow::event(QEvent* e) {
    if (e->type() == QEvent::UpdateRequest) {
        displayFrame();
        return true;
    }
    if (e->type() == QEvent::Leave) {
        hideTooltip();
        // Forgetting the text lets the tooltip's delay start anew when the pointer comes back to
        // the same control.
        tooltipText_.clear();
    }
    return QWindow::event(e);
}

// An expose event also comes when the window is hidden; isExposed is then false and the frames go
// back to the scheduler's timer.
void AppWindow::exposeEvent(QExposeEvent*) {
    if (isExposed()) {
        updateLayout();
        paintNow();
    }
    setDisplayDriven(isExposed() && !offscreenPlatform());
}

void AppWindow::resizeEvent(QResizeEvent* e) {
    // The backing store needs the new size before paintNow draws into it.
    backingStore_.resize(e->size());
    updateLayout();
    paintNow();
    // The first size is the one the window was opened with; later ones are the learner's.
    if (e->oldSize().isValid() && e->oldSize() != e->size()) {
        // Each further resize event restarts the timer, so onResized runs once, after the last of
        // them.
        resizeSettled_.start(kResizeSettledMs);
    }
}

void AppWindow::mousePressEvent(QMouseEvent* e) {
    // One finger at a time: a key holding a control keeps the mouse out.
    if (e->button() != Qt::LeftButton || (keys_ != nullptr && keys_->holding())) {
        return;
    }
    // tooltipText_ is kept, so the tooltip does not return until the pointer reaches a control
    // with another text.
    hideTooltip();
    pressed_ = true;
    QPointF p = toStage(e->position());
    stage_.pointerDown(p.x(), p.y());
}

void AppWindow::mouseMoveEvent(QMouseEvent* e) {
    // A finger only moves while it touches.
    if (!pressed_) {
        hover(e->position());
        return;
    }
    QPointF p = toStage(e->position());
    stage_.pointerMove(p.x(), p.y());
}

void AppWindow::mouseReleaseEvent(QMouseEvent* e) {
    // A release counts only after a press that was let through; one that a held key kept out gets
    // no pointerUp.
    if (e->button() != Qt::LeftButton || !pressed_) {
        return;
    }
    pressed_ = false;
    QPointF p = toStage(e->position());
    stage_.pointerUp(p.x(), p.y());
}

// An empty name means that no key map control can be bound to the key, and the key handlers then
// treat it otherwise.
std::string AppWindow::keyName(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Space:
            return "space";
        case Qt::Key_Left:
            return "left";
        case Qt::Key_Right:
            return "right";
        case Qt::Key_Up:
            return "up";
        case Qt::Key_Down:
            return "down";
        case Qt::Key_R:
            return "r";
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return "enter";
        default:
            return {};
    }
}

void AppWindow::keyReleaseEvent(QKeyEvent* e) {
    const std::string name = keyName(e->key());
    if (!name.empty() && keys_ != nullptr) {
        // Auto-repeat can deliver releases while the key is still down; only the real one lets the
        // control go.
        if (!e->isAutoRepeat()) {
            keys_->keyUp(name);
        }
        return;
    }
    QWindow::keyReleaseEvent(e);
}

void AppWindow::focusOutEvent(QFocusEvent* e) {
    // A key released in another window would leave its control held down.
    if (keys_ != nullptr) {
        keys_->releaseAll();
    }
    QWindow::focusOutEvent(e);
}

void AppWindow::wheelEvent(QWheelEvent* e) {
    // A touchpad tells pixels of the window, a wheel notches of 120.
    QPointF delta;
    // Pixel deltas are preferred when present: 30 window pixels at scale 0.5 scroll 60 stage
    // pixels. One wheel notch scrolls 160 whatever the scale.
    if (!e->pixelDelta().isNull()) {
        delta = QPointF(e->pixelDelta()) / scale_;
    } else {
        delta = QPointF(e->angleDelta()) / 120.0 * kWheelNotch;
    }
    const QPointF at = toStage(e->position());
    // Turning the wheel down shows what is further down.
    stage_.wheel(at.x(), at.y(), -delta.x(), -delta.y());
    e->accept();
}

void AppWindow::hover(QPointF windowPos) {
    if (hints_ == nullptr) {
        return;
    }
    const QPointF at = toStage(windowPos);
    if (hints_->actsAt(stage_, at.x(), at.y())) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
    std::string text = hints_->tooltipAt(stage_, at.x(), at.y());
    // Moving within the same text leaves the timer alone, so the delay counts from when the
    // pointer arrived there.
    if (text != tooltipText_) {
        hideTooltip();
        tooltipText_ = std::move(text);
        if (!tooltipText_.empty()) {
            tooltipTimer_.start(kTooltipDelayMs);
        }
    }
    // Updated on every move, so the tooltip appears where the pointer is when the delay ends.
    hoverStage_ = at;
}

std::string AppWindow::tooltipShown() const {
    return tooltip_ != nullptr ? tooltipLabel_->text() : std::string();
}

void AppWindow::showTooltip() {
    if (tooltipText_.empty() || pressed_) {
        return;
    }
    hideTooltip();
    // Drawn on the stage, over everything, in a size that reads the same whatever the scale.
    auto box = std::make_unique<tk::Rect>("tooltip", 0x333333);
    box->setMouseEnabled(false);
    // Lengths are divided by scale_ because the stage is scaled when painted: at 0.5, a font of 28
    // stage pixels shows as 14 in the window.
    box->setCornerRadius(6 / scale_);
    auto* label = box->add<tk::Label>("tooltipText", tooltipText_);
    label->setMouseEnabled(false);
    label->setColor(0xFFFFFF);
    const double font = 14 / scale_;
    label->setFontSize(font);
    label->setAlign(tk::TextAlign::Center);
    label->setVerticalAlign(tk::VerticalAlign::Middle);
    double glyphs = 0;
    for (unsigned char c : tooltipText_) {
        // Counts characters, not bytes: a Chinese one is a full em, others about half.
        if (c < 0x80) {
            glyphs += 0.6;
        } else if (c >= 0xC0) {
            // Lead bytes of UTF-8 sequences count; the continuation bytes, 0x80 to 0xBF, add
            // nothing.
            glyphs += 1;
        }
    }
    // "Play" at scale 1: 4 x 0.6 x 14 = 33.6, plus 16.8 of padding, makes 50.4 wide and 28 high.
    const double w = glyphs * font + font * 1.2, h = font * 2;
    box->setSize(w, h);
    label->setSize(w, h);
    // The inner max keeps the upper bound from falling below 0 for a text wider than the stage,
    // since std::clamp requires ordered bounds.
    const double x = std::clamp(hoverStage_.x() - w / 2, 0.0, std::max(0.0, stage_.width() - w));
    double y = hoverStage_.y() + 24 / scale_;
    // Without room below the pointer the box goes above it.
    if (y + h > stage_.height()) {
        y = hoverStage_.y() - h - 8 / scale_;
    }
    box->move(x, y);
    tooltipLabel_ = label;
    // The stage owns the box, and the box its label; both pointers only observe and stay valid
    // until hideTooltip removes the box.
    tooltip_ = static_cast<tk::Rect*>(stage_.addChild(std::move(box)));
}

// Also cancels a tooltip still waiting for its delay. Both pointers are cleared together, as the
// label goes with its box.
void AppWindow::hideTooltip() {
    tooltipTimer_.stop();
    if (tooltip_ != nullptr) {
        stage_.removeChild(tooltip_);
        tooltip_ = nullptr;
        tooltipLabel_ = nullptr;
    }
}

void AppWindow::keyPressEvent(QKeyEvent* e) {
    if (const std::string name = keyName(e->key()); !name.empty() && keys_ != nullptr) {
        hideTooltip();
        // A key held down repeats: the control is held, not tapped again and again.
        if (!e->isAutoRepeat() && !pressed_) {
            keys_->keyDown(name);
        }
        return;
    }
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
