#pragma once

#include <string>

namespace device {

// Opens an address in the device's web browser. False when it could not be opened.
class Browser {
public:
    virtual ~Browser() = default;
    virtual bool open(const std::string& url) = 0;
};

}  // namespace device
