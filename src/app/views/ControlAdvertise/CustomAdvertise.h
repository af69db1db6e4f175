#pragma once

#include <memory>
#include <optional>
#include <string>

#include "device/AdNetwork.h"
#include "toolkit/EventDispatcher.h"

class SendMessage;

// The ad and connectivity controller, one per run: follows the reachability monitor (publishing
// isCanNet), shows the banner while the network is there and reports its height, shows one
// full-screen ad per run, and starts the news fetch on the first reachable report.
class CustomAdvertise : public tk::EventDispatcher {
    class Token {
        friend class CustomAdvertise;
        Token() = default;
    };

public:
    static constexpr double kPollIntervalMs = 4000;
    // Interstitial failures answered with another load; the one after goes unanswered.
    static constexpr unsigned kMaxReloads = 4;

    CustomAdvertise(Token, const std::string& bannerId, const std::string& interstitialId);
    ~CustomAdvertise() override;

    // The first call creates the instance with the ids given; later calls return it as it is.
    static CustomAdvertise& getInstance(
        const std::optional<std::string>& bannerId = std::nullopt,
        const std::optional<std::string>& interstitialId = std::nullopt);
    static CustomAdvertise* instanceOrNull();
    // Stops the monitor and the news fetch and drops the instance (end of a run, tests).
    static void destroyInstance();

    // "top", "bottom" or "center"; any other value keeps the position. Then shows the banner.
    void setAdPosition(const std::string& position);
    // "auto" may show the full-screen ad; any other mode never does.
    void showSreenAd(const std::string& mode = "auto");
    void hideAd();

    bool isCanNet = false;
    bool adShow = false;
    double adHeight = 0;

    device::AdSize bannerSize() const { return adStyle; }
    device::AdPosition position() const { return localPostion; }
    unsigned interstitialFailures() const { return failTime; }

private:
    void reachabilityChanged(bool reachable);
    void bannerReceived(double width, double height);
    void interstitialFailed();
    void showBanner();
    void sendHeight(double height);

    device::AdNetwork* ads_;
    bool isShow = false;
    device::AdSize adStyle = device::AdNetwork::kStandardBanner;
    device::AdPosition localPostion = device::AdPosition::BottomCenter;
    bool hasGetMessage = false;
    bool hasShow = false;
    unsigned showTime = 0;
    unsigned failTime = 0;
    std::unique_ptr<SendMessage> news_;
};
