// The references for the start-up benchmark: the smallest Qt window that paints one frame, the
// same way the application's window does (QWindow + QBackingStore), then reports and quits.
// With --cjk it also draws one line of Chinese text in the font the application names, so that
// the cost of finding and opening a CJK face is in the reference too.
#include <QBackingStore>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

long long monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

class BareWindow : public QWindow {
public:
    explicit BareWindow(bool cjk) : cjk_(cjk), store_(this) {}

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
            if (cjk_) {
                QFont font;
                font.setFamilies({"Noto Sans CJK SC"});
                font.setPixelSize(28);
                p.setFont(font);
                p.setPen(QColor(0x33, 0x33, 0x33));
                p.drawText(QPoint(24, 60), QString::fromUtf8("每天学一句英语口语"));
            }
        }
        store_.endPaint();
        store_.flush(area);
        std::printf("first-frame %lld\n", monotonicNs());
        std::fflush(stdout);
        QGuiApplication::quit();
    }
    bool cjk_;
    QBackingStore store_;
};

}  // namespace

int main(int argc, char** argv) {
    const bool cjk = argc > 1 && std::strcmp(argv[1], "--cjk") == 0;
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    BareWindow window(cjk);
    window.resize(525, 934);
    window.show();
    return QGuiApplication::exec();
}
