#pragma once

#include "toolkit/Node.h"
#include "toolkit/Subscription.h"

namespace tk {
class Label;
class Rect;
}  // namespace tk

namespace practice {

// A small badge over a lesson picture with the speed of the speaker's lines ("0.75x"), shown only
// when it is not 1.0x; a tap on it goes back to 1.0x.
class SpeedBadge : public tk::Node {
public:
    SpeedBadge();

    // In the top right corner of `picture`, a sibling of the badge, scaled by `s`. With an
    // `aspect` (width / height), the corner of a picture of that shape letterboxed in the node.
    void placeOn(const tk::Node& picture, double s, double aspect = 0);

private:
    void show(double speed);

    tk::Rect* back_ = nullptr;
    tk::Label* label_ = nullptr;
    tk::Subscription speed_;
};

}  // namespace practice
