/*
 * Maps the pointer's stage x to a value in the range. A press jumps there at once, then follows
 * stage moves until the release, which sends "changeEnd" even if the value never changed;
 * setValue() itself stays silent.
 */
#include "toolkit/Slider.h"

#include <algorithm>

#include "toolkit/PointerEvent.h"
#include "toolkit/Stage.h"

namespace tk {

Slider::Slider(std::string name) : Node(std::move(name), NodeKind::Slider) {
    addEventListener("mouseDown", [this](Event& e) {
        Stage* s = stage();
        if (s == nullptr) {
            return;
        }
        dragging_ = true;
        setFromStageX(static_cast<PointerEvent&>(e).stageX);
        moveListener_ = s->listen(
            "mouseMove", [this](Event& m) { setFromStageX(static_cast<PointerEvent&>(m).stageX); });
        upListener_ = s->listen("mouseUp", [this](Event&) {
            dragging_ = false;
            moveListener_.reset();
            upListener_.reset();
            dispatchEvent("changeEnd");
        });
    });
}

void Slider::setValue(double v) {
    v = std::clamp(v, min_, max_);
    if (v != value_) {
        value_ = v;
        invalidate();
    }
}

void Slider::setRange(double minimum, double maximum) {
    min_ = minimum;
    // Keeps the bounds ordered for std::clamp.
    max_ = std::max(minimum, maximum);
    setValue(value_);
}

void Slider::setFromStageX(double stageX) {
    // The thumb's centre follows the pointer: at width 220 and height 20, a point 110 from the
    // left gives (110 - 10) / 200 = 0.5. The floor of 1 prevents a division by zero.
    double usable = std::max(1.0, width() - thumbSize());
    double rate = std::clamp((stageX - this->stageX() - thumbSize() / 2) / usable, 0.0, 1.0);
    double v = min_ + rate * (max_ - min_);
    if (v != value_) {
        setValue(v);
        dispatchEvent("change");
    }
}

}  // namespace tk
