/*
 * Builds the three tabs, keeps them together in tabs_, and turns a tap into a repaint of two tabs
 * followed by one event for the listeners. lastClickGroup_ alone decides which tab counts as
 * selected: the constructor paints from it and tapped moves it. Sizes and places are worked out in
 * onResize from the bar's own width and height.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/ClassView/TopChooseItemView.h"

#include <algorithm>
#include <utility>

#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "toolkit/Label.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"

namespace CustomItem::ClassView {

TopChooseItemView::TopChooseItemView(std::string name) : tk::Node(std::move(name)) {
    // Reserved up front: the tabs hand out pointers into the vector.
    tabs_.reserve(kTabIds.size());
    Tab& learn = addTab("learn", "play", "听一听");
    Tab& list = addTab("list", "listWord", "练一练");
    Tab& record = addTab("record", "record", "说一说");
    learnPicture = learn.picture;
    learnLabel = learn.label;
    learnBackColor = learn.back;
    listPicture = list.picture;
    listLabel = list.label;
    listBackColor = list.back;
    recordPicture = record.picture;
    recordLabel = record.label;
    recordBackColor = record.back;
    // lastClickGroup_ starts as "learn", so that tab comes up selected without an event being
    // dispatched.
    for (Tab& tab : tabs_) {
        showSelected(tab, tab.id == lastClickGroup_);
    }
    setSize(750, 96);
}

TopChooseItemView::~TopChooseItemView() = default;

TopChooseItemView::Tab& TopChooseItemView::addTab(const std::string& id,
                                                  const std::string& pictureName,
                                                  const std::string& text) {
    tk::Node* group = add<tk::Node>(id);
    // The whole tab takes the tap, not only its picture and label.
    group->setMouseEnabled(true);
    auto* back = group->add<tk::Rect>(id + "BackColor", kBack);
    auto* picture = group->add<tk::Picture>(id + "Picture");
    picture->setScaleMode(tk::ScaleMode::Letterbox);
    picture->setMouseEnabled(false);
    auto* label = group->add<tk::Label>(id + "Label", text);
    label->setVerticalAlign(tk::VerticalAlign::Middle);
    label->setBold(true);
    label->setMouseEnabled(false);
    // With the picture, label and background all deaf to the mouse, the group is what receives the
    // tap.
    back->setMouseEnabled(false);
    group->addEventListener("click", [this, id](tk::Event&) { tapped(id); });
    tabs_.push_back(Tab{id, pictureName, group, back, picture, label});
    return tabs_.back();
}

// The pointer leads into tabs_ and is null for an unknown id.
TopChooseItemView::Tab* TopChooseItemView::find(const std::string& id) {
    auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const Tab& t) { return t.id == id; });
    return it == tabs_.end() ? nullptr : &*it;
}

void TopChooseItemView::showSelected(Tab& tab, bool selected) {
    tab.picture->setSource(assetSource + tab.pictureName + (selected ? "Blue.png" : "White.png"));
    tab.back->setFillColor(selected ? kSelectedBack : kBack);
    tab.label->setColor(selected ? kSelectedLabel : kLabel);
}

void TopChooseItemView::tapped(const std::string& id) {
    if (id == lastClickGroup_) {
        return;
    }
    Tab* previous = find(lastClickGroup_);
    Tab* chosen = find(id);
    if (previous != nullptr) {
        showSelected(*previous, false);
    }
    showSelected(*chosen, true);
    // Stored before the event goes out, so a listener that asks for lastClickGroup() gets the new
    // tab.
    lastClickGroup_ = id;
    // The event is made on the first change of tab and reused after that; only chooseName is
    // rewritten.
    if (!chooseEvent_) {
        chooseEvent_ = std::make_unique<CustomEvent>(CustomEvent::TOP_CHOOSE);
    }
    chooseEvent_->chooseName = id;
    dispatchEvent(*chooseEvent_);
}

void TopChooseItemView::onResize() {
    const double w = width(), h = height();
    // At 750 by 96 each tab is 250 wide, the icon is min(53.76, 75) = 53.76 and the font 28.8. The
    // text is then given 92.16 and the gap is about 10.75, so the pair starts about 46.66 from the
    // tab's left edge.
    const double place = w / static_cast<double>(tabs_.size());
    const double icon = std::min(h * 0.56, place * 0.3);
    const double fontSize = std::max(20.0, h * 0.3);
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        Tab& tab = tabs_[i];
        tab.group->move(place * static_cast<double>(i), 0);
        tab.group->setSize(place, h);
        tab.back->setSize(place, h);
        // The picture and the label stand centred side by side.
        const double textWidth = fontSize * 3.2;
        const double gap = icon * 0.2;
        const double left = (place - (icon + gap + textWidth)) / 2;
        tab.picture->move(left, (h - icon) / 2);
        tab.picture->setSize(icon, icon);
        tab.label->setFontSize(fontSize);
        tab.label->move(left + icon + gap, 0);
        tab.label->setSize(textWidth, h);
    }
}

}  // namespace CustomItem::ClassView
