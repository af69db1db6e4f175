#pragma once

#include <functional>
#include <memory>

#include "device/Orientation.h"
#include "toolkit/LifeToken.h"

class QWindow;

namespace tk {
class Stage;
}

namespace desktop {

// The display's orientation on a desktop: turning exchanges the stage's width and height, and
// the window's, and the change is reported on the next turn of the event loop. A profile whose
// display does not turn ignores every request.
class DesktopOrientation : public device::Orientation {
public:
    DesktopOrientation(tk::Stage& stage, bool turns);

    // The window that shows the stage, once there is one (none when headless).
    void setWindow(QWindow* window) { window_ = window; }

    device::ScreenOrientation current() const override { return current_; }
    bool supportsChanges() const override { return turns_; }
    void request(device::ScreenOrientation orientation) override;
    void setOnChange(std::function<void(device::ScreenOrientation)> onChange) override;
    void keepAwake(bool awake) override { awake_ = awake; }
    bool awake() const { return awake_; }

private:
    tk::Stage& stage_;
    bool turns_;
    QWindow* window_ = nullptr;
    device::ScreenOrientation current_ = device::ScreenOrientation::Portrait;
    std::function<void(device::ScreenOrientation)> onChange_;
    bool awake_ = false;
    tk::LifeToken alive_;
};

}  // namespace desktop
