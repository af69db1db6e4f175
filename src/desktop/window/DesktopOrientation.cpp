/*
 * A request swaps the sizes at once, while the callback runs later, from a task posted to the
 * stage's scheduler.
 */
#include "desktop/window/DesktopOrientation.h"

#include <QWindow>

#include "toolkit/Stage.h"

namespace desktop {

DesktopOrientation::DesktopOrientation(tk::Stage& stage, bool turns)
    : stage_(stage), turns_(turns) {}

void DesktopOrientation::request(device::ScreenOrientation orientation) {
    // Repeating the current orientation must stop here: a second swap would turn the sizes back.
    if (!turns_ || orientation == current_) {
        return;
    }
    current_ = orientation;
    stage_.setSize(stage_.height(), stage_.width());
    if (window_ != nullptr) {
        window_->resize(window_->height(), window_->width());
    }
    stage_.markDirty();
    std::weak_ptr<void> alive = alive_.watch();
    stage_.scheduler().post([this, alive, orientation] {
        if (alive.expired() || !onChange_) {
            return;
        }
        // Called through a copy, so a callback may replace onChange_ without destroying the
        // function being run.
        auto onChange = onChange_;
        onChange(orientation);
    });
}

void DesktopOrientation::setOnChange(std::function<void(device::ScreenOrientation)> onChange) {
    onChange_ = std::move(onChange);
}

}  // namespace desktop
