/*
 * Plays the ad network for a test: calls from the application change flags and counters, while the
 * test's report methods pass results to the stored listeners. Each event has one listener slot, so
 * a later registration replaces the earlier one. Automatic answers go through the current
 * scheduler, so showBanner() returns before its banner arrives.
 */
#include "support/FakeAdNetwork.h"

#include "toolkit/Scheduler.h"

FakeAdNetwork::FakeAdNetwork() : alive_(std::make_shared<bool>(true)) {}

FakeAdNetwork::~FakeAdNetwork() = default;

void FakeAdNetwork::setIds(const std::string& bannerId, const std::string& interstitialId) {
    bannerId_ = bannerId;
    interstitialId_ = interstitialId;
    ++idsSet_;
}

void FakeAdNetwork::showBanner(device::AdSize size, device::AdPosition position) {
    if (!supported_) {
        return;
    }
    bannerShows_.push_back({size, position});
    bannerVisible_ = true;
    if (autoBanner_) {
        std::weak_ptr<bool> alive = alive_;
        // The task may run after this object is gone, so it checks a weak reference to alive_
        // first. If the banner is hidden or has failed by then, nothing arrives. The size is
        // copied now, so a later setAutoBanner() does not change this answer.
        tk::Scheduler::current().post([this, alive, banner = *autoBanner_] {
            if (alive.lock() && bannerVisible_) {
                bannerArrives(banner.width, banner.height);
            }
        });
    }
}

void FakeAdNetwork::hideBanner() {
    if (!supported_) {
        return;
    }
    ++hides_;
    bannerVisible_ = false;
}

void FakeAdNetwork::showInterstitial() {
    if (!interstitialReady_) {
        return;
    }
    // One showing uses up the readiness; further calls do nothing until
    // setInterstitialReady(true).
    interstitialReady_ = false;
    ++shown_;
}

void FakeAdNetwork::loadInterstitial() {
    ++loads_;
}

void FakeAdNetwork::onBannerReceived(std::function<void(double, double)> listener) {
    received_ = std::move(listener);
}

void FakeAdNetwork::onBannerFailed(std::function<void()> listener) {
    bannerFailed_ = std::move(listener);
}

void FakeAdNetwork::onInterstitialFailed(std::function<void()> listener) {
    interstitialFailed_ = std::move(listener);
}

// Copies first: a listener may replace itself from inside.
bool FakeAdNetwork::bannerArrives(double width, double height) {
    auto received = received_;
    if (!received) {
        return false;
    }
    received(width, height);
    return true;
}

bool FakeAdNetwork::bannerFails() {
    bannerVisible_ = false;
    auto failed = bannerFailed_;
    if (!failed) {
        return false;
    }
    failed();
    return true;
}

bool FakeAdNetwork::interstitialFails() {
    interstitialReady_ = false;
    auto failed = interstitialFailed_;
    if (!failed) {
        return false;
    }
    failed();
    return true;
}
