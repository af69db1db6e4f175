// The reference for the start-up benchmark: the smallest Qt window that paints one frame, the
// same way the application's window does (QWindow + QBackingStore), then reports and quits.
#include <QBackingStore>
#include <QGuiApplication>
#include <QPainter>
#include <QWindow>
#include <cstdio>
#include <ctime>

namespace {

long long monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

class BareWindow : public QWindow {
public:
    BareWindow() : store_(this) {}

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::UpdateRequest || e->type() == QEvent::Expose) {
            if (isExposed()) {
                paint();
            }
        }
        return QWindow::event(e);
    }

private:
    void paint() {
        QRect area(QPoint(), size());
        store_.resize(size());
        store_.beginPaint(area);
        {
            QPainter p(store_.paintDevice());
            p.fillRect(area, QColor(0xF3, 0xF7, 0xFA));
        }
        store_.endPaint();
        store_.flush(area);
        std::printf("first-frame %lld\n", monotonicNs());
        std::fflush(stdout);
        QGuiApplication::quit();
    }
    QBackingStore store_;
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    BareWindow window;
    window.resize(525, 934);
    window.show();
    return QGuiApplication::exec();
}
