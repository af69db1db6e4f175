#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/AdNetwork.h"

// An ad network whose answers the test gives: a banner arrives (with its size) or fails, an
// interstitial is ready or fails. Calls are recorded. With an auto banner set, each show is
// answered with that banner on a task of the current scheduler. An unsupported network ignores
// show and hide, as the desktop one does.
class FakeAdNetwork : public device::AdNetwork {
public:
    struct BannerCall {
        device::AdSize size;
        device::AdPosition position;
    };

    FakeAdNetwork();
    ~FakeAdNetwork() override;

    bool isSupported() const override { return supported_; }
    void setIds(const std::string& bannerId, const std::string& interstitialId) override;
    void showBanner(device::AdSize size, device::AdPosition position) override;
    void hideBanner() override;
    bool isInterstitialReady() const override { return interstitialReady_; }
    void showInterstitial() override;
    void loadInterstitial() override;
    void onBannerReceived(std::function<void(double, double)> listener) override;
    void onBannerFailed(std::function<void()> listener) override;
    void onInterstitialFailed(std::function<void()> listener) override;

    // Test side. Each report returns false when nobody listened to it.
    bool bannerArrives(double width, double height);
    bool bannerFails();
    bool interstitialFails();
    void setInterstitialReady(bool ready) { interstitialReady_ = ready; }
    void setSupported(bool supported) { supported_ = supported; }
    void setAutoBanner(std::optional<device::AdSize> size) { autoBanner_ = size; }

    const std::string& bannerId() const { return bannerId_; }
    const std::string& interstitialId() const { return interstitialId_; }
    int idsSet() const { return idsSet_; }
    // Show calls that reached a supported network, in order.
    const std::vector<BannerCall>& bannerShows() const { return bannerShows_; }
    int bannerHides() const { return hides_; }
    bool bannerVisible() const { return bannerVisible_; }
    // Loads asked for after the first one.
    int interstitialLoads() const { return loads_; }
    int interstitialsShown() const { return shown_; }
    bool listensToBanner() const { return static_cast<bool>(received_); }
    bool listensToInterstitialFailures() const { return static_cast<bool>(interstitialFailed_); }

private:
    std::shared_ptr<bool> alive_;
    std::function<void(double, double)> received_;
    std::function<void()> bannerFailed_;
    std::function<void()> interstitialFailed_;
    std::optional<device::AdSize> autoBanner_;
    std::string bannerId_;
    std::string interstitialId_;
    bool supported_ = true;
    bool interstitialReady_ = false;
    bool bannerVisible_ = false;
    int idsSet_ = 0;
    int hides_ = 0;
    int loads_ = 0;
    int shown_ = 0;
    std::vector<BannerCall> bannerShows_;
};
