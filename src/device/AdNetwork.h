#pragma once

#include <functional>
#include <string>

namespace device {

enum class AdPosition { TopCenter, BottomCenter, MiddleCenter };

struct AdSize {
    double width = 0;
    double height = 0;
};

// The ad network: one banner and full-screen (interstitial) ads. Its reports arrive later on the
// user-interface thread, never inside the call that caused them; a report without a listener is
// dropped.
class AdNetwork {
public:
    static constexpr AdSize kStandardBanner{320, 50};
    static constexpr AdSize kTabletBanner{728, 90};

    virtual ~AdNetwork() = default;

    // Whether ads can be shown on this device. Where they cannot, showing and hiding do nothing.
    virtual bool isSupported() const = 0;
    // The ad units to use; the first interstitial starts loading now.
    virtual void setIds(const std::string& bannerId, const std::string& interstitialId) = 0;
    // Loads and shows a banner; `bannerReceived` or `bannerFailed` follows.
    virtual void showBanner(AdSize size, AdPosition position) = 0;
    virtual void hideBanner() = 0;
    virtual bool isInterstitialReady() const = 0;
    virtual void showInterstitial() = 0;
    // Asks for another interstitial, after a failure.
    virtual void loadInterstitial() = 0;

    // Reports; an empty function stops listening.
    virtual void onBannerReceived(std::function<void(double width, double height)> listener) = 0;
    virtual void onBannerFailed(std::function<void()> listener) = 0;
    virtual void onInterstitialFailed(std::function<void()> listener) = 0;
};

}  // namespace device
