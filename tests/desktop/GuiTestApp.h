#pragma once

#include <QGuiApplication>
#include <cstdlib>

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
