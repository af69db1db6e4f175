#pragma once

#include <string>

#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordProgressGroup.h"

namespace CustomItem::FifthJpView {

// The speaker and recording play buttons of the advanced lesson screen: those of the recording
// step, with one more state, "musicPlay", for the speaker's line playing on its own.
class RecordProgressGroup : public ::RecordProgressGroup {
public:
    explicit RecordProgressGroup(std::string name);

    // "musicPlay" sets the speaker's icon to playing and leaves the recording's; the other
    // states are the recording step's.
    void changeBtnState(const std::string& state);
};

}  // namespace CustomItem::FifthJpView
