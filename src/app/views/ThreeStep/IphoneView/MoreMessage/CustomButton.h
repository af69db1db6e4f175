#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/Node.h"
#include "toolkit/Observable.h"
#include "toolkit/Subscription.h"

namespace tk {
class Picture;
class Rect;
}  // namespace tk

namespace MoreMessage {

// A round picture button of the favourites panel, with a highlight behind the picture while it
// is pressed. A button with two pictures switches between them on each click (state 0 and 1);
// the host can also set the state itself, to make the face follow what it does.
class CustomButton : public tk::Node {
public:
    explicit CustomButton(std::string name = {}, std::vector<std::string> pictures = {});
    ~CustomButton() override;

    // The picture of state 0 and, for two-state buttons, of state 1.
    tk::Observable<std::vector<std::string>> clickPngArray;
    // Colour of the press highlight; 0 makes it fully transparent.
    tk::Observable<std::uint32_t> downColor{0x1F96D8};

    unsigned btnState() const { return btnState_; }
    // Shows picture 0 for state 0 and picture 1 otherwise; nothing when the state is the same.
    void changeBtnState(unsigned state);

    tk::Picture* btnPng = nullptr;
    tk::Rect* downRect = nullptr;

protected:
    void onResize() override;

private:
    void showPicture();
    void press();
    void pointerMoved(double stageX, double stageY);
    void release();
    void clicked();

    unsigned btnState_ = 0;
    tk::Subscription picturesChange_;
    tk::Subscription colourChange_;
    tk::Subscription moveListener_;
    tk::Subscription upListener_;
};

}  // namespace MoreMessage
