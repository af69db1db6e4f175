#pragma once

#include "toolkit/Node.h"
#include "toolkit/Subscription.h"

class SlideBarRow;
namespace tk {
class Label;
class Rect;
}  // namespace tk

// The side menu's "复习" entry: the number of lines due today, and a tap opens the review screen.
class ReviewMenuRow : public tk::Node {
public:
    static inline const std::string kText = "复习";

    ReviewMenuRow();

    int dueCount() const { return dueCount_; }
    tk::Label* count = nullptr;

protected:
    void onResize() override;

private:
    void refresh();
    void open();

    SlideBarRow* row_ = nullptr;
    tk::Rect* badge_ = nullptr;
    int dueCount_ = 0;
    tk::Subscription changes_;
};
