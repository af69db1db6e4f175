/*
 * Adds close and turn icons, a progress bar and a landscape mode to the base video player.
 * startPlayVideo() puts up the small close icon, and metaDataArrived() then brings the other icons
 * and a frame callback that redraws the bar. A tap on the turn icon leads through turn() to
 * turnedToLandscape(), directly or once the display reports its change. cleanVideo() takes
 * everything down; after a turn it leaves the last steps to finishClose(), which waits for the
 * display or a timeout. Both ways of closing end with the view hidden and "videoClose" dispatched.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ExtendVideoCustomUi.h"

#include <algorithm>

#include "app/Config.h"
#include "app/views/ControlAdvertise/CustomAdvertise.h"
#include "device/Orientation.h"
#include "device/Services.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"
#include "toolkit/Stage.h"

namespace {

// Fetched anew on each use and possibly null, so callers check it before they use it.
device::Orientation* orientation() {
    return device::Services::current().orientation;
}

}  // namespace

ExtendVideoCustomUi::ExtendVideoCustomUi() : VideoCustomUi("videoUi") {
    addEventListener("click", [this](tk::Event& e) {
        auto* hit = dynamic_cast<tk::Node*>(e.target());
        // A target that is not a node yields an empty name, which matches none of the icons.
        const std::string name = hit != nullptr ? hit->name() : "";
        if (name == "turn") {
            turn();
        } else if (name == "closeSmall" || name == "closeBig") {
            cleanVideo();
        }
    });
    tk::Node::setVisible(false);
}

ExtendVideoCustomUi::~ExtendVideoCustomUi() {
    stopProgress();
    if (auto* o = orientation(); o != nullptr && closing_) {
        o->setOnChange(nullptr);
    }
}

// Icons start hidden; layout() or turnedToLandscape() shows them once they have a place.
tk::Picture* ExtendVideoCustomUi::icon(const std::string& name, const std::string& source) {
    auto* picture = add<tk::Picture>(name, source);
    picture->setScaleMode(tk::ScaleMode::Letterbox);
    picture->setVisible(false);
    return picture;
}

void ExtendVideoCustomUi::startPlayVideo(const std::string& name) {
    // Filled before the first icon is made, since that icon takes its source from entry 0.
    pictureArray_ = {"Asset/learnClassAsset/videoSmallClose.png",
                     "Asset/learnClassAsset/videoTurn.png",
                     "Asset/learnClassAsset/videoBigClose.png"};
    // The small close icon is there from the start: a video that never comes can be closed.
    if (closeSmallSprite_ == nullptr) {
        closeSmallSprite_ = icon("closeSmall", pictureArray_[0]);
    }
    VideoCustomUi::startPlayVideo(name);
    layout();
}

void ExtendVideoCustomUi::metaDataArrived() {
    loadPictures();
    // A nonzero id means the callback is already registered, so metadata arriving again does not
    // add a second one.
    if (progressFrame_ == 0 && stage() != nullptr) {
        progressFrame_ = stage()->scheduler().addFrameCallback([this] { drawProgress(); });
    }
}

void ExtendVideoCustomUi::loadPictures() {
    // The painter reads each picture when it first draws it; here they take their places.
    while (pictureNum_ < 3) {
        // `pictureNum_` keeps its value between calls: after one full pass it is 3 and the loop is
        // skipped, until cleanVideo() sets it back to 0.
        const std::string& source = pictureArray_[pictureNum_];
        switch (pictureNum_) {
            case 0:
                // Normally startPlayVideo() has made this icon already; a second one would leave
                // the first on screen with no pointer to it.
                if (closeSmallSprite_ == nullptr) {
                    closeSmallSprite_ = icon("closeSmall", source);
                }
                break;
            case 1:
                turnSprite_ = icon("turn", source);
                break;
            default:
                closeBigSprite_ = icon("closeBig", source);
                break;
        }
        ++pictureNum_;
    }
    pictureLoadFinish_ = true;
    layout();
}

void ExtendVideoCustomUi::layout() {
    VideoCustomUi::layout();
    // A tenth of the video's width, or of the frame's while that width is still 0: a video 750
    // wide gets icons 75 wide.
    const double iconWidth = 0.1 * (vw_ > 0 ? vw_ : frameWidth());
    const double iconHeight = iconWidth * kSmallIconRatio;
    // While turned, the small icons are left as they are, so a layout in landscape does not bring
    // back what turn() has hidden.
    if (closeSmallSprite_ != nullptr && !isHasTurn_) {
        // Over the video's right corner, or over the frame's until the video is known.
        const double right = vw_ > 0 ? vx_ + vw_ : frameWidth();
        const double top = vw_ > 0 ? vy_ : frameHeight() * 0.3;
        closeSmallSprite_->setSize(iconWidth, iconHeight);
        closeSmallSprite_->move(right - iconWidth, top - iconHeight);
        closeSmallSprite_->setVisible(true);
    }
    if (pictureLoadFinish_ && !isHasTurn_ && turnSprite_ != nullptr) {
        turnSprite_->setSize(iconWidth, iconHeight);
        turnSprite_->move(vx_ + vw_ - iconWidth, vy_ + vh_);
        turnSprite_->setVisible(true);
    }
    if (!videoMessage().isNull()) {
        // The two bars are made on the first layout that has video data and reused until
        // cleanVideo() drops them. The back bar is added first, so the filled one lies over it.
        if (backProgressRect_ == nullptr) {
            backProgressRect_ = add<tk::Rect>("backProgressRect", 0xFCF5F5);
            backProgressRect_->setFillAlpha(0.28);
            backProgressRect_->setMouseEnabled(false);
            beforeProgressRect_ = add<tk::Rect>("beforeProgressRect", 0x00CCFF);
            beforeProgressRect_->setMouseEnabled(false);
        }
        // The bar covers the lowest 3% of the video: with a height of 400 it starts 388 down and
        // is 12 high.
        backProgressRect_->move(vx_, vy_ + 0.97 * vh_);
        backProgressRect_->setSize(vw_, 0.03 * vh_);
        drawProgress();
    }
}

void ExtendVideoCustomUi::drawProgress() {
    // Runs on every frame while registered, and so may be called when there is no bar or no data
    // to draw from.
    if (beforeProgressRect_ == nullptr || videoMessage().isNull()) {
        return;
    }
    beforeProgressRect_->move(vx_, vy_ + 0.97 * vh_);
    // With a video 750 wide, a play rate of 0.25 makes the filled part 187.5 wide.
    beforeProgressRect_->setSize(vw_ * getVideoMessage(VIDEO_PLAY_RATE), 0.03 * vh_);
}

void ExtendVideoCustomUi::stopProgress() {
    // Zero stands for "no callback", which makes a repeated call harmless.
    if (progressFrame_ != 0) {
        tk::Scheduler::current().removeFrameCallback(progressFrame_);
        progressFrame_ = 0;
    }
}

void ExtendVideoCustomUi::turn() {
    if (auto* ad = CustomAdvertise::instanceOrNull()) {
        ad->hideAd();
    }
    // Set ahead of the layout() in turnedToLandscape(), which would otherwise show the small icons
    // again.
    isHasTurn_ = true;
    backgroupAlpha_ = 1;
    if (turnSprite_ != nullptr) {
        turnSprite_->setVisible(false);
    }
    if (closeSmallSprite_ != nullptr) {
        closeSmallSprite_->setVisible(false);
    }
    auto* o = orientation();
    if (o == nullptr || !o->supportsChanges()) {
        // The display stays as it is: the big close icon is the way out at once.
        turnedToLandscape();
        return;
    }
    // The listener is in place before the request, so a change reported during the request is not
    // missed.
    o->setOnChange([this](device::ScreenOrientation) { turnedToLandscape(); });
    o->request(device::ScreenOrientation::Landscape);
}

void ExtendVideoCustomUi::turnedToLandscape() {
    auto* o = orientation();
    if (o != nullptr && o->supportsChanges()) {
        // One report is enough; later changes of the display must not run this step again.
        o->setOnChange(nullptr);
        // The longer side becomes the width: a screen of 750 x 1334 gives 1334 x 750. Without
        // support for changes the size stays, as the display has not turned.
        setSize(std::max(Config::screenWidth, Config::screenHeight),
                std::min(Config::screenWidth, Config::screenHeight));
    }
    if (closeBigSprite_ == nullptr) {
        closeBigSprite_ = icon("closeBig", "Asset/learnClassAsset/videoBigClose.png");
    }
    closeBigSprite_->move(0, 0);
    closeBigSprite_->setSize(kBigCloseSize, kBigCloseSize);
    closeBigSprite_->setVisible(true);
    layout();
}

void ExtendVideoCustomUi::cleanVideo() {
    // A second tap while the display is turning back must not start the closing again.
    if (closing_) {
        return;
    }
    closeStream();
    stopProgress();
    // Together with the counter below, this makes the next video build its icons anew.
    pictureLoadFinish_ = false;
    pictureNum_ = 0;
    backgroupAlpha_ = 0.8;
    // Detaches a part at once but leaves its deletion to the stage, because the icon just tapped
    // may be the target of the click still being dispatched. The pointer is cleared so that
    // layout() and drawProgress() pass over the part.
    auto drop = [this](auto*& part) {
        if (part != nullptr) {
            auto removed = removeChild(part);
            if (auto* s = stage()) {
                s->deferDelete(std::move(removed));
            }
            part = nullptr;
        }
    };
    drop(closeSmallSprite_);
    drop(turnSprite_);
    drop(closeBigSprite_);
    drop(backProgressRect_);
    drop(beforeProgressRect_);
    auto* o = orientation();
    // Remembered here because the flag is cleared before the way of closing is chosen.
    const bool wasTurned = isHasTurn_;
    isHasTurn_ = false;
    if (wasTurned && o != nullptr && o->supportsChanges()) {
        // Set before the listener and the request, since finishClose() does nothing unless this
        // flag is on.
        closing_ = true;
        o->setOnChange([this](device::ScreenOrientation) { finishClose(); });
        o->request(device::ScreenOrientation::Portrait);
        // A display that never reports the turn does not keep the lesson waiting.
        turnBackWait_ = stage()->scheduler().setTimeout(kTurnBackWaitMs, [this] { finishClose(); });
        return;
    }
    // Nothing to wait for here: the display was not turned or cannot report it, so closing
    // finishes within this call.
    if (o != nullptr) {
        o->setOnChange(nullptr);
        o->request(device::ScreenOrientation::Portrait);
    }
    layout();
    tk::Node::setVisible(false);
    dispatchEvent("videoClose");
}

void ExtendVideoCustomUi::finishClose() {
    // Both the display's report and the timeout lead here; whichever comes first does the work,
    // and the other finds the flag off.
    if (!closing_) {
        return;
    }
    closing_ = false;
    // Cancels the timeout, so that it cannot fire into a later closing.
    turnBackWait_.reset();
    if (auto* o = orientation()) {
        o->setOnChange(nullptr);
    }
    if (auto* ad = CustomAdvertise::instanceOrNull()) {
        ad->setAdPosition("bottom");
    }
    // The shorter side is the width again: 1334 x 750 goes back to 750 x 1334.
    setSize(std::min(Config::screenWidth, Config::screenHeight),
            std::max(Config::screenWidth, Config::screenHeight));
    layout();
    tk::Node::setVisible(false);
    // Dispatched last, so listeners find the flags reset and the view already hidden.
    dispatchEvent("videoClose");
}
