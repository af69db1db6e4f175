#pragma once

#include <functional>
#include <string>

namespace device {

// Banner and full-screen (interstitial) ads. Every answer comes later through the callbacks.
class AdNetwork {
public:
    virtual ~AdNetwork() = default;
    // A banner at the bottom of the screen: `received(heightPx)` or `failed()`.
    virtual void loadBanner(const std::string& unitId,
                            std::function<void(double heightPx)> received,
                            std::function<void()> failed) = 0;
    virtual void setBannerVisible(bool visible) = 0;
    virtual void loadInterstitial(const std::string& unitId, std::function<void()> ready,
                                  std::function<void()> failed) = 0;
    // Shows a loaded interstitial; `closed` when the learner dismisses it.
    virtual bool showInterstitial(std::function<void()> closed) = 0;
};

}  // namespace device
