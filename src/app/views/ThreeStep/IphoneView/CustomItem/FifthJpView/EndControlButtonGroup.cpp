/*
 * Hands the name to the global base class and changes none of its behaviour.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/EndControlButtonGroup.h"

#include <utility>

namespace CustomItem::FifthJpView {

EndControlButtonGroup::EndControlButtonGroup(std::string name)
    : ::EndControlButtonGroup(std::move(name)) {}

}  // namespace CustomItem::FifthJpView
