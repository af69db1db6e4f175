// The cost of a window frame against what changed in it, on the offscreen platform.
//
// A phone-sized screen (750x1334 at the scale of a 1400-pixel-tall monitor: pictures, labels, a
// list of text rows, a small icon that fades forever, as on the lesson screen) is painted three
// ways: the whole window (what every frame cost when each repainted everything), a frame in which
// only the icon's alpha changed, and a frame in which nothing changed (comparing the frame with
// the one shown). The figure that matters is the fading icon's frame against the whole window.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MedianReporter.h"
#include "desktop/store/DesktopPackageFiles.h"
#include "desktop/window/AppWindow.h"
#include "desktop/window/NodePainter.h"
#include "desktop/window/QtScheduler.h"
#include "toolkit/Label.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"
#include "toolkit/Stage.h"

namespace {

// Draws a rounded rectangle with a gradient running from the top left to the bottom right corner
// and saves it as a PNG. The corner radius is an eighth of the width: 20 for the 160-pixel icon,
// 173.5 for the 1388-pixel slide.
void writePicture(const QString& path, QSize size, QColor a, QColor b) {
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so without this the corners outside the rounded
    // shape would show whatever was in memory.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(QPointF(), size), size.width() / 8.0, size.width() / 8.0);
    // Painting has to be finished before save() reads the image.
    p.end();
    // QImage::save() does not create folders, so the picture's own folder is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    image.save(path, "PNG");
}

// A lesson-like screen: header with title and icons, a slide picture, buttons, subtitle rows.
tk::Picture* buildScreen(tk::Stage& stage) {
    stage.add<tk::Rect>("bg", 0xF4F7FB)->setSize(750, 1334);
    stage.add<tk::Rect>("header", 0x3CBDF0)->setSize(750, 128);
    auto* title = stage.add<tk::Label>("title", "在咖啡店点单");
    title->setSize(750, 128);
    title->setFontSize(40);
    title->setBold(true);
    title->setColor(0xFFFFFF);
    title->setAlign(tk::TextAlign::Center);
    title->setVerticalAlign(tk::VerticalAlign::Middle);
    tk::Picture* hint = nullptr;
    for (int i = 0; i < 3; ++i) {
        auto* icon = stage.add<tk::Picture>("icon", "Picture/icon.png");
        // The first icon sits at x = 24, the other two at 538 and 646. The last one ends at 726,
        // which leaves the same 24 pixels at the right edge of the 750-wide stage.
        icon->move(i == 0 ? 24 : 538 + (i - 1) * 108, 24);
        icon->setSize(80, 80);
        // The middle icon is the one handed back to main(), where its alpha is changed frame by
        // frame.
        if (i == 1) {
            hint = icon;
        }
    }
    auto* slide = stage.add<tk::Picture>("slide", "Picture/slide.png");
    slide->move(28, 244);
    slide->setSize(694, 520);
    for (int i = 0; i < 5; ++i) {
        auto* button = stage.add<tk::Rect>("button", 0xFFFFFF);
        // Five buttons start at 28, 178, 328, 478 and 628, so the last ends at 720.
        button->move(28 + i * 150, 800);
        button->setSize(92, 92);
        // Half of the 92-pixel side, which makes the square a circle.
        button->setCornerRadius(46);
        button->add<tk::Picture>("face", "Picture/icon.png")->setSize(92, 92);
    }
    const char* lines[] = {"Morning! What can I get you?", "Hi, could I get a large latte, please?",
                           "Sure. Hot or iced?", "Hot, please. Could you make it with oat milk?"};
    for (int i = 0; i < 4; ++i) {
        auto* row = stage.add<tk::Rect>("row", i == 2 ? 0xE1F3FC : 0xFFFFFF);
        row->move(0, 940 + i * 100);
        row->setSize(750, 98);
        auto* text = row->add<tk::Label>("text", lines[i]);
        text->move(34, 0);
        text->setSize(690, 98);
        text->setFontSize(32);
        // The third row is set apart twice, by its tinted background and by bold text.
        text->setBold(i == 2);
        text->setVerticalAlign(tk::VerticalAlign::Middle);
        auto* chinese = row->add<tk::Label>("zh", "早上好！您想要点什么？");
        chinese->move(34, 60);
        chinese->setSize(690, 30);
        chinese->setFontSize(20);
        chinese->setColor(0x888888);
    }
    return hint;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The final 0 keeps a platform already set in the environment. The variable has to be in place
    // before QGuiApplication is constructed, since that is when the platform is chosen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QGuiApplication keeps references to its argument count and array, so these variables must
    // live as long as the app does.
    int qtArgc = 1;
    char name[] = "bench_paint";
    char* qtArgv[] = {name, nullptr};
    QGuiApplication app(qtArgc, qtArgv);

    // The folder and its pictures are deleted with this object. It is declared before the package
    // that reads from it, so it is destroyed after it.
    QTemporaryDir dir;
    writePicture(dir.path() + "/Picture/icon.png", {160, 160}, QColor(255, 210, 60),
                 QColor(240, 120, 40));
    // Twice the 694x520 the slide takes on the stage, so painting it involves scaling.
    writePicture(dir.path() + "/Picture/slide.png", {1388, 1040}, QColor(250, 230, 200),
                 QColor(180, 130, 90));
    desktop::DesktopPackageFiles package(dir.path().toStdString());
    desktop::QtScheduler scheduler;
    tk::Stage stage(scheduler, 750, 1334);
    desktop::NodePainter painter(&package, nullptr, &scheduler);
    tk::Picture* hint = buildScreen(stage);
    // The scale a 1400-pixel-tall monitor gives the phone.
    desktop::AppWindow window(stage, scheduler, painter, 0.944);
    window.show();
    // Handles events until the window is exposed, for at most 200 rounds, and then goes on either
    // way.
    for (int i = 0; i < 200 && !window.isExposed(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // One full paint before any timing keeps first-use costs out of the figures and gives the
    // later frames something to be compared with.
    window.paintNow();

    // Registering only stores the lambda. It runs inside RunSpecifiedBenchmarks() and captures by
    // reference, so the window must still exist then. The repetitions are needed for a median
    // aggregate, which is what MedianReporter picks up.
    benchmark::RegisterBenchmark("whole_window",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state) {
                                         window.paintNow();
                                     }
                                 })
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("fading_icon_frame",
                                 [&](benchmark::State& state) {
                                     double alpha = 1;
                                     for (auto _ : state) {
                                         // Alpha falls by 0.01 a frame from 1 to about 0.3 and
                                         // then jumps back to 1, so each frame differs from the
                                         // one before and has the icon to repaint.
                                         alpha = alpha > 0.3 ? alpha - 0.01 : 1;
                                         hint->setAlpha(alpha);
                                         window.paintChanges();
                                     }
                                 })
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("unchanged_frame",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state) {
                                         // Nothing is set between two calls, so what is timed is
                                         // the cost of finding that there is nothing new.
                                         window.paintChanges();
                                     }
                                 })
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The keys are the registered names alone, without suffixes such as the repetition count. A
    // benchmark left out by a filter gives 0 here, which the check below turns into "n/a" and exit
    // code 1 for the two that form the ratio.
    const double whole = reporter.medians["whole_window"];
    const double fading = reporter.medians["fading_icon_frame"];
    const double unchanged = reporter.medians["unchanged_frame"];
    if (whole <= 0 || fading <= 0) {
        std::printf("paint ratio fading icon vs whole window: n/a\n");
        return 1;
    }
    std::printf("median frame: whole window %.0f us, fading icon %.1f us, unchanged %.1f us\n",
                whole, fading, unchanged);
    // With a whole window of 2000 us and a fading frame of 50 us this prints 0.025.
    std::printf("paint ratio fading icon vs whole window: %.3f\n", fading / whole);
    return 0;
}
