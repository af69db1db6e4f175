#pragma once

#include "toolkit/Node.h"

namespace tk {
class Label;
class Picture;
class Rect;
}  // namespace tk

// The download pop-up: a card with a caption, a progress bar with its percentage and a close
// button. The close button sends "closePopUp" (plain); what closing means is up to the host.
class PopUpGroup : public tk::Node {
public:
    static constexpr const char* kCaption = "课程下载中…";

    PopUpGroup();
    ~PopUpGroup() override;

    // The bar's length is 0.6 x the pop-up's width x `rate`; the rate is held to [0, 1].
    void setProgressLength(double rate);
    double progressRate() const { return rate_; }

    tk::Rect* bar() const { return bar_; }
    tk::Rect* barTrack() const { return track_; }
    tk::Label* caption() const { return caption_; }
    tk::Label* percent() const { return percent_; }
    tk::Picture* closeBtn() const { return closeBtn_; }

protected:
    void onResize() override;

private:
    void layout();
    void showRate();

    tk::Rect* card_ = nullptr;
    tk::Label* caption_ = nullptr;
    tk::Rect* track_ = nullptr;
    tk::Rect* bar_ = nullptr;
    tk::Label* percent_ = nullptr;
    tk::Picture* closeBtn_ = nullptr;
    double rate_ = 0;
};
