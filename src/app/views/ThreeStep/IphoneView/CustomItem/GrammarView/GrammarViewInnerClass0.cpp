#include "app/views/ThreeStep/IphoneView/CustomItem/GrammarView/GrammarViewInnerClass0.h"

#include "toolkit/ObjectData.h"

GrammarViewInnerClass0::GrammarViewInnerClass0() : ListAS("name") {}

std::string GrammarViewInnerClass0::iconFor(const tk::Value& record) {
    std::string picture = record.get("clickStar").boolean() ? kStarOn : kStarOff;
    // The record keeps the picture it was last shown with.
    if (auto object = record.asObject()) {
        object->set("picture", tk::Value(picture));
    }
    return picture;
}
