/*
 * Swaps the button's picture when its status changes; zero selects one picture and any other
 * number the other, and repeats are ignored.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/GrammarView/Skin/CustomButton.h"

#include "app/Config.h"

namespace Skin {

CustomButton::CustomButton(std::string name) : tk::Picture(std::move(name)) {
    setSource(pictures_[0]);
    setScaleMode(tk::ScaleMode::Letterbox);
}

void CustomButton::setStatus(unsigned status) {
    if (status == status_) {
        return;
    }
    status_ = status;
    setSource(status == 0 ? Config::stopButton : Config::playButton);
}

}  // namespace Skin
