/*
 * Answers "musicPlay" itself, touching only musicPlayImg, and returns before the base class sees
 * it; other states go to the base class unchanged.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/RecordProgressGroup.h"

#include <utility>

#include "toolkit/Picture.h"

namespace CustomItem::FifthJpView {

RecordProgressGroup::RecordProgressGroup(std::string name)
    : ::RecordProgressGroup(std::move(name)) {}

void RecordProgressGroup::changeBtnState(const std::string& state) {
    if (state == "musicPlay") {
        musicPlayImg->setSource(kPlaying);
        return;
    }
    ::RecordProgressGroup::changeBtnState(state);
}

}  // namespace CustomItem::FifthJpView
