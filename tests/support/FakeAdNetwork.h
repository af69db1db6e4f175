#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/AdNetwork.h"

// An ad network whose answers the test gives: a banner arrives or fails, an interstitial is ready
// or fails, the learner closes it. Requests are kept until answered (a newer banner request
// replaces an older one, as on a real network). With auto answers set, requests are answered on
// a task of the current scheduler instead.
class FakeAdNetwork : public device::AdNetwork {
public:
    FakeAdNetwork();
    ~FakeAdNetwork() override;

    void loadBanner(const std::string& unitId, std::function<void(double heightPx)> received,
                    std::function<void()> failed) override;
    void setBannerVisible(bool visible) override;
    void loadInterstitial(const std::string& unitId, std::function<void()> ready,
                          std::function<void()> failed) override;
    bool showInterstitial(std::function<void()> closed) override;

    // Test side; each returns false when there was nothing to answer.
    bool bannerArrives(double heightPx);
    bool bannerFails();
    bool interstitialArrives();
    bool interstitialFails();
    bool closeInterstitial();
    // Answer every later banner request with this height (nullopt: wait for the test).
    void setAutoBanner(std::optional<double> heightPx) { autoBanner_ = heightPx; }
    // Answer every later interstitial request as ready.
    void setAutoInterstitial(bool on) { autoInterstitial_ = on; }

    const std::vector<std::string>& bannerRequests() const { return bannerUnits_; }
    const std::vector<std::string>& interstitialRequests() const { return interstitialUnits_; }
    bool bannerPending() const { return bannerPending_; }
    bool interstitialPending() const { return interstitialPending_; }
    bool interstitialLoaded() const { return interstitialLoaded_; }
    bool interstitialShowing() const { return static_cast<bool>(closed_); }
    bool bannerVisible() const { return bannerVisible_; }
    // Every setBannerVisible() call, in order.
    const std::vector<bool>& visibilityCalls() const { return visibilityCalls_; }
    int interstitialsShown() const { return shown_; }

private:
    std::shared_ptr<bool> alive_;
    std::function<void(double)> bannerReceived_;
    std::function<void()> bannerFailed_;
    std::function<void()> interstitialReady_;
    std::function<void()> interstitialFailed_;
    std::function<void()> closed_;
    std::optional<double> autoBanner_;
    bool autoInterstitial_ = false;
    bool bannerPending_ = false;
    bool interstitialPending_ = false;
    bool interstitialLoaded_ = false;
    bool bannerVisible_ = false;
    int shown_ = 0;
    std::vector<std::string> bannerUnits_;
    std::vector<std::string> interstitialUnits_;
    std::vector<bool> visibilityCalls_;
};
