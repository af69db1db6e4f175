/*
 * Shows a banner and a full-screen ad on the stage from pictures it downloads by ad unit id. Both
 * kinds pass through fetch, which defers to the scheduler, and then send, which downloads, checks
 * and stores the picture and hands its callback an address, or an empty string on failure. Each
 * kind has its own Slot, so a new request replaces the pending one of its kind and leaves the
 * other alone. setIds has to come before showBanner, because an empty banner id ends as a failed
 * banner. An interstitial is loaded ahead and used up by one showing.
 */
#include "app/views/ControlAdvertise/HouseAdNetwork.h"

#include <algorithm>
#include <vector>

#include "device/ImageDecoder.h"
#include "device/PrivateStorage.h"
#include "toolkit/Label.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"
#include "toolkit/Scheduler.h"
#include "toolkit/Stage.h"

namespace {

// Ids become file names and address paths: only characters that need no encoding.
bool isPlainId(const std::string& id) {
    // The loop below would accept all three: an empty id gives it nothing to reject, and dots are
    // allowed characters.
    if (id.empty() || id == "." || id == "..") {
        return false;
    }
    for (char c : id) {
        // Explicit ranges keep the test independent of the locale. "unit-1.a" passes, while "a/b"
        // stops at the slash.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!plain) {
            return false;
        }
    }
    return true;
}

}  // namespace

HouseAdNetwork::HouseAdNetwork(tk::Stage& stage, device::HttpService& http,
                               device::PrivateStorage& storage, const device::ImageDecoder& decoder,
                               std::string contentUrl, bool supported)
    : stage_(stage),
      http_(http),
      storage_(storage),
      decoder_(decoder),
      contentUrl_(std::move(contentUrl)),
      supported_(supported) {}

HouseAdNetwork::~HouseAdNetwork() {
    // Ends pending tasks and requests, whose callbacks hold this object and its slots by
    // reference.
    cancel(bannerSlot_);
    cancel(interstitialSlot_);
    // The stage may already be gone with its nodes; they are its children.
}

void HouseAdNetwork::setIds(const std::string& bannerId, const std::string& interstitialId) {
    bannerId_ = bannerId;
    interstitialId_ = interstitialId;
    // Only the interstitial is loaded ahead; the banner's picture waits for showBanner.
    loadInterstitial();
}

std::string HouseAdNetwork::pictureUrl(const std::string& unitId) const {
    return isPlainId(unitId) ? contentUrl_ + "/ads/" + unitId + ".png" : std::string();
}

void HouseAdNetwork::fetch(const std::string& unitId, Slot& slot,
                           std::function<void(const std::string&)> done) {
    // Has to precede the watch below: cancel renews the token, so a watch taken earlier would
    // already have expired.
    cancel(slot);
    // Sent from the event loop, never inside the call: ads are asked for while the application
    // starts, which waits neither for the network nor for loading the network module.
    std::weak_ptr<void> wanted = slot.wanted.watch();  // ends with the slot's owner too
    slot.waiting = tk::Scheduler::current().callAfter(0, [this, wanted, &slot, unitId, done] {
        // Tested before the slot is touched, since the slot is a member of the object that may be
        // gone.
        if (wanted.expired()) {
            return;
        }
        // The task has run, so a later cancel must not use its id; 0 means nothing is waiting.
        slot.waiting = 0;
        send(unitId, slot, done);
    });
}

void HouseAdNetwork::send(const std::string& unitId, Slot& slot,
                          std::function<void(const std::string&)> done) {
    const std::string url = pictureUrl(unitId);
    // An unusable id takes the same failure path as a failed download, without a request.
    if (url.empty()) {
        done("");
        return;
    }
    std::weak_ptr<void> alive = alive_.watch();
    device::HttpService::Request r;
    r.url = url;
    r.timeoutMs = kTimeoutMs;
    r.maxBytes = kMaxPictureBytes;
    r.onDone = [this, alive, &slot, unitId, done](const device::HttpResult& result) {
        if (alive.expired()) {
            return;
        }
        slot.request = 0;
        std::vector<std::uint8_t> bytes(result.body.begin(), result.body.end());
        const std::string path = "ads/" + unitId + ".png";
        // The order matters: a body that does not decode is never written, so it cannot replace a
        // picture stored earlier for the same unit.
        if (!result.ok || !decoder_.decodes(bytes) || !storage_.writeFile(path, bytes)) {
            done("");
            return;
        }
        done(device::PrivateStorage::addressOf(path));
    };
    slot.request = http_.get(std::move(r));
}

// Works on an idle slot too: with both ids 0, only the token is renewed.
void HouseAdNetwork::cancel(Slot& slot) {
    slot.wanted.renew();
    if (slot.waiting != 0) {
        tk::Scheduler::current().cancel(slot.waiting);
        slot.waiting = 0;
    }
    if (slot.request != 0) {
        http_.cancel(slot.request);
        slot.request = 0;
    }
}

void HouseAdNetwork::showBanner(device::AdSize size, device::AdPosition position) {
    if (!supported_) {
        return;
    }
    // Kept for placeBanner, which runs only once the picture has arrived.
    bannerSize_ = size;
    position_ = position;
    fetch(bannerId_, bannerSlot_, [this, size](const std::string& address) {
        // Written as negated comparisons so that NaN fails as well; a zero width would be a
        // divisor in placeBanner.
        if (address.empty() || !(size.width > 0) || !(size.height > 0)) {
            if (banner_ != nullptr) {
                banner_->setVisible(false);
            }
            // A copy is called, so the running function survives if the listener registers another
            // in its place.
            if (auto failed = bannerFailed_) {
                failed();
            }
            return;
        }
        if (banner_ == nullptr) {
            // Made at the first banner, so that it lies above the screens added before it.
            banner_ = stage_.add<tk::Picture>("adBanner");
            banner_->setScaleMode(tk::ScaleMode::Stretch);
        }
        banner_->setSource(address);
        placeBanner();
        banner_->setVisible(true);
        if (auto received = bannerReceived_) {
            received(size.width, size.height);
        }
    });
}

void HouseAdNetwork::placeBanner() {
    // Stretched to the screen's width as it is held upright, whichever way it is held now: the
    // band the screens leave free is that tall in both orientations.
    const double w = std::min(stage_.width(), stage_.height());
    // On a 1280x720 stage a 320x50 banner gets w = 720 and h = 112.5; at the bottom it lies at x =
    // 280, y = 607.5.
    const double h = w * bannerSize_.height / bannerSize_.width;
    double y = stage_.height() - h;
    if (position_ == device::AdPosition::TopCenter) {
        y = 0;
    } else if (position_ == device::AdPosition::MiddleCenter) {
        y = (stage_.height() - h) / 2;
    }
    banner_->move((stage_.width() - w) / 2, y);
    banner_->setSize(w, h);
}

void HouseAdNetwork::hideBanner() {
    if (!supported_) {
        return;
    }
    // Without this, a picture still on its way would make the banner visible again.
    cancel(bannerSlot_);
    if (banner_ != nullptr) {
        banner_->setVisible(false);
    }
}

void HouseAdNetwork::loadInterstitial() {
    // Cleared first, so a failed load leaves nothing ready, not even the previous picture.
    interstitialReady_ = false;
    if (!supported_) {
        return;
    }
    fetch(interstitialId_, interstitialSlot_, [this](const std::string& address) {
        if (address.empty()) {
            // No retry happens here; loading again is up to the listener.
            if (auto failed = interstitialFailed_) {
                failed();
            }
            return;
        }
        interstitialPicture_ = address;
        interstitialReady_ = true;
    });
}

// Builds the node tree once, hidden; showInterstitial sets the sizes at each showing.
tk::Node& HouseAdNetwork::interstitialNode() {
    if (interstitial_ == nullptr) {
        interstitial_ = stage_.add<tk::Node>("adInterstitial");
        // It takes every touch while it shows.
        interstitial_->setMouseEnabled(true);
        interstitial_->add<tk::Rect>("adBack", 0x101820);
        interstitial_->add<tk::Picture>("adPicture")->setScaleMode(tk::ScaleMode::Letterbox);
        auto* close = interstitial_->add<tk::Node>("closeBtn");
        close->setMouseEnabled(true);
        auto* disc = close->add<tk::Rect>("closeBack", 0x000000);
        disc->setFillAlpha(0.6);
        auto* cross = close->add<tk::Label>("closeText", "×");
        cross->setColor(0xFFFFFF);
        cross->setAlign(tk::TextAlign::Center);
        cross->setVerticalAlign(tk::VerticalAlign::Middle);
        close->addEventListener("click", [this](tk::Event&) { closeInterstitial(); });
        interstitial_->setVisible(false);
    }
    return *interstitial_;
}

void HouseAdNetwork::showInterstitial() {
    if (!supported_ || !interstitialReady_) {
        return;
    }
    // The next showing needs another successful loadInterstitial.
    interstitialReady_ = false;
    tk::Node& node = interstitialNode();
    const double w = stage_.width(), h = stage_.height();
    node.move(0, 0);
    node.setSize(w, h);
    auto* back = node.findByName("adBack");
    back->setSize(w, h);
    auto* picture = static_cast<tk::Picture*>(node.findByName("adPicture"));
    picture->setSource(interstitialPicture_);
    picture->setSize(w, h);
    auto* close = node.findByName("closeBtn");
    // For a width of 720 the button is 72 across, at x = 619.2 and y = 43.2, which leaves 28.8
    // free on the right.
    const double size = w * 0.1;
    close->move(w - size * 1.4, size * 0.6);
    close->setSize(size, size);
    for (const auto& c : close->children()) {
        c->setSize(size, size);
    }
    // Half the side as radius turns the square into a disc.
    static_cast<tk::Rect*>(close->findByName("closeBack"))->setCornerRadius(size / 2);
    static_cast<tk::Label*>(close->findByName("closeText"))->setFontSize(size * 0.7);
    // Above everything added since.
    interstitial_ = stage_.addChild(stage_.removeChild(&node));
    interstitial_->setVisible(true);
    // As on a phone, the back key closes the ad and reaches nothing under it.
    std::weak_ptr<void> alive = alive_.watch();
    stage_.backKeyLayer = [this, alive] {
        if (!alive.expired()) {
            closeInterstitial();
        }
    };
}

void HouseAdNetwork::closeInterstitial() {
    // Gives the back key up again; the hidden node stays for the next showing.
    stage_.backKeyLayer = nullptr;
    if (interstitial_ != nullptr) {
        interstitial_->setVisible(false);
    }
}

// Holds one listener: a later call replaces it, and an empty function turns reporting off.
void HouseAdNetwork::onBannerReceived(std::function<void(double, double)> listener) {
    bannerReceived_ = std::move(listener);
}

void HouseAdNetwork::onBannerFailed(std::function<void()> listener) {
    bannerFailed_ = std::move(listener);
}

void HouseAdNetwork::onInterstitialFailed(std::function<void()> listener) {
    interstitialFailed_ = std::move(listener);
}
