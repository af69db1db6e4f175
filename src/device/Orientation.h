#pragma once

#include <functional>

namespace device {

enum class ScreenOrientation { Portrait, Landscape };

// Display orientation requests and change reports, and keeping the device awake.
class Orientation {
public:
    virtual ~Orientation() = default;
    virtual ScreenOrientation current() const = 0;
    // False on a device (or profile) whose display never turns: requests do nothing.
    virtual bool supportsChanges() const = 0;
    virtual void request(ScreenOrientation orientation) = 0;
    virtual void setOnChange(std::function<void(ScreenOrientation)> onChange) = 0;
    virtual void keepAwake(bool awake) = 0;
};

}  // namespace device
