#pragma once

#include <cstdint>
#include <string>

#include "toolkit/Animation.h"
#include "toolkit/Node.h"
#include "toolkit/Observable.h"
#include "toolkit/Subscription.h"

namespace tk {
class PointerEvent;
class Rect;
}  // namespace tk

// An on/off switch: a knob that slides along a track, dragged or tapped. After each change of
// state it dispatches a plain event named by the new state ("on" or "off").
class CustomSlideButton : public tk::Node {
public:
    static inline const std::string STS_ON = "on";
    static inline const std::string STS_OFF = "off";

    explicit CustomSlideButton(std::string name = {});
    ~CustomSlideButton() override;

    // Writing a new value applies it (colour, knob, event); writing the current one does nothing.
    tk::Observable<std::string> state{STS_OFF};
    // The track; its fill follows backRectColor.
    tk::Rect* slot = nullptr;
    // The knob.
    tk::Node* slide = nullptr;
    tk::Move moveEffect;
    double slideDuration = 200;
    tk::Observable<std::uint32_t> backRectColor{0xFFFFFF};
    // From the knob's left edge to where it was pressed.
    double differX = 0;

    // The knob's x at either end. When the knob is wider than the track both ends are the track's
    // x, so the knob never leaves the track on the left.
    double offX() const;
    double onX() const;

    // Drops the drag listeners on the stage and the knob's tap listener: the switch takes no more
    // input. Call before leaving the screen that shows it.
    void cleanEvent();

protected:
    void onResize() override;

private:
    void press(const tk::PointerEvent& e);
    void drag(const tk::PointerEvent& e);
    void release();
    void tap();
    void slideOn();
    void slideOff();
    void applyState(const std::string& value);
    void moveKnobTo(double x);
    double clampKnob(double x) const;
    // The pointer's x in this switch's coordinates, where the knob's x lives.
    double pointerX(const tk::PointerEvent& e) const;

    tk::Rect* knobFace_ = nullptr;
    tk::Subscription stateChange_;
    tk::Subscription colourChange_;
    tk::Subscription pressListener_;
    tk::Subscription moveListener_;
    tk::Subscription releaseListener_;
    tk::Subscription tapListener_;
};
