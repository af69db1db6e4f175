#pragma once

#include "toolkit/Event.h"

namespace tk {

// "mouseDown", "mouseMove", "mouseUp" and "click": bubbling, with the pointer on the stage and in
// the target's own coordinates.
class PointerEvent : public Event {
public:
    PointerEvent(std::string type, double stageX, double stageY, double localX, double localY)
        : Event(std::move(type), true),
          stageX(stageX),
          stageY(stageY),
          localX(localX),
          localY(localY) {}
    std::unique_ptr<Event> clone() const override { return std::make_unique<PointerEvent>(*this); }

    double stageX, stageY, localX, localY;
};

// "swipe": a horizontal drag; offsetX is -1 towards the left and +1 towards the right.
class SwipeEvent : public Event {
public:
    explicit SwipeEvent(int offsetX) : Event("swipe", true), offsetX(offsetX) {}
    std::unique_ptr<Event> clone() const override { return std::make_unique<SwipeEvent>(*this); }

    int offsetX;
};

}  // namespace tk
