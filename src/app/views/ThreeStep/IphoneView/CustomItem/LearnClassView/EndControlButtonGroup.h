#pragma once

#include <string>
#include <vector>

#include "toolkit/Node.h"
#include "toolkit/Subscription.h"

namespace tk {
class Label;
class Picture;
}  // namespace tk

// The three buttons of the end panel, "previous", "replay" and "next", each a group named by its
// id holding a picture and a label. A tap dispatches "endControlPlay" with `endControlWhat` = the
// id of the button tapped, with a new event object each time. "next" is offered only while
// Config::hasNext is true and "previous" only while Config::hasPre is true; the buttons offered
// stand centred side by side.
class EndControlButtonGroup : public tk::Node {
public:
    static inline const std::string assetSource = "Asset/learnClassAsset/";

    explicit EndControlButtonGroup(std::string name = "EndControlButtonGroup");
    ~EndControlButtonGroup() override;

    // The button group with this id, or null.
    tk::Node* button(const std::string& id) const { return childByName(id); }

protected:
    void onResize() override;

private:
    struct Button {
        tk::Node* group;
        tk::Picture* picture;
        tk::Label* label;
    };

    Button addButton(const std::string& id, const std::string& text);
    void tapped(tk::Event& click);
    void layout();

    // Left to right.
    std::vector<Button> buttons_;
    tk::Subscription hasNextBinding_;
    tk::Subscription hasPreBinding_;
};
