/*
 * Passes the name on to the global base class, which does all the work.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/customMovePicture.h"

#include <utility>

namespace CustomItem::FifthJpView {

customMovePicture::customMovePicture(std::string name) : ::customMovePicture(std::move(name)) {}

}  // namespace CustomItem::FifthJpView
