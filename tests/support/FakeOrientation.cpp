/*
 * Logs orientation requests and carries them out on a scheduler task, through the same rotate() a
 * test can call directly. Turning to the current orientation reports nothing.
 */
#include "support/FakeOrientation.h"

#include "toolkit/Scheduler.h"

FakeOrientation::FakeOrientation() : alive_(std::make_shared<bool>(true)) {}

FakeOrientation::~FakeOrientation() = default;

void FakeOrientation::request(device::ScreenOrientation orientation) {
    requests_.push_back(orientation);
    if (!autoRotate_ || !supported_) {
        return;
    }
    // The task may outlive the fake, so it checks this token before using the object.
    std::weak_ptr<bool> alive = alive_;
    tk::Scheduler::current().post([this, alive, orientation] {
        if (alive.lock()) {
            rotate(orientation);
        }
    });
}

void FakeOrientation::setOnChange(std::function<void(device::ScreenOrientation)> onChange) {
    onChange_ = std::move(onChange);
}

void FakeOrientation::keepAwake(bool awake) {
    awake_ = awake;
    awakeCalls_.push_back(awake);
}

void FakeOrientation::rotate(device::ScreenOrientation orientation) {
    if (orientation == current_) {
        return;
    }
    // Set before the callback, so a listener that asks current() sees the new value.
    current_ = orientation;
    auto onChange = onChange_;
    if (onChange) {
        onChange(orientation);
    }
}
