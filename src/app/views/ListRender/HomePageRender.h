#pragma once

#include "toolkit/ItemRenderer.h"
#include "toolkit/Label.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"

// A category tile of the home screen: its picture and label. A tap sends "navigatorFinish"
// (bubbling) to the screen, then opens the grammar catalogue (first tile) or the category's
// lesson list.
class HomePageRender : public tk::ItemRenderer {
public:
    HomePageRender();

protected:
    void dataChanged() override;
    void layout() override;

private:
    void open();

    tk::Rect* card_;
    tk::Picture* picture_;
    tk::Label* label_;
};
