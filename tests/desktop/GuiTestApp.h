#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <cstdlib>
#include <functional>

// The one QGuiApplication of a test program, made on first use, on the offscreen platform unless
// the environment names another. Never destroyed: Qt's teardown at exit, after the statics it
// needs are gone, crashes.
inline QGuiApplication& guiApp() {
    static int argc = 1;
    static char name[] = "desktop-test";
    static char* argv[] = {name, nullptr};
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    static auto* app = new QGuiApplication(argc, argv);
    return *app;
}

// Lets Qt's event loop run until `done` or the time is up; says whether `done` came. `stepMs`
// is the longest the loop waits for events between two looks at `done`.
inline bool spin(const std::function<bool()>& done, int ms = 2000, int stepMs = 5) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, stepMs);
    }
    return done();
}
