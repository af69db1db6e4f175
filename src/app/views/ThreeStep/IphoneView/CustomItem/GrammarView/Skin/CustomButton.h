#pragma once

#include <string>
#include <vector>

#include "toolkit/Picture.h"

namespace Skin {

// The video player's play/pause control: its status is 1 while the video plays and 0 while it
// is paused, and its face follows each change of status.
class CustomButton : public tk::Picture {
public:
    explicit CustomButton(std::string name = "videoContolBtn");

    unsigned status() const { return status_; }
    // Setting the status it already has changes nothing.
    void setStatus(unsigned status);
    const std::vector<std::string>& pictures() const { return pictures_; }

private:
    unsigned status_ = 1;
    std::vector<std::string> pictures_{"Picture/play.png", "Picture/pause.png"};
};

}  // namespace Skin
