#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "toolkit/Node.h"
#include "toolkit/Observable.h"
#include "toolkit/Subscription.h"

class CustomEvent;

namespace tk {
class Label;
class Rect;
}  // namespace tk

namespace MoreMessage {

// The tab bar of the favourites panel: "collect" (the favourites), and while hasSubBtn is true
// "key" (the lesson's key points) and "sub" (its whole subtitle text). A tap on a tab that is not
// chosen chooses it and sends "topChoose" with the tab's id in chooseName.
class TopChooseItemView : public tk::Node {
public:
    static constexpr std::uint32_t kChosenBack = 0xFFFFFF;
    static constexpr std::uint32_t kChosenText = 0x666666;
    static constexpr std::uint32_t kOtherBack = 0x8CA2AB;
    static constexpr std::uint32_t kOtherText = 0xFFFFFF;

    explicit TopChooseItemView(std::string name = "topChooseItem");
    ~TopChooseItemView() override;

    // Whether "key" and "sub" are offered.
    tk::Observable<bool> hasSubBtn{true};
    // Id of the chosen tab.
    const std::string& lastClickGroup() const { return lastClickGroup_; }
    // Chooses a tab from code, without an event (the host switching back to its favourites).
    void choose(const std::string& tabId);

    tk::Node* collectGroup = nullptr;
    tk::Rect* collectBackColor = nullptr;
    tk::Label* collectLabel = nullptr;
    tk::Node* keyGroup = nullptr;
    tk::Rect* keyBackColor = nullptr;
    tk::Label* keyLabel = nullptr;
    tk::Node* subGroup = nullptr;
    tk::Rect* subBackColor = nullptr;
    tk::Label* subLabel = nullptr;

protected:
    void onResize() override;

private:
    void addTab(const std::string& id, const std::string& text, tk::Node*& group, tk::Rect*& back,
                tk::Label*& label);
    void tapped(const std::string& tabId);
    void paintTabs();
    void layout();

    std::string lastClickGroup_ = "collect";
    std::unique_ptr<CustomEvent> chooseEvent_;
    tk::Subscription hasSubBtnChange_;
};

}  // namespace MoreMessage
