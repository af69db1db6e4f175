#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "device/Orientation.h"

// The display's orientation. A request is logged and, unless auto-rotate is off, the display
// turns on a task of the current scheduler and reports the change; a test can also turn it.
class FakeOrientation : public device::Orientation {
public:
    FakeOrientation();
    ~FakeOrientation() override;

    device::ScreenOrientation current() const override { return current_; }
    bool supportsChanges() const override { return supported_; }
    void request(device::ScreenOrientation orientation) override;
    void setOnChange(std::function<void(device::ScreenOrientation)> onChange) override;
    void keepAwake(bool awake) override;

    // Test side: the display turns now; the change is reported at once when it is one.
    void rotate(device::ScreenOrientation orientation);
    void setAutoRotate(bool on) { autoRotate_ = on; }
    // A display that cannot turn: requests are logged and nothing turns.
    void setSupported(bool on) { supported_ = on; }
    const std::vector<device::ScreenOrientation>& requests() const { return requests_; }
    bool awake() const { return awake_; }
    // Every keepAwake() call, in order.
    const std::vector<bool>& awakeCalls() const { return awakeCalls_; }

private:
    std::shared_ptr<bool> alive_;
    device::ScreenOrientation current_ = device::ScreenOrientation::Portrait;
    std::function<void(device::ScreenOrientation)> onChange_;
    bool autoRotate_ = true;
    bool supported_ = true;
    bool awake_ = false;
    std::vector<device::ScreenOrientation> requests_;
    std::vector<bool> awakeCalls_;
};
