/*
 * Adds three layers, hidden at first, to a lesson screen and fits them to its size; showing them
 * is left to whoever uses the accessors. Plain pointers to the new nodes are kept, so place()
 * needs an object built with a screen: a default-constructed one holds nulls.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/LessonCovers.h"

#include <algorithm>

#include "app/views/ThreeStep/IphoneView/PopUpGroup.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"

namespace {

// The network-error picture at its own size.
constexpr double kNetWidth = 480;
constexpr double kNetHeight = 320;

}  // namespace

LessonCovers::LessonCovers(tk::Node& screen) {
    topMask_ = screen.add<tk::Rect>("topMask", 0x000000);
    topMask_->setFillAlpha(0.4);
    topMask_->setVisible(false);

    popUpProgress_ = screen.add<PopUpGroup>();
    popUpProgress_->setVisible(false);

    netGroup_ = screen.add<tk::Node>("netGroup");
    netGroup_->setMouseEnabled(true);
    // It comes up over the download pop-up, which must not show around its edges.
    netBack_ = netGroup_->add<tk::Rect>("netBack", 0x000000);
    netBack_->setFillAlpha(0.4);
    netBack_->setMouseEnabled(false);
    netPicture_ = netGroup_->add<tk::Picture>("netPicture", "Asset/netError.png");
    netPicture_->setScaleMode(tk::ScaleMode::Letterbox);
    netPicture_->setMouseEnabled(false);
    netGroup_->setVisible(false);
}

void LessonCovers::place(double w, double h, double s) {
    topMask_->setSize(w, h);

    // At width 750 and scale 1 the pop-up is min(600, 640) = 600 wide and 300 high, leaving 75 on
    // either side.
    const double popUpWidth = std::min(w * 0.8, 640.0 * s);
    const double popUpHeight = popUpWidth * 0.5;
    popUpProgress_->move((w - popUpWidth) / 2, (h - popUpHeight) / 2);
    popUpProgress_->setSize(popUpWidth, popUpHeight);

    netGroup_->setSize(w, h);
    netBack_->setSize(w, h);
    const double netWidth = std::min(w * 0.8, kNetWidth * s);
    // The height follows the capped width to keep 480:320, so a width of 400 gives about 267.
    const double netHeight = netWidth * kNetHeight / kNetWidth;
    netPicture_->move((w - netWidth) / 2, (h - netHeight) / 2);
    netPicture_->setSize(netWidth, netHeight);
}
