#pragma once

#include <string>

#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ProgressGroup.h"

namespace CustomItem::FifthJpView {

// The advanced lesson screen's slide-position bar: the listening step's, unchanged.
class ProgressGroup : public ::ProgressGroup {
public:
    explicit ProgressGroup(std::string name);
};

}  // namespace CustomItem::FifthJpView
