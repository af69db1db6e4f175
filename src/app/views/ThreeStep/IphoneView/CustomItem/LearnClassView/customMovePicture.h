#pragma once

#include <memory>
#include <string>
#include <vector>

#include "toolkit/Animation.h"
#include "toolkit/Node.h"
#include "toolkit/Subscription.h"

class CustomEvent;

namespace tk {
class Picture;
}

// The carousel of the slide pictures: two slots that take turns in the centre. A move slides the
// centre slot out and the other slot, holding the new picture, in; when both have arrived the
// slots exchange roles, the picture moved out is dropped and "moveEnd" is dispatched with the
// index of the picture now in the centre (`localPlayNum`) and (index + 1) / number of pictures
// (`localPlayRate`). The background is transparent; swipes are left to the host.
class customMovePicture : public tk::Node {
public:
    // Duration of one move.
    static constexpr double kMoveDuration = 500;

    explicit customMovePicture(std::string name = "customMovePicture");
    ~customMovePicture() override;

    // The host's picture addresses, in slide order; the first goes into the centre at once.
    void setImageAc(std::vector<std::string> pictures);
    const std::vector<std::string>& imageAc() const { return imageAc_; }

    // "next" slides to the following picture, any other value to the preceding one. Dropped while
    // a move runs, and on the last (first) picture.
    void goToX(const std::string& direction);
    // Slides the first picture in from the right, also when it is already in the centre. A move
    // still running is settled first, silently: the restart's "moveEnd" is the one reported.
    void reStart();
    // Back to the state after creation; the host sets imageAc again afterwards.
    void cleanAll();

    bool isMoving() const { return isMoving_; }
    unsigned centerNum() const { return centerNum_; }
    // Names of the picture and the slot in the centre and outside ("image1"/"image2",
    // "group1"/"group2").
    const std::string& centerImage() const { return centerImage_; }
    const std::string& otherImage() const { return otherImage_; }
    const std::string& centerGroup() const { return centerGroup_; }
    const std::string& otherGroup() const { return otherGroup_; }

    // Distance a slot travels in one move: the width of the picture area, set by the host.
    double moveWidth = 0;

    tk::Node* group1 = nullptr;
    tk::Node* group2 = nullptr;
    tk::Picture* image1 = nullptr;
    tk::Picture* image2 = nullptr;
    // move1 takes the centre slot out, move2 brings the other slot in.
    tk::Move move1;
    tk::Move move2;

protected:
    void onResize() override;

private:
    tk::Node* slot(const std::string& groupName) const;
    tk::Picture* picture(const std::string& imageName) const;
    void aimMoves();
    void playMoves();
    void moveEnded();
    void settle();

    std::vector<std::string> imageAc_;
    unsigned centerNum_ = 0;
    bool isMoving_ = false;
    std::string centerImage_ = "image1";
    std::string otherImage_ = "image2";
    std::string centerGroup_ = "group1";
    std::string otherGroup_ = "group2";
    // Ends still to come of the two moves under way.
    int pendingEnds_ = 0;
    std::unique_ptr<CustomEvent> moveEndEvent_;
    tk::Subscription move1End_;
    tk::Subscription move2End_;
};
