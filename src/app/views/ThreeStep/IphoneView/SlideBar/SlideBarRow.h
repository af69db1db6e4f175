#pragma once

#include <string>

#include "toolkit/Node.h"

namespace tk {
class Label;
class Picture;
}  // namespace tk

// One row of the side menu: an icon and a text, and for entries that lead somewhere a chevron at
// the right. Laid out from its own height.
class SlideBarRow : public tk::Node {
public:
    SlideBarRow(std::string name, std::string icon, std::string text, bool chevron);

    tk::Picture* icon() const { return icon_; }
    tk::Label* label() const { return label_; }

protected:
    void onResize() override;

private:
    tk::Picture* icon_ = nullptr;
    tk::Label* label_ = nullptr;
    tk::Label* chevron_ = nullptr;
};
