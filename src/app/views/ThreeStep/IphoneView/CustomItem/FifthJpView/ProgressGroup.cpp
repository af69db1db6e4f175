/*
 * Passes the name on to the global base class, which does everything.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/ProgressGroup.h"

#include <utility>

namespace CustomItem::FifthJpView {

ProgressGroup::ProgressGroup(std::string name) : ::ProgressGroup(std::move(name)) {}

}  // namespace CustomItem::FifthJpView
