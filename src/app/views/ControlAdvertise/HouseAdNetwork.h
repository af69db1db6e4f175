#pragma once

#include <functional>
#include <memory>
#include <string>

#include "device/AdNetwork.h"
#include "device/HttpService.h"
#include "toolkit/LifeToken.h"

namespace tk {
class Node;
class Picture;
class Stage;
}  // namespace tk

namespace device {
class ImageDecoder;
class PrivateStorage;
}  // namespace device

// The ad network of the desktop build: house ads for our own lessons. An ad unit's picture is
// fetched from the content server at /ads/<unit id>.png, kept in private storage under "ads/",
// and drawn on the stage: the banner across the screen's upright width (so as tall turned as
// upright), centred at its top, middle or bottom; the interstitial over the whole screen with a
// close control, which the back key also closes. A picture that is missing or does not decode is
// a failed banner or interstitial. Built unsupported, it shows nothing.
class HouseAdNetwork : public device::AdNetwork {
public:
    static constexpr double kTimeoutMs = 10000;
    static constexpr std::int64_t kMaxPictureBytes = 2 * 1024 * 1024;

    HouseAdNetwork(tk::Stage& stage, device::HttpService& http, device::PrivateStorage& storage,
                   const device::ImageDecoder& decoder, std::string contentUrl,
                   bool supported = true);
    ~HouseAdNetwork() override;
    HouseAdNetwork(const HouseAdNetwork&) = delete;
    HouseAdNetwork& operator=(const HouseAdNetwork&) = delete;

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

    // The address an ad unit's picture is fetched from; empty for an id that cannot name one.
    std::string pictureUrl(const std::string& unitId) const;

private:
    // One picture on its way: the task that will send it, then its request.
    struct Slot {
        std::uint64_t waiting = 0;
        std::uint64_t request = 0;
        tk::LifeToken wanted;  // renewed when the picture is no longer wanted
    };
    // GETs the unit's picture and stores it; `done` gets its app-storage address, or "" on failure.
    void fetch(const std::string& unitId, Slot& slot,
               std::function<void(const std::string& address)> done);
    void send(const std::string& unitId, Slot& slot,
              std::function<void(const std::string& address)> done);
    void cancel(Slot& slot);
    void placeBanner();
    tk::Node& interstitialNode();
    void closeInterstitial();

    tk::Stage& stage_;
    device::HttpService& http_;
    device::PrivateStorage& storage_;
    const device::ImageDecoder& decoder_;
    std::string contentUrl_;
    bool supported_;
    std::string bannerId_;
    std::string interstitialId_;
    std::function<void(double, double)> bannerReceived_;
    std::function<void()> bannerFailed_;
    std::function<void()> interstitialFailed_;
    device::AdSize bannerSize_;
    device::AdPosition position_ = device::AdPosition::BottomCenter;
    Slot bannerSlot_;
    Slot interstitialSlot_;
    std::string interstitialPicture_;
    bool interstitialReady_ = false;
    tk::Picture* banner_ = nullptr;
    tk::Node* interstitial_ = nullptr;
    tk::LifeToken alive_;
};
