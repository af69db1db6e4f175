#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/Animation.h"
#include "toolkit/Node.h"
#include "toolkit/Observable.h"
#include "toolkit/Subscription.h"

namespace tk {
class Label;
class Rect;
}  // namespace tk

class CustomSlideButton;
class SlideBarRow;

// The side menu, laid over the whole of its host screen: a panel that slides in from the right
// edge with the two loop switches (the flags in Config, at most one on), two entries that open
// app-store pages and one that opens the rating page. It reports nothing to its host.
class SlideBar : public tk::Node {
public:
    SlideBar(double width, double height);
    ~SlideBar() override;

    // Opens when the panel is fully closed, else closes. For the host's menu button (on press).
    void clickMove();
    // "left" opens, "right" closes; refused while an animation runs or a switch is being used.
    void moveTo(const std::string& direction);
    // Drops the listeners on the switches and on the animations' ends. Call when leaving the host.
    void cleanEvent();

    // Rows that features of their own add below the entries, in order: each made with every
    // menu, sized to a row of the panel, and acting by itself.
    struct FeatureRow {
        std::string feature;
        std::function<std::unique_ptr<tk::Node>()> make;
    };
    static inline std::vector<FeatureRow> featureRows;

    // The panel's x when the menu is open (left of the middle) and when it is closed.
    double openX() const { return width() * 0.38; }
    double closedX() const { return width(); }

    // The panel.
    tk::Node* slideBar = nullptr;
    // Dims the host screen while the menu is open; a tap on it closes the menu.
    tk::Rect* maskRect = nullptr;
    CustomSlideButton* localLoop = nullptr;
    CustomSlideButton* allLoop = nullptr;
    tk::Move move1;  // opening
    tk::Move move2;  // closing
    // Set when the menu starts to open, cleared when it has closed.
    tk::Observable<bool> backVisiable{false};
    bool isMoving = false;
    // The move lock: false while a switch is being operated.
    bool isCanMove = true;

protected:
    void onResize() override;

private:
    void build();
    void layout();
    void moveEnd();
    void listenToSwitches();
    void switchPressed();
    void switchOn(CustomSlideButton* which);
    void switchOff(CustomSlideButton* which);
    void openPage(const std::string& url);

    tk::Fade maskFade_;
    tk::Rect* panelBack_ = nullptr;
    tk::Rect* header_ = nullptr;
    tk::Label* title_ = nullptr;
    tk::Label* moreAppsTitle_ = nullptr;
    tk::Label* footnote_ = nullptr;
    SlideBarRow* localRow_ = nullptr;
    SlideBarRow* allRow_ = nullptr;
    SlideBarRow* moreApp1_ = nullptr;
    SlideBarRow* moreApp2_ = nullptr;
    SlideBarRow* estimate_ = nullptr;
    std::vector<tk::Rect*> dividers_;
    std::vector<tk::Node*> featureRows_;
    double laidOutWidth_ = 0;

    std::vector<tk::Subscription> switchListeners_;
    tk::Subscription switchRelease_;
    tk::Subscription move1End_;
    tk::Subscription move2End_;
};
