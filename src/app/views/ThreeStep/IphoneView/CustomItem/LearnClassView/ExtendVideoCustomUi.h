#pragma once

#include <string>
#include <vector>

#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/VideoCustomUi.h"
#include "toolkit/Scheduler.h"

namespace tk {
class Picture;
class Rect;
}  // namespace tk

// The lesson's video overlay: the video in a dimmed portrait frame with a thin progress bar, a
// small close icon above its right corner and a rotate icon below it. The rotate icon turns the
// display to landscape, makes the frame opaque and hides the banner; a big close icon then
// closes it. Closing turns the display back when it had turned, then sends "videoClose".
class ExtendVideoCustomUi : public VideoCustomUi {
public:
    // The pictures' own sizes.
    static constexpr double kSmallIconRatio = 1.0;
    static constexpr double kBigCloseSize = 96;
    // How long closing waits for the display to turn back before it finishes anyway.
    static constexpr double kTurnBackWaitMs = 1000;

    ExtendVideoCustomUi();
    ~ExtendVideoCustomUi() override;

    void startPlayVideo(const std::string& name) override;
    void cleanVideo() override;

    const std::vector<std::string>& pictureArray() const { return pictureArray_; }
    tk::Picture* closeSmallSprite() const { return closeSmallSprite_; }
    tk::Picture* turnSprite() const { return turnSprite_; }
    tk::Picture* closeBigSprite() const { return closeBigSprite_; }
    tk::Rect* beforeProgressRect() const { return beforeProgressRect_; }
    tk::Rect* backProgressRect() const { return backProgressRect_; }
    unsigned pictureNum() const { return pictureNum_; }
    bool pictureLoadFinish() const { return pictureLoadFinish_; }
    bool isHasTurn() const { return isHasTurn_; }
    double backgroupAlpha() const { return backgroupAlpha_; }

protected:
    void layout() override;
    void metaDataArrived() override;
    bool turned() const override { return isHasTurn_; }
    double backgroundAlpha() const override { return backgroupAlpha_; }

private:
    void loadPictures();
    void turn();
    void turnedToLandscape();
    void finishClose();
    void drawProgress();
    void stopProgress();
    tk::Picture* icon(const std::string& name, const std::string& source);

    std::vector<std::string> pictureArray_;
    tk::Picture* closeSmallSprite_ = nullptr;
    tk::Picture* turnSprite_ = nullptr;
    tk::Picture* closeBigSprite_ = nullptr;
    tk::Rect* backProgressRect_ = nullptr;
    tk::Rect* beforeProgressRect_ = nullptr;
    unsigned pictureNum_ = 0;
    bool pictureLoadFinish_ = false;
    double backgroupAlpha_ = 0.8;
    bool isHasTurn_ = false;
    bool closing_ = false;
    tk::Scheduler::TaskId progressFrame_ = 0;
    tk::Subscription turnBackWait_;
};
