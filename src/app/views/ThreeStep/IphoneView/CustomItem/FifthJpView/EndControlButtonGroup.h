#pragma once

#include <string>

#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/EndControlButtonGroup.h"

namespace CustomItem::FifthJpView {

// The advanced lesson screen's end-panel buttons: the listening step's, unchanged.
class EndControlButtonGroup : public ::EndControlButtonGroup {
public:
    explicit EndControlButtonGroup(std::string name);
};

}  // namespace CustomItem::FifthJpView
