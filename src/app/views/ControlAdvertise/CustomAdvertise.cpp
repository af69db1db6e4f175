/*
 * Connects the reachability monitor and the ad network to the rest of the application through one
 * shared instance. Each reachable report asks for the banner, and each unreachable one hides it.
 * The network answers with a banner size, which is scaled to the screen and sent out as an
 * AD_RECEIVE event; a height of 0 means the space is free again. CorvanEnglish listens to that
 * event and shortens its stack of screens accordingly. The full-screen ad runs separately, driven
 * by calls to showSreenAd().
 */
#include "app/views/ControlAdvertise/CustomAdvertise.h"

#include "app/Config.h"
#include "app/views/ControlAdvertise/CustomAdEvent.h"
#include "app/views/CustomSendMessage/SendMessage.h"
#include "device/DeviceInfo.h"
#include "device/Reachability.h"
#include "device/Services.h"

namespace {
std::unique_ptr<CustomAdvertise> instance;
}

CustomAdvertise::CustomAdvertise(Token, const std::string& bannerId,
                                 const std::string& interstitialId)
    : ads_(device::Services::current().ads) {
    // The monitor starts before the check for ad support, so isCanNet and the news fetch work on
    // devices without ads too.
    const auto& services = device::Services::current();
    if (services.reachability != nullptr) {
        services.reachability->start(Config::reachabilityUrl, kPollIntervalMs,
                                     [this](bool reachable) { reachabilityChanged(reachable); });
    }
    if (ads_ == nullptr || !ads_->isSupported()) {
        return;
    }
    localPostion = device::AdPosition::BottomCenter;
    ads_->setIds(bannerId, interstitialId);
    ads_->onBannerReceived([this](double w, double h) { bannerReceived(w, h); });
    ads_->onBannerFailed([this] {
        CustomAdEvent failed(CustomAdEvent::AD_FAIL);
        dispatchEvent(failed);
    });
    ads_->onInterstitialFailed([this] { interstitialFailed(); });
    const bool pad = services.deviceInfo != nullptr &&
                     services.deviceInfo->osName().find("Pad") != std::string::npos;
    adStyle = pad ? device::AdNetwork::kTabletBanner : device::AdNetwork::kStandardBanner;
}

// The monitor and the ad network hold callbacks that capture this, so they must be detached before
// the object goes.
CustomAdvertise::~CustomAdvertise() {
    const auto& services = device::Services::current();
    if (services.reachability != nullptr) {
        services.reachability->stop();
    }
    if (ads_ != nullptr && ads_->isSupported()) {
        ads_->onBannerReceived(nullptr);
        ads_->onBannerFailed(nullptr);
        ads_->onInterstitialFailed(nullptr);
    }
}

CustomAdvertise& CustomAdvertise::getInstance(const std::optional<std::string>& bannerId,
                                              const std::optional<std::string>& interstitialId) {
    // The ids count only on the call that creates the instance; a missing id becomes an empty
    // string.
    if (!instance) {
        instance = std::make_unique<CustomAdvertise>(Token{}, bannerId.value_or(""),
                                                     interstitialId.value_or(""));
    }
    return *instance;
}

CustomAdvertise* CustomAdvertise::instanceOrNull() {
    return instance.get();
}

void CustomAdvertise::destroyInstance() {
    instance.reset();
}

void CustomAdvertise::reachabilityChanged(bool reachable) {
    if (reachable) {
        // hasGetMessage stays set when the network drops, so the news is fetched once per
        // instance, however often the connection returns.
        if (!hasGetMessage) {
            hasGetMessage = true;
            news_ =
                std::make_unique<SendMessage>(Config::getMessageXml, Config::filePath,
                                              Config::getMessageNetUrl, Config::getMessagePicture);
        }
        isCanNet = true;
        showBanner();
        return;
    }
    // Both public flags are cleared before the event, so listeners already see the offline state.
    // isShow is left for hideAd(), which uses it to decide whether to report 0 itself.
    adShow = false;
    isCanNet = false;
    sendHeight(0);
    hideAd();
}

void CustomAdvertise::bannerReceived(double width, double height) {
    // A banner without a size cannot be laid out; it is not one.
    if (!(width > 0) || !(height > 0)) {
        // Written as negated comparisons so that NaN is rejected as well as zero and negative
        // sizes; a zero width would otherwise be divided by below.
        return;
    }
    isShow = true;
    adShow = true;
    // Computed from the first banner only and kept for later ones. A 320x50 banner on a 750-wide
    // screen gives 750 * 50 / 320 = 117.1875.
    if (adHeight == 0) {
        const auto* info = device::Services::current().deviceInfo;
        const double screenWidth = info != nullptr ? info->screenWidth() : Config::screenWidth;
        adHeight = screenWidth * height / width;
    }
    sendHeight(adHeight);
}

// The first four failures each start another load; the fourth also removes the handler, so later
// failures no longer arrive here.
void CustomAdvertise::interstitialFailed() {
    ++failTime;
    ads_->loadInterstitial();
    if (failTime >= kMaxReloads) {
        ads_->onInterstitialFailed(nullptr);
    }
}

void CustomAdvertise::showSreenAd(const std::string& mode) {
    // The first call that finds the ad ready shows it and hides the banner. The next call brings
    // the banner back, and showTime makes that happen once; calls after that do nothing.
    if (!hasShow && ads_ != nullptr && ads_->isInterstitialReady() && mode == "auto") {
        hasShow = true;
        ads_->showInterstitial();
        hideAd();
    } else if (hasShow && showTime == 0) {
        showTime = 1;
        showBanner();
    }
}

void CustomAdvertise::setAdPosition(const std::string& position) {
    if (position == "top") {
        localPostion = device::AdPosition::TopCenter;
    } else if (position == "bottom") {
        localPostion = device::AdPosition::BottomCenter;
    } else if (position == "center") {
        localPostion = device::AdPosition::MiddleCenter;
    }
    showBanner();
}

void CustomAdvertise::hideAd() {
    // Also a banner still on its way, which would otherwise show after the network was lost.
    if (ads_ != nullptr) {
        ads_->hideBanner();
    }
    // Only a banner that was actually received has taken up space, so otherwise there is no height
    // to give back.
    if (isShow) {
        sendHeight(0);
    }
    adShow = false;
    isShow = false;
}

void CustomAdvertise::showBanner() {
    if (ads_ != nullptr) {
        ads_->showBanner(adStyle, localPostion);
    }
}

// Dispatches synchronously on the stack event, so the fields it reports must be set before the
// call.
void CustomAdvertise::sendHeight(double height) {
    CustomAdEvent received(CustomAdEvent::AD_RECEIVE);
    received.adHeight = height;
    dispatchEvent(received);
}
