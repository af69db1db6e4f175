#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/Node.h"

class CustomEvent;

namespace tk {
class Label;
class Picture;
class Rect;
}  // namespace tk

namespace CustomItem::ClassView {

// The step tab bar of the lesson screen: "learn", "list" and "record", each a group named by its
// id with a background, a picture and a label. A tap on a tab that is not the selected one
// selects it (blue picture on white, blue label; the previous tab goes back to its white picture
// on the screen's blue) and dispatches "topChoose" with `chooseName` = the tab's id. A tap on the
// selected tab does nothing.
class TopChooseItemView : public tk::Node {
public:
    static inline const std::string assetSource = "Asset/classViewAsset/";
    static constexpr std::uint32_t kSelectedBack = 0xFFFFFF;
    static constexpr std::uint32_t kSelectedLabel = 0x1F96D8;
    static constexpr std::uint32_t kBack = 0x41C4F4;
    static constexpr std::uint32_t kLabel = 0xFFFFFF;
    // The tabs' ids, left to right.
    static inline const std::vector<std::string> kTabIds{"learn", "list", "record"};

    explicit TopChooseItemView(std::string name = "topChooseItemView");
    ~TopChooseItemView() override;

    // Id of the selected tab.
    const std::string& lastClickGroup() const { return lastClickGroup_; }
    // The tab group with this id, or null.
    tk::Node* tab(const std::string& id) const { return childByName(id); }

    tk::Picture* learnPicture = nullptr;
    tk::Label* learnLabel = nullptr;
    tk::Rect* learnBackColor = nullptr;
    tk::Picture* listPicture = nullptr;
    tk::Label* listLabel = nullptr;
    tk::Rect* listBackColor = nullptr;
    tk::Picture* recordPicture = nullptr;
    tk::Label* recordLabel = nullptr;
    tk::Rect* recordBackColor = nullptr;

protected:
    void onResize() override;

private:
    struct Tab {
        std::string id;
        std::string pictureName;  // "play", "listWord", "record": + "Blue.png" / "White.png"
        tk::Node* group;
        tk::Rect* back;
        tk::Picture* picture;
        tk::Label* label;
    };

    Tab& addTab(const std::string& id, const std::string& pictureName, const std::string& text);
    Tab* find(const std::string& id);
    void showSelected(Tab& tab, bool selected);
    void tapped(const std::string& id);

    std::vector<Tab> tabs_;
    std::string lastClickGroup_ = "learn";
    std::unique_ptr<CustomEvent> chooseEvent_;
};

}  // namespace CustomItem::ClassView
