/*
 * Shows up to three labelled picture buttons and tells the host which one was tapped. Config's two
 * flags hide or show the outer buttons, and layout() then spreads whatever is visible around the
 * middle. A single click listener on the whole group serves all the buttons: tapped() works out
 * the button from the node that was hit.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/EndControlButtonGroup.h"

#include <algorithm>
#include <utility>

#include "app/Config.h"
#include "app/Palette.h"
#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "toolkit/Label.h"
#include "toolkit/Picture.h"

EndControlButtonGroup::EndControlButtonGroup(std::string name) : tk::Node(std::move(name)) {
    buttons_.push_back(addButton("previous", "上一课"));
    buttons_.push_back(addButton("replay", "重播"));
    buttons_.push_back(addButton("next", "下一课"));
    addEventListener("click", [this](tk::Event& e) { tapped(e); });
    hasNextBinding_ = Config::hasNext.bind([this](const bool& has) {
        // Visibility has to change before layout(), which places only the groups that are visible
        // at that moment.
        button("next")->setVisible(has);
        layout();
    });
    hasPreBinding_ = Config::hasPre.bind([this](const bool& has) {
        button("previous")->setVisible(has);
        layout();
    });
    setSize(540, 200);
}

EndControlButtonGroup::~EndControlButtonGroup() = default;

EndControlButtonGroup::Button EndControlButtonGroup::addButton(const std::string& id,
                                                               const std::string& text) {
    tk::Node* group = add<tk::Node>(id);
    auto* picture = group->add<tk::Picture>(id + "Picture", assetSource + id + ".png");
    picture->setScaleMode(tk::ScaleMode::Letterbox);
    auto* label = group->add<tk::Label>(id + "Label", text);
    label->setColor(palette::kText);
    label->setAlign(tk::TextAlign::Center);
    label->setVerticalAlign(tk::VerticalAlign::Middle);
    return Button{group, picture, label};
}

void EndControlButtonGroup::onResize() {
    layout();
}

void EndControlButtonGroup::layout() {
    const double w = width(), h = height();
    const double place = w / 3;
    const double labelHeight = h * 0.26;
    // At 540 x 200 a place is 180 and the label share is 52, so the picture is min(144, 148) = 144
    // and the label gets the remaining 56.
    const double size = std::max(0.0, std::min(place * 0.8, h - labelHeight));
    // These pointers lead into `buttons_`, which must not grow while they are in use.
    std::vector<Button*> shown;
    for (Button& b : buttons_) {
        if (b.group->visible()) {
            shown.push_back(&b);
        }
    }
    // A place stays a third of the width however many are shown: with two at width 540 the row
    // starts at (540 - 360) / 2 = 90, with one at 180.
    const double left = (w - place * static_cast<double>(shown.size())) / 2;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        Button& b = *shown[i];
        b.group->move(left + place * static_cast<double>(i), 0);
        b.group->setSize(place, h);
        b.picture->move((place - size) / 2, 0);
        b.picture->setSize(size, size);
        b.label->move(0, size);
        b.label->setSize(place, std::max(0.0, h - size));
        // A height of 200 gives 52 * 0.55 = 28.6.
        b.label->setFontSize(std::clamp(labelHeight * 0.55, 20.0, 40.0));
    }
}

void EndControlButtonGroup::tapped(tk::Event& click) {
    // The button is the child of this group on the way up from what was hit.
    std::string what;
    // A hit on "nextPicture" is not a direct child, so the walk steps up to "next", whose parent
    // is this group, and takes that name.
    for (auto* n = dynamic_cast<tk::Node*>(click.target()); n != nullptr && n != this;
         n = n->parent()) {
        if (n->parent() == this) {
            what = n->name();
            break;
        }
    }
    // The event lives only for this call, so a listener must not keep a pointer to it.
    CustomEvent event(CustomEvent::END_CONTROL_PLAY);
    event.endControlWhat = what;
    dispatchEvent(event);
}
