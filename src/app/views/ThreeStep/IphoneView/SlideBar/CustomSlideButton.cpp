#include "app/views/ThreeStep/IphoneView/SlideBar/CustomSlideButton.h"

#include <algorithm>

#include "toolkit/PointerEvent.h"
#include "toolkit/Rect.h"
#include "toolkit/Stage.h"

namespace {

constexpr std::uint32_t kOnColour = 0x4DD963;
constexpr std::uint32_t kOffColour = 0xFFFFFF;
// A white track on a white panel needs an edge to be seen.
constexpr std::uint32_t kOffEdge = 0xD5DCE3;
constexpr std::uint32_t kKnobEdge = 0xC9D1D9;

}  // namespace

CustomSlideButton::CustomSlideButton(std::string name)
    : tk::Node(std::move(name)), moveEffect(nullptr, 200) {
    slot = add<tk::Rect>("slot", kOffColour);
    slide = add<tk::Node>("slide");
    knobFace_ = slide->add<tk::Rect>("knob", 0xFFFFFF);
    moveEffect.setTarget(slide);
    moveEffect.setEasing(tk::Animation::easeOut);

    colourChange_ = backRectColor.bind([this](const std::uint32_t& c) {
        slot->setFillColor(c);
        slot->setStroke(c == kOffColour ? kOffEdge : c, slot->strokeWidth());
    });
    stateChange_ = state.subscribe([this](const std::string& v) { applyState(v); });
    pressListener_ = slide->listen(
        "mouseDown", [this](tk::Event& e) { press(static_cast<tk::PointerEvent&>(e)); });
    setSize(102, 62);
}

CustomSlideButton::~CustomSlideButton() = default;

void CustomSlideButton::onResize() {
    const double w = width(), h = height();
    slot->move(0, 0);
    slot->setSize(w, h);
    slot->setCornerRadius(h / 2);
    slot->setStroke(slot->strokeColor(), std::max(1.0, h / 31));
    // A round knob as tall as the track.
    slide->setSize(h, h);
    knobFace_->setSize(h, h);
    knobFace_->setCornerRadius(h / 2);
    knobFace_->setStroke(kKnobEdge, std::max(1.0, h / 62));
    moveEffect.stop();
    slide->setX(state.get() == STS_ON ? onX() : offX());
}

double CustomSlideButton::offX() const {
    return slot->x();
}

double CustomSlideButton::onX() const {
    return std::max(slot->x(), slot->width() - slide->width());
}

double CustomSlideButton::clampKnob(double x) const {
    // Not std::clamp: its range is empty when the knob is wider than the track.
    return std::max(offX(), std::min(x, onX()));
}

double CustomSlideButton::pointerX(const tk::PointerEvent& e) const {
    return e.stageX - stageX();
}

void CustomSlideButton::press(const tk::PointerEvent& e) {
    tk::Stage* root = stage();
    if (root == nullptr) {
        return;
    }
    moveListener_ = root->listen(
        "mouseMove", [this](tk::Event& ev) { drag(static_cast<tk::PointerEvent&>(ev)); });
    releaseListener_ = root->listen("mouseUp", [this](tk::Event&) { release(); });
    tapListener_ = slide->listen("click", [this](tk::Event&) { tap(); });
    // A knob still sliding from the last tap is taken where it is going, so that a quick second
    // tap is judged from that end.
    moveEffect.end();
    differX = pointerX(e) - slide->x();
}

void CustomSlideButton::drag(const tk::PointerEvent& e) {
    // A drag is not a tap.
    tapListener_.reset();
    // The finger holds the knob now, not the animation.
    moveEffect.stop();
    slide->setX(clampKnob(pointerX(e) - differX));
}

void CustomSlideButton::release() {
    moveListener_.reset();
    releaseListener_.reset();
    if (slide->x() + slide->width() / 2 < slot->width() / 2) {
        slideOff();
    } else {
        slideOn();
    }
}

void CustomSlideButton::tap() {
    tapListener_.reset();
    state = state.get() == STS_ON ? STS_OFF : STS_ON;
}

void CustomSlideButton::slideOn() {
    if (state.get() != STS_ON) {
        state = STS_ON;
    }
    moveKnobTo(onX());
}

void CustomSlideButton::slideOff() {
    if (state.get() != STS_OFF) {
        state = STS_OFF;
    }
    moveKnobTo(offX());
    moveListener_.reset();
}

void CustomSlideButton::applyState(const std::string& value) {
    backRectColor = value == STS_ON ? kOnColour : kOffColour;
    if (value == STS_ON) {
        moveKnobTo(onX());
    } else {
        moveKnobTo(offX());
        moveListener_.reset();
    }
    dispatchEvent(value);
}

void CustomSlideButton::moveKnobTo(double x) {
    if (moveEffect.isPlaying() && moveEffect.xTo == x) {
        return;  // already on its way there
    }
    moveEffect.stop();
    if (slide->x() == x) {
        return;
    }
    if (!onStage()) {
        slide->setX(x);  // nothing animates off the stage
        return;
    }
    moveEffect.setDuration(slideDuration);
    moveEffect.xFrom.reset();
    moveEffect.xTo = x;
    moveEffect.play();
}

void CustomSlideButton::cleanEvent() {
    moveListener_.reset();
    releaseListener_.reset();
    tapListener_.reset();
    pressListener_.reset();
}
