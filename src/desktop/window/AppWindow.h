#pragma once

#include <functional>

#include <QBackingStore>
#include <QElapsedTimer>
#include <QImage>
#include <QPointF>
#include <QRegion>
#include <QTimer>
#include <QTransform>
#include <QWindow>

#include "desktop/window/DisplayList.h"
#include "toolkit/Scheduler.h"

namespace tk {
class ControlHints;
class KeyMap;
class Label;
class Rect;
class Stage;
}  // namespace tk

namespace desktop {

class NodePainter;
class QtScheduler;

// The phone's screen in a desktop window: shows the stage scaled to the window (aspect kept,
// centred, every pixel of a high-density display used), turns the mouse into touches, the wheel
// into scrolling, Escape / Backspace into the device's back key and other keys into touches on
// the controls a key map names. Over a control that does something the pointer is a hand, and an
// icon-only control tells what it does.
// It paints only when the stage changed or the window was exposed, and then only the pixels
// that show something else than before: a frame costs what changed in it.
//
// While the window is on a real display its update requests run the scheduler's frames, at the
// display's rate; hidden, or on the offscreen platform, the scheduler's own timer does.
class AppWindow : public QWindow {
    Q_OBJECT

public:
    // `scale` 0: fit the screen the window opens on.
    AppWindow(tk::Stage& stage, QtScheduler& scheduler, NodePainter& painter, double scale = 0);
    ~AppWindow() override;

    // The largest scale at which a stage of this size fits the available screen area with a
    // margin, never above 1.
    static double fitScale(double stageWidth, double stageHeight, QSize available);

    double scale() const { return scale_; }
    // A point of the window in stage coordinates.
    QPointF toStage(QPointF windowPos) const;
    // Paints the whole window now (when exposed).
    void paintNow();
    // Paints what changed on the stage since the last paint (when exposed); every frame does.
    void paintChanges();
    int paintCount() const { return paintCount_; }
    // The window pixels the last paint covered.
    const QRegion& lastPainted() const { return lastPainted_; }
    // What the window shows, as painted into its backing store; null on a platform whose backing
    // store is not an image.
    QImage shownImage();
    // Called once, right after the first frame reached the screen.
    std::function<void()> onFirstPaint;

    // The keys that drive controls, and what the pointer shows over them; either may be null.
    void setControls(tk::KeyMap* keys, const tk::ControlHints* hints);
    // The window's title is the application's name and what this gives (the screen's title).
    void setTitleSource(QString appName, std::function<std::string()> screenTitle);
    // Called when the learner has resized the window and stopped, with its new size.
    std::function<void(QSize)> onResized;
    // Key names as a key map takes them ("space", "left", "r"); empty for other keys.
    static std::string keyName(int qtKey);
    // The shown tooltip's text, empty when none shows.
    std::string tooltipShown() const;

protected:
    bool event(QEvent* e) override;
    void exposeEvent(QExposeEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void updateLayout();
    void onFrame();
    // The stage's part of the window, in window pixels, and stage coordinates to window pixels.
    QRect stageArea() const;
    QTransform toWindow() const;
    void paintRegion(const QRegion& region, DisplayList list);
    void displayFrame();
    void runDisplayFrame();
    void setDisplayDriven(bool driven);
    void hover(QPointF windowPos);
    void showTooltip();
    void hideTooltip();
    void updateTitle();

    tk::Stage& stage_;
    QtScheduler& scheduler_;
    NodePainter& painter_;
    QBackingStore backingStore_;
    tk::Scheduler::TaskId frameCallback_ = 0;
    double scale_ = 1;
    QPointF offset_;
    bool pressed_ = false;
    bool displayDriven_ = false;
    int paintCount_ = 0;
    QColor surround_{0x22, 0x22, 0x22};
    // What the backing store shows, to compare the next frame with; `shownValid_` is false until
    // the whole window was painted.
    DisplayList shown_;
    bool shownValid_ = false;
    QRect shownArea_;
    std::uint32_t shownBackground_ = 0;
    QRegion lastPainted_;
    // Update requests may come faster than the display refreshes: frames are spaced by this.
    QElapsedTimer sinceFrame_;
    QTimer frameGate_;

    tk::KeyMap* keys_ = nullptr;
    const tk::ControlHints* hints_ = nullptr;
    QString appName_;
    std::function<std::string()> screenTitle_;
    std::string shownTitle_;
    bool titleSet_ = false;
    QPointF hoverStage_;
    QTimer tooltipTimer_;
    std::string tooltipText_;
    tk::Rect* tooltip_ = nullptr;
    tk::Label* tooltipLabel_ = nullptr;
    QTimer resizeSettled_;
    bool userSized_ = false;
};

}  // namespace desktop
