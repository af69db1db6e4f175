#pragma once

#include <string>
#include <vector>

#include "device/Browser.h"

// A browser that only writes down what it was asked to open.
class FakeBrowser : public device::Browser {
public:
    bool open(const std::string& url) override;

    // Test side. Every address asked for, opened or not, in order.
    const std::vector<std::string>& opened() const { return opened_; }
    std::string last() const { return opened_.empty() ? std::string() : opened_.back(); }
    // Makes open() fail (no browser on the device).
    void setFailing(bool failing) { failing_ = failing; }
    void clear() { opened_.clear(); }

private:
    std::vector<std::string> opened_;
    bool failing_ = false;
};
