#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/customMovePicture.h"

#include <utility>

#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "toolkit/Picture.h"
#include "toolkit/Stage.h"

customMovePicture::customMovePicture(std::string name)
    : tk::Node(std::move(name)), move1(nullptr, kMoveDuration), move2(nullptr, kMoveDuration) {
    // The picture area itself takes the presses, so that a swipe anywhere on it reaches the host,
    // and the slot waiting outside stays out of sight.
    setMouseEnabled(true);
    setClipChildren(true);
    group1 = add<tk::Node>("group1");
    image1 = group1->add<tk::Picture>("image1");
    group2 = add<tk::Node>("group2");
    image2 = group2->add<tk::Picture>("image2");
    for (tk::Picture* image : {image1, image2}) {
        image->setScaleMode(tk::ScaleMode::Letterbox);
        image->setMouseEnabled(false);
    }
    move1.setEasing(tk::Animation::easeInOut);
    move2.setEasing(tk::Animation::easeInOut);
    move1End_ = move1.listen("effectEnd", [this](tk::Event&) { moveEnded(); });
    move2End_ = move2.listen("effectEnd", [this](tk::Event&) { moveEnded(); });
}

customMovePicture::~customMovePicture() = default;

void customMovePicture::onResize() {
    for (tk::Node* group : {group1, group2}) {
        group->setSize(width(), height());
    }
    for (tk::Picture* image : {image1, image2}) {
        image->setSize(width(), height());
    }
}

tk::Node* customMovePicture::slot(const std::string& groupName) const {
    return groupName == "group1" ? group1 : group2;
}

tk::Picture* customMovePicture::picture(const std::string& imageName) const {
    return imageName == "image1" ? image1 : image2;
}

void customMovePicture::setImageAc(std::vector<std::string> pictures) {
    imageAc_ = std::move(pictures);
    // A new list makes the old index meaningless.
    centerNum_ = 0;
    picture(centerImage_)->setSource(imageAc_.empty() ? std::string() : imageAc_.front());
}

void customMovePicture::aimMoves() {
    move1.setTarget(slot(centerGroup_));
    move2.setTarget(slot(otherGroup_));
}

void customMovePicture::goToX(const std::string& direction) {
    if (isMoving_) {
        return;
    }
    aimMoves();
    if (direction == "next") {
        move1.xFrom = 0;
        move1.xTo = -moveWidth;
        move2.xFrom = moveWidth;
        move2.xTo = 0;
        if (centerNum_ + 1 >= imageAc_.size()) {
            return;
        }
        ++centerNum_;
    } else {
        move1.xFrom = 0;
        move1.xTo = moveWidth;
        move2.xFrom = -moveWidth;
        move2.xTo = 0;
        if (centerNum_ == 0 || imageAc_.empty()) {
            return;
        }
        --centerNum_;
    }
    isMoving_ = true;
    picture(otherImage_)->setSource(imageAc_[centerNum_]);
    playMoves();
}

void customMovePicture::reStart() {
    // Without pictures there is nothing to show and nothing to report.
    if (imageAc_.empty()) {
        return;
    }
    if (isMoving_) {
        settle();
    }
    aimMoves();
    move1.xFrom = 0;
    move1.xTo = -moveWidth;
    move2.xFrom = moveWidth;
    move2.xTo = 0;
    isMoving_ = true;
    centerNum_ = 0;
    picture(otherImage_)->setSource(imageAc_.front());
    playMoves();
}

void customMovePicture::playMoves() {
    if (!moveEndEvent_) {
        moveEndEvent_ = std::make_unique<CustomEvent>(CustomEvent::MOVE_END);
    }
    if (tk::Stage::currentOrNull() == nullptr) {
        // Nothing animates without a stage: arrive at once.
        slot(centerGroup_)->setX(*move1.xTo);
        slot(otherGroup_)->setX(*move2.xTo);
        pendingEnds_ = 1;
        moveEnded();
        return;
    }
    pendingEnds_ = 2;
    move1.play();
    move2.play();
}

void customMovePicture::settle() {
    // Both slots where the move would have put them, roles exchanged, nothing reported.
    pendingEnds_ = 0;
    move1.stop();
    move2.stop();
    slot(centerGroup_)->setX(*move1.xTo);
    slot(otherGroup_)->setX(*move2.xTo);
    isMoving_ = false;
    std::swap(centerImage_, otherImage_);
    std::swap(centerGroup_, otherGroup_);
    picture(otherImage_)->setSource({});
}

void customMovePicture::moveEnded() {
    // The two moves end on the same frame; the move is over when both have arrived.
    if (pendingEnds_ == 0 || --pendingEnds_ > 0) {
        return;
    }
    isMoving_ = false;
    std::swap(centerImage_, otherImage_);
    std::swap(centerGroup_, otherGroup_);
    picture(otherImage_)->setSource({});
    if (imageAc_.empty()) {
        return;  // the list was taken away during the move: no picture to report
    }
    moveEndEvent_->localPlayNum = centerNum_;
    moveEndEvent_->localPlayRate =
        static_cast<double>(centerNum_ + 1) / static_cast<double>(imageAc_.size());
    dispatchEvent(*moveEndEvent_);
}

void customMovePicture::cleanAll() {
    image1->setSource({});
    image2->setSource({});
    pendingEnds_ = 0;
    move1.stop();
    move2.stop();
    imageAc_.clear();
    isMoving_ = false;
    group1->setX(0);
    group2->setX(moveWidth);
    centerImage_ = "image1";
    otherImage_ = "image2";
    centerGroup_ = "group1";
    otherGroup_ = "group2";
    centerNum_ = 0;
}
