#pragma once

namespace tk {
class Node;
class Picture;
class Rect;
}  // namespace tk

class PopUpGroup;

// What a lesson screen raises over itself while another lesson loads: the mask "topMask" that
// takes every touch, the download pop-up "popUpProgress" and the network-error panel "netGroup".
// They are the screen's own children, on top of the others and hidden at first; the screen (and
// its timeline) shows and hides them.
class LessonCovers {
public:
    LessonCovers() = default;
    explicit LessonCovers(tk::Node& screen);

    // Over a screen of this size, the measures of a 750-wide phone grown by `scale`.
    void place(double width, double height, double scale);

    tk::Rect* topMask() const { return topMask_; }
    PopUpGroup* popUpProgress() const { return popUpProgress_; }
    tk::Node* netGroup() const { return netGroup_; }

private:
    tk::Rect* topMask_ = nullptr;
    PopUpGroup* popUpProgress_ = nullptr;
    tk::Node* netGroup_ = nullptr;
    tk::Rect* netBack_ = nullptr;
    tk::Picture* netPicture_ = nullptr;
};
