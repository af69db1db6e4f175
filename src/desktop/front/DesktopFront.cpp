/*
 * Joins the stage, painter, store and services to whoever operates the application: a learner at a
 * window, or a scripted tour that runs without one. The constructor picks one of the two, and adds
 * driver input when the options ask for it. Driver commands reach the rest of the program through
 * the hooks built here. Network, sound and video start from the window's first paint, or at the
 * end of the constructor when there is no window.
 */
#include "desktop/front/DesktopFront.h"

#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/Config.h"
#include "app/window/WindowControls.h"
#include "desktop/front/DesktopServices.h"
#include "desktop/front/LaunchOptions.h"
#include "desktop/front/Tour.h"
#include "desktop/front/WindowSizeMemory.h"
#include "desktop/window/AppWindow.h"
#include "desktop/window/DesktopDriverInput.h"
#include "desktop/window/DesktopOrientation.h"
#include "desktop/window/NodePainter.h"
#include "desktop/window/QtScheduler.h"
#include "toolkit/Stage.h"
#include "toolkit/Store.h"
#include "toolkit/StoreJson.h"

namespace desktop {

namespace {

// Nanoseconds on a clock that setting the date does not move; 2 s and 5 ns give 2000000005. The
// clock is system-wide, so another process can subtract its own earlier reading.
long long monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace

DesktopFront::DesktopFront(tk::Stage& stage, QtScheduler& scheduler, NodePainter& painter,
                           tk::Store& store, DesktopServices& services,
                           DesktopOrientation& orientation, const LaunchOptions& options)
    : silentServer_([](const std::string& url) { Config::contentServer = url; },
                    options.settings().contentUrl()),
      hooks_(hooksFor(stage, painter, store, services)),
      driver_(stage, scheduler, hooks_),
      keys_(stage) {
    const std::optional<std::string>& tourDir = options.tourDir();
    if (tourDir) {
        tour_ = std::make_unique<Tour>(driver_, options.executableDir() + "/tour.txt", *tourDir,
                                       options.profile().name, [] { QGuiApplication::quit(); });
        tour_->start();
    } else {
        window_ = std::make_unique<AppWindow>(stage, scheduler, painter);
        WindowControls::bindKeys(keys_);
        WindowControls::addTooltips(hints_);
        // The window gets bare pointers to these members, so both must outlive it.
        window_->setControls(&keys_, &hints_);
        window_->setTitleSource(QStringLiteral("Corvan English"),
                                [&stage] { return WindowControls::screenTitle(stage); });
        if (auto size = options.settings().windowSize()) {
            window_->resize(size->first, size->second);
        }
        // Kept as the portrait window: a video turns the window, not the learner.
        window_->onResized = [&stage,
                              memory = WindowSizeMemory(options.settings().dataDir())](QSize s) {
            // A landscape stage means the window is turned: 800 by 450 is then remembered as 450
            // by 800, and the next start opens upright.
            if (stage.width() > stage.height()) {
                s.transpose();
            }
            memory.remember(s.width(), s.height());
        };
        orientation.setWindow(window_.get());
        window_->show();
    }
    if (options.drive()) {
        input_ = std::make_unique<DesktopDriverInput>(driver_);
        input_->onEndOfInput = [] { QGuiApplication::quit(); };
    }
    // The network waits for the first frame (see LazyHttpService::hold), and the sound and video
    // modules are loaded beside it from then on; without a window, nothing waits. The first frame
    // shows its pictures whole; later ones do not wait for a picture to be decoded. For the
    // start-up benchmark: report the moment of that frame, then leave.
    LazyHttpService& http = services.http;
    LazySoundService& sound = services.sound;
    LazyRtmpService& rtmp = services.rtmp;
    if (window_) {
        // Only the variable's presence counts; even an empty value switches this on.
        const bool exitAfterFirstFrame = std::getenv("CE_EXIT_AFTER_FIRST_FRAME") != nullptr;
        window_->onFirstPaint = [&http, &sound, &rtmp, &stage, &painter, exitAfterFirstFrame] {
            if (exitAfterFirstFrame) {
                std::printf("first-frame %lld\n", monotonicNs());
                // Output to a pipe is buffered, so without the flush the reader would get the line
                // only later.
                std::fflush(stdout);
                // This only asks the event loop to end; the calls below still run.
                QGuiApplication::quit();
            }
            http.open();
            sound.preload();
            rtmp.preload();
            painter.decodeInBackground([&stage] { stage.markDirty(); });
        };
    } else {
        http.open();
        sound.preload();
        rtmp.preload();
    }
}

// Defined here, where the types held by the smart pointers are complete, as deleting them
// requires.
DesktopFront::~DesktopFront() = default;

bool DesktopFront::succeeded() const {
    // Without a tour there is nothing to fail, so the answer is true.
    return !tour_ || tour_->succeeded();
}

// Lets go of the input and the window ahead of the destructor. The tour stays, so succeeded() can
// still be asked afterwards; a second call does nothing.
void DesktopFront::close() {
    input_.reset();
    window_.reset();
}

// The hooks hold references to the arguments and, for stalls and the silent server, `this`: all
// must outlive the driver, and this object must stay where it is.
tk::Driver::Hooks DesktopFront::hooksFor(tk::Stage& stage, NodePainter& painter, tk::Store& store,
                                         DesktopServices& services) {
    tk::Driver::Hooks hooks;
    hooks.shot = [&stage, &painter](const std::string& file) -> std::string {
        // Drawn from the stage into an image, so it works with no window too; an empty string
        // means the file was written.
        QImage image = painter.renderToImage(stage);
        return image.save(QString::fromStdString(file)) ? "" : "cannot write " + file;
    };
    hooks.storeJson = [&store](const std::string& key) {
        return tk::storeValueToJson(store.get(key));
    };
    DesktopBrowser& browser = services.browser;
    hooks.browserOpened = [&browser] { return browser.lastOpened(); };
    hooks.quit = [] { QGuiApplication::quit(); };
    hooks.stallStart = [this] { stalls_.start(); };
    hooks.stallStop = [this] { return stalls_.stop(); };
    hooks.contentHang = [this] { return silentServer_.hang(); };
    hooks.contentBack = [this] { silentServer_.back(); };
    return hooks;
}

}  // namespace desktop
