#pragma once

#include <memory>

#include "toolkit/Node.h"
#include "toolkit/Subscription.h"

namespace tk {
class Label;
class Picture;
class Rect;
}  // namespace tk

class EndControlButtonGroup;

// The end panel of a lesson screen, "playOverGroup": over the dimmed screen a card with its
// picture, its title, the buttons to another lesson and a close picture. It covers the whole
// screen, so nothing under it takes a touch while it shows. Hidden at first.
class LessonEndPanel : public tk::Node {
public:
    // What only the listening step's panel has.
    struct Parts {
        // A line under the title that says what the buttons offer.
        bool hint = false;
        // A picture under the card, shown while a banner ad is on screen; the card stands higher.
        bool adPicture = false;
    };

    // The buttons are the screen's own group, which the panel places on its card.
    LessonEndPanel(std::unique_ptr<EndControlButtonGroup> buttons, Parts parts);
    ~LessonEndPanel() override;

    // Over a screen of this size, the measures of a 750-wide phone grown by `scale`.
    void place(double width, double height, double scale);

    EndControlButtonGroup* buttons() const { return buttons_; }
    tk::Picture* closeButton() const { return close_; }
    // Null unless Parts::adPicture.
    tk::Picture* adPicture() const { return ad_; }

private:
    void showHint();

    tk::Rect* backdrop_ = nullptr;
    tk::Node* card_ = nullptr;
    tk::Picture* picture_ = nullptr;
    tk::Label* title_ = nullptr;
    tk::Label* hint_ = nullptr;
    EndControlButtonGroup* buttons_ = nullptr;
    tk::Picture* close_ = nullptr;
    tk::Picture* ad_ = nullptr;
    tk::Subscription hintNext_;
    tk::Subscription hintPre_;
};
