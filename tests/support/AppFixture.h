#pragma once

#include <memory>
#include <string>

#include "app/Config.h"
#include "app/CorvanEnglish.h"
#include "support/FakeDevice.h"
#include "support/StageFixture.h"

// The whole application on a fake device in virtual time: a phone-sized stage, one fake of every
// service, Config reset onto the fake store. start() runs the application object's start-up;
// restart() is a new run on the same stored data and package.
class AppFixture : public StageFixture {
protected:
    FakeDevice device{scheduler};
    std::unique_ptr<CorvanEnglish> app;
    // What Config is reset from, at the start and on every restart.
    ConfigSettings configSettings;

    AppFixture() { resetConfig(); }
    ~AppFixture() override { stop(); }

    void resetConfig() { Config::reset(configSettings, device.store); }

    void start() {
        app = std::make_unique<CorvanEnglish>(stage);
        scheduler.runPending();
    }
    void stop() {
        app.reset();
        scheduler.runPending();
    }
    void restart() {
        stop();
        Config::per.reset();
        device.reopenStore();
        resetConfig();
        start();
    }
    tk::ScreenStack& navigator() { return app->navigator(); }
    // A node of the top screen by name.
    tk::Node* find(const std::string& name) { return navigator().top()->findByName(name); }
};
