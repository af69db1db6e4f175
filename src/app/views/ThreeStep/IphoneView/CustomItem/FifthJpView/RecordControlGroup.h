#pragma once

#include <string>

#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordControlGroup.h"

namespace CustomItem::FifthJpView {

// The record button of the advanced lesson screen. The screen has no previous or next line to
// record, so those two controls are never shown.
class RecordControlGroup : public ::RecordControlGroup {
public:
    explicit RecordControlGroup(std::string name);
};

}  // namespace CustomItem::FifthJpView
