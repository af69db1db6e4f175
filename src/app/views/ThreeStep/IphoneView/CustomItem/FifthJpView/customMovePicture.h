#pragma once

#include <string>

#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/customMovePicture.h"

namespace CustomItem::FifthJpView {

// The advanced lesson screen's slide carousel: the listening step's, unchanged.
class customMovePicture : public ::customMovePicture {
public:
    explicit customMovePicture(std::string name);
};

}  // namespace CustomItem::FifthJpView
