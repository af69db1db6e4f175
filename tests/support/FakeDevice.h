#pragma once

#include <memory>

#include "device/Services.h"
#include "device/Settings.h"
#include "support/FakeAdNetwork.h"
#include "support/FakeBrowser.h"
#include "support/FakeClock.h"
#include "support/FakeDeviceInfo.h"
#include "support/FakeHttp.h"
#include "support/FakeImageDecoder.h"
#include "support/FakeMicrophone.h"
#include "support/FakeOrientation.h"
#include "support/FakePackageFiles.h"
#include "support/FakePrivateStorage.h"
#include "support/FakeRandom.h"
#include "support/FakeReachability.h"
#include "support/FakeRtmp.h"
#include "support/FakeSampleOutput.h"
#include "support/FakeSound.h"
#include "support/FakeStoreBackend.h"
#include "support/FakeTextMeasurer.h"
#include "toolkit/Store.h"
#include "toolkit/VirtualScheduler.h"

// A whole fake device in virtual time: one fake of every service, installed as the current
// services while the object lives (the ones before it come back afterwards), and a store opened
// on a fake backend as the shared store. Make it a member of a test fixture:
//
//     FakeDevice device;
//     device.http.answer(url, FakeHttp::Answer::ok("..."));
//     ... device.advance(1000);
class FakeDevice {
public:
    // Owns its own virtual scheduler (made current).
    FakeDevice();
    // Runs on a scheduler the test already has (a StageFixture's), which must outlive it.
    explicit FakeDevice(tk::VirtualScheduler& scheduler);
    ~FakeDevice();
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    void advance(double ms) { scheduler.advance(ms); }
    void runPending() { scheduler.runPending(); }

    // A restart as far as the store is concerned: drops this fixture's store and opens a new one
    // on the same backend. Whoever else holds the old store (Config::per) must let go first, or
    // the old one is simply handed back.
    tk::StoreHandle reopenStore();
    // Installs the services again, after a test changed them or the settings.
    void install();
    device::Services services();

private:
    std::unique_ptr<tk::VirtualScheduler> ownScheduler_;

public:
    // Declared first so that it outlives every fake that posts to it.
    tk::VirtualScheduler& scheduler;

    FakePrivateStorage storage;
    FakePackageFiles package;
    FakeHttp http;
    FakeSound sound;
    FakeSampleOutput sampleOutput;
    FakeMicrophone microphone;
    FakeRtmp rtmp;
    FakeOrientation orientation;
    FakeBrowser browser;
    FakeReachability reachability;
    FakeAdNetwork ads;
    FakeImageDecoder images;
    FakeDeviceInfo deviceInfo;
    FakeTextMeasurer textMeasurer;
    FakeRandom random;
    FakeClock clock;
    device::Settings settings;

    std::shared_ptr<FakeStoreBackend> storeBackend = std::make_shared<FakeStoreBackend>();
    tk::StoreHandle store;

private:
    device::Services previous_;
};
