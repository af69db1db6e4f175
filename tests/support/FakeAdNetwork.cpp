#include "support/FakeAdNetwork.h"

#include "toolkit/Scheduler.h"

FakeAdNetwork::FakeAdNetwork() : alive_(std::make_shared<bool>(true)) {}

FakeAdNetwork::~FakeAdNetwork() = default;

void FakeAdNetwork::loadBanner(const std::string& unitId,
                               std::function<void(double heightPx)> received,
                               std::function<void()> failed) {
    bannerUnits_.push_back(unitId);
    bannerPending_ = true;
    bannerReceived_ = std::move(received);
    bannerFailed_ = std::move(failed);
    if (autoBanner_) {
        std::weak_ptr<bool> alive = alive_;
        tk::Scheduler::current().post([this, alive, height = *autoBanner_] {
            if (alive.lock()) {
                bannerArrives(height);
            }
        });
    }
}

void FakeAdNetwork::setBannerVisible(bool visible) {
    bannerVisible_ = visible;
    visibilityCalls_.push_back(visible);
}

void FakeAdNetwork::loadInterstitial(const std::string& unitId, std::function<void()> ready,
                                     std::function<void()> failed) {
    interstitialUnits_.push_back(unitId);
    interstitialPending_ = true;
    interstitialReady_ = std::move(ready);
    interstitialFailed_ = std::move(failed);
    if (autoInterstitial_) {
        std::weak_ptr<bool> alive = alive_;
        tk::Scheduler::current().post([this, alive] {
            if (alive.lock()) {
                interstitialArrives();
            }
        });
    }
}

bool FakeAdNetwork::showInterstitial(std::function<void()> closed) {
    if (!interstitialLoaded_) {
        return false;
    }
    interstitialLoaded_ = false;
    ++shown_;
    closed_ = std::move(closed);
    if (!closed_) {
        closed_ = [] {};
    }
    return true;
}

// Each answer takes the request's callbacks out first: a callback may ask again from inside.
bool FakeAdNetwork::bannerArrives(double heightPx) {
    if (!bannerPending_) {
        return false;
    }
    auto received = std::move(bannerReceived_);
    bannerPending_ = false;
    bannerReceived_ = nullptr;
    bannerFailed_ = nullptr;
    if (received) {
        received(heightPx);
    }
    return true;
}

bool FakeAdNetwork::bannerFails() {
    if (!bannerPending_) {
        return false;
    }
    auto failed = std::move(bannerFailed_);
    bannerPending_ = false;
    bannerReceived_ = nullptr;
    bannerFailed_ = nullptr;
    if (failed) {
        failed();
    }
    return true;
}

bool FakeAdNetwork::interstitialArrives() {
    if (!interstitialPending_) {
        return false;
    }
    auto ready = std::move(interstitialReady_);
    interstitialPending_ = false;
    interstitialReady_ = nullptr;
    interstitialFailed_ = nullptr;
    interstitialLoaded_ = true;
    if (ready) {
        ready();
    }
    return true;
}

bool FakeAdNetwork::interstitialFails() {
    if (!interstitialPending_) {
        return false;
    }
    auto failed = std::move(interstitialFailed_);
    interstitialPending_ = false;
    interstitialReady_ = nullptr;
    interstitialFailed_ = nullptr;
    if (failed) {
        failed();
    }
    return true;
}

bool FakeAdNetwork::closeInterstitial() {
    auto closed = std::move(closed_);
    closed_ = nullptr;
    if (!closed) {
        return false;
    }
    closed();
    return true;
}
