#pragma once

#include "toolkit/Node.h"

namespace tk {

// A clipped area whose content scrolls vertically (or horizontally) when dragged.
class Scroller : public Node {
public:
    enum class Direction { Vertical, Horizontal };

    explicit Scroller(std::string name = {}, NodeKind kind = NodeKind::Scroller);

    Direction direction() const { return direction_; }
    void setDirection(Direction d);

    // The content group of a plain scroller; lists place their own items instead.
    Node* content();
    void setContentSize(double size);
    double contentSize() const { return contentSize_; }

    double scrollPosition() const { return scroll_; }
    double maxScrollPosition() const;
    void setScrollPosition(double position);
    bool isDragging() const { return dragging_; }
    // While false a press starts no drag (a drag under way goes on).
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    bool scrollEnabled() const { return scrollEnabled_; }

protected:
    // Called after the scroll position changed.
    virtual void onScroll();
    double viewportSize() const;

private:
    void beginDrag(double stageX, double stageY);

    Direction direction_ = Direction::Vertical;
    Node* content_ = nullptr;
    double contentSize_ = 0;
    double scroll_ = 0;
    bool pressed_ = false;
    bool dragging_ = false;
    bool scrollEnabled_ = true;
    double pressPos_ = 0;
    double pressScroll_ = 0;
    Subscription moveListener_;
    Subscription upListener_;
};

}  // namespace tk
