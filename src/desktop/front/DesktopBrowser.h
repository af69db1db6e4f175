#pragma once

#include <optional>
#include <string>

#include "device/Browser.h"

namespace desktop {

// Opens web pages in the desktop's browser. Only http and https addresses are opened; in test
// mode (driven runs, tours) nothing is launched and the address is only remembered, so a driver
// can ask which page the application wanted.
class DesktopBrowser : public device::Browser {
public:
    enum class Mode { Launch, TestMode };

    explicit DesktopBrowser(Mode mode = Mode::Launch) : mode_(mode) {}

    bool open(const std::string& url) override;

    // The last address accepted by open(), launched or not.
    const std::optional<std::string>& lastOpened() const { return lastOpened_; }
    // Whether `url` is an address this browser would open.
    static bool isOpenable(const std::string& url);

private:
    Mode mode_;
    std::optional<std::string> lastOpened_;
};

}  // namespace desktop
