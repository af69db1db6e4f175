/*
 * Points the current services at this object's own fakes and shares a store opened on its fake
 * backend; destruction withdraws both.
 */
#include "support/FakeDevice.h"

// ownScheduler_ is declared before scheduler, so it already exists when the reference binds to it.
FakeDevice::FakeDevice()
    : ownScheduler_(std::make_unique<tk::VirtualScheduler>()), scheduler(*ownScheduler_) {
    // Read before install() replaces them, or the destructor would put these fakes back.
    previous_ = device::Services::current();
    install();
    store = tk::Store::open(storeBackend);
    tk::Store::setShared(store);
}

FakeDevice::FakeDevice(tk::VirtualScheduler& external) : scheduler(external) {
    previous_ = device::Services::current();
    tk::Scheduler::setCurrent(&scheduler);
    install();
    store = tk::Store::open(storeBackend);
    tk::Store::setShared(store);
}

FakeDevice::~FakeDevice() {
    // A shared store that someone else has set since is left in place.
    if (tk::Store::shared() == store) {
        tk::Store::setShared(nullptr);
    }
    store.reset();
    device::Services::install(previous_);
}

tk::StoreHandle FakeDevice::reopenStore() {
    if (tk::Store::shared() == store) {
        tk::Store::setShared(nullptr);
    }
    // With the shared handle dropped above, this releases the fixture's last hold before open().
    store.reset();
    store = tk::Store::open(storeBackend);
    tk::Store::setShared(store);
    return store;
}

void FakeDevice::install() {
    device::Services::install(services());
}

// The pointers lead into this object's members, so the result must not outlive it.
device::Services FakeDevice::services() {
    device::Services s;
    s.storage = &storage;
    s.package = &package;
    s.http = &http;
    s.sound = &sound;
    s.sampleOutput = &sampleOutput;
    s.microphone = &microphone;
    s.rtmp = &rtmp;
    s.orientation = &orientation;
    s.browser = &browser;
    s.reachability = &reachability;
    s.ads = &ads;
    s.images = &images;
    s.deviceInfo = &deviceInfo;
    s.textMeasurer = &textMeasurer;
    s.random = &random;
    s.clock = &clock;
    s.settings = &settings;
    return s;
}
