/*
 * Lets the base class build its controls, then hides two of them, which must exist by then.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/RecordControlGroup.h"

#include <utility>

#include "toolkit/Picture.h"

namespace CustomItem::FifthJpView {

RecordControlGroup::RecordControlGroup(std::string name) : ::RecordControlGroup(std::move(name)) {
    preRecord->setVisible(false);
    nextRecord->setVisible(false);
}

}  // namespace CustomItem::FifthJpView
