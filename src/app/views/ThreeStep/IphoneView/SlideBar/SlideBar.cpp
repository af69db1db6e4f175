/*
 * Builds and runs the side menu: a panel that slides between closedX() and openX() above a mask
 * that dims the host screen. The menu button, a tap on the mask and a swipe on the panel go
 * through moveTo, which starts one of two animations; moveEnd then settles the panel and frees the
 * menu for the next move. Two flags can refuse a move: isMoving during an animation and isCanMove
 * while a switch is pressed. The loop switches write their flags to Config, and turning one on
 * turns the other off. Positions and sizes are worked out in layout(), again at each resize.
 */
#include "app/views/ThreeStep/IphoneView/SlideBar/SlideBar.h"

#include <algorithm>

#include "app/Config.h"
#include "app/Palette.h"
#include "app/practice/PracticeRows.h"
#include "app/views/ScreenHeader.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/CustomSlideButton.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/SlideBarRow.h"
#include "device/Browser.h"
#include "device/Services.h"
#include "toolkit/Label.h"
#include "toolkit/PointerEvent.h"
#include "toolkit/Rect.h"
#include "toolkit/Stage.h"

namespace {

// Shared by the panel's moves and the mask's fade: moveEnd hides the mask when the panel arrives,
// without asking whether the fade is done, so a longer fade would be cut short.
constexpr double kMoveDuration = 300;
constexpr double kMaskAlpha = 0.4;
constexpr std::uint32_t kPanelColour = 0xFBFCFD;
constexpr std::uint32_t kDividerColour = 0xE8EDF1;

}  // namespace

SlideBar::SlideBar(double width, double height)
    : tk::Node("sideMenu"),
      move1(nullptr, kMoveDuration),
      move2(nullptr, kMoveDuration),
      maskFade_(nullptr, kMoveDuration) {
    // The nodes must exist before the size is set, because layout() uses them without null checks.
    build();
    setSize(width, height);
}

SlideBar::~SlideBar() = default;

void SlideBar::build() {
    maskRect = add<tk::Rect>("maskRect", 0x000000);
    maskRect->setAlpha(0);
    // Hidden and not just transparent while the menu is closed, since a visible mask would take
    // the taps meant for the host screen.
    maskRect->setVisible(false);
    maskRect->addEventListener("click", [this](tk::Event&) { moveTo("right"); });
    maskFade_.setTarget(maskRect);

    slideBar = add<tk::Node>("slideBar");
    // The whole panel takes the pointer, so that nothing beneath it is touched through it.
    slideBar->setMouseEnabled(true);
    slideBar->setVisible(false);
    slideBar->addEventListener("swipe", [this](tk::Event& e) {
        if (static_cast<tk::SwipeEvent&>(e).offsetX == 1) {
            moveTo("right");
        }
    });
    // Both animations drive the same node. isMoving keeps them from running against each other.
    for (tk::Move* m : {&move1, &move2}) {
        m->setTarget(slideBar);
        m->setEasing(tk::Animation::easeOut);
    }

    panelBack_ = slideBar->add<tk::Rect>("panelBack", kPanelColour);
    header_ = slideBar->add<tk::Rect>("panelHeader", palette::kBlue);
    title_ = slideBar->add<tk::Label>("panelTitle", "设置");
    title_->setColor(0xFFFFFF);
    title_->setBold(true);
    title_->setVerticalAlign(tk::VerticalAlign::Middle);

    localRow_ = slideBar->add<SlideBarRow>("localLoopRow", "Asset/SlideBar/loopLocal.png",
                                           "单课循环", false);
    allRow_ =
        slideBar->add<SlideBarRow>("allLoopRow", "Asset/SlideBar/loopAll.png", "全部循环", false);
    localLoop = slideBar->add<CustomSlideButton>("localLoop");
    allLoop = slideBar->add<CustomSlideButton>("allLoop");
    practiceRows = slideBar->add<practice::PracticeRows>();

    moreAppsTitle_ = slideBar->add<tk::Label>("moreAppsTitle", "更多应用");
    moreAppsTitle_->setColor(palette::kSubtleText);
    moreAppsTitle_->setVerticalAlign(tk::VerticalAlign::Middle);
    moreApp1_ =
        slideBar->add<SlideBarRow>("moreApp1", "Asset/SlideBar/moreApp1.png", "每日听力训练", true);
    moreApp2_ =
        slideBar->add<SlideBarRow>("moreApp2", "Asset/SlideBar/moreApp2.png", "英语单词卡片", true);
    estimate_ =
        slideBar->add<SlideBarRow>("estimate", "Asset/SlideBar/estimate.png", "给我们评分", true);
    // The addresses are read at the tap: they are settings and may change after the menu is built.
    for (auto [row, url] :
         {std::pair{moreApp1_, &Config::moreAppUrl1}, std::pair{moreApp2_, &Config::moreAppUrl2},
          std::pair{estimate_, &Config::estimateUrl}}) {
        row->setMouseEnabled(true);
        // The capture copies the pointer to the setting, not its text, so *url yields the address
        // in force at the moment of the tap.
        row->addEventListener("click", [this, url = url](tk::Event&) { openPage(*url); });
    }
    // The registry is read once, here: a feature row registered later appears in menus built after
    // that, not in this one.
    for (const FeatureRow& row : featureRows) {
        featureRows_.push_back(slideBar->addChild(row.make()));
    }
    // layout() addresses these by fixed index, 0 to 3, so a further divider there needs a higher
    // count here.
    for (int i = 0; i < 4; ++i) {
        dividers_.push_back(slideBar->add<tk::Rect>("divider", kDividerColour));
    }

    footnote_ = slideBar->add<tk::Label>("footnote", "循环设置只在本次使用期间有效");
    footnote_->setColor(palette::kSubtleText);
    footnote_->setAlign(tk::TextAlign::Center);
    footnote_->setVerticalAlign(tk::VerticalAlign::Middle);

    // The switches show the flags as they are when the menu is made; only then do their changes
    // reach the flags.
    if (Config::isLoopLocal) {
        localLoop->state = CustomSlideButton::STS_ON;
    }
    if (Config::isLoopAll) {
        allLoop->state = CustomSlideButton::STS_ON;
    }
    listenToSwitches();
}

void SlideBar::onResize() {
    layout();
}

void SlideBar::layout() {
    const double w = width(), h = height();
    // Sizes are given for a 750 by 1334 screen and scaled by the tighter side: 375 by 667 gives
    // 0.5, while 1500 by 1334 still gives 1. The limits keep very small or large hosts between
    // half and double size.
    const double s = std::clamp(std::min(w / 750, h / 1334), 0.5, 2.0);
    // Together with the 0.38 in openX() this makes the whole width, so an open panel ends exactly
    // at the host's right edge. Change both together.
    const double pw = w * 0.62;
    const double margin = 36 * s;

    maskRect->setSize(w, h);
    slideBar->setSize(pw, h);
    panelBack_->setSize(pw, h);
    // Level with the host screens' headers.
    const double headerHeight = ScreenHeader::height();
    header_->setSize(pw, headerHeight);
    title_->move(margin, 0);
    title_->setSize(pw - 2 * margin, headerHeight);
    title_->setFontSize(38 * s);

    const double rowHeight = 104 * s;
    const double switchWidth = 102 * s, switchHeight = 62 * s;
    auto divider = [&](int i, double y) {
        dividers_[i]->move(margin, y);
        dividers_[i]->setSize(pw - 2 * margin, std::max(1.0, 2 * s));
    };

    double y = headerHeight + 16 * s;
    // Each row stops where its switch begins, so the two do not overlap. At a width of 750 and
    // scale 1 the panel is 465 wide, the row 327, and the switch starts at x 327, 21 below the
    // row's top.
    for (auto [row, sw] : {std::pair{localRow_, localLoop}, std::pair{allRow_, allLoop}}) {
        row->move(0, y);
        row->setSize(pw - switchWidth - margin, rowHeight);
        sw->setSize(switchWidth, switchHeight);
        sw->move(pw - margin - switchWidth, y + (rowHeight - switchHeight) / 2);
        y += rowHeight;
    }
    // y is already past both rows here, so one row height back is the border between them.
    divider(0, y - rowHeight);
    // Everything from the practice rows down must end above the footnote: on a short screen, or
    // with a feature's row added, the practice rows give up some of their height first.
    const double footnoteY = h - 96 * s;
    // Must match the steps taken below: gap, heading, gap, then two app rows, the rating row and
    // the feature rows. At scale 1 that is 416 without feature rows, and 104 more for each one.
    const double below =
        28 * s + 52 * s + 24 * s + (3 + static_cast<double>(featureRows_.size())) * rowHeight;
    // The space left is shared equally among the practice rows, but never beyond their normal
    // height nor under their least one.
    const double practiceRow = std::clamp((footnoteY - y - below) / practice::PracticeRows::kRows,
                                          practice::PracticeRows::leastRowHeightFor(s),
                                          practice::PracticeRows::rowHeightFor(s));
    practiceRows->move(0, y);
    practiceRows->place(pw, s, practiceRow);
    y += practiceRows->height();

    y += 28 * s;
    moreAppsTitle_->move(margin, y);
    moreAppsTitle_->setSize(pw - 2 * margin, 48 * s);
    moreAppsTitle_->setFontSize(24 * s);
    y += 52 * s;
    for (SlideBarRow* row : {moreApp1_, moreApp2_}) {
        row->move(0, y);
        row->setSize(pw, rowHeight);
        y += rowHeight;
    }
    divider(1, y - rowHeight);
    divider(2, y + 12 * s);
    y += 24 * s;
    estimate_->move(0, y);
    estimate_->setSize(pw, rowHeight);
    divider(3, y + rowHeight);
    // y still marks the top of the rating row, so it is advanced before each feature row is
    // placed, not after.
    for (tk::Node* row : featureRows_) {
        y += rowHeight;
        row->move(0, y);
        row->setSize(pw, rowHeight);
    }

    footnote_->move(margin, footnoteY);
    footnote_->setSize(pw - 2 * margin, 64 * s);
    footnote_->setFontSize(22 * s);

    // A closed panel stays just beyond the (new) right edge, an open one at the open position.
    if (!isMoving) {
        // Compared with the width of the previous layout, as x still belongs to it. Growing from
        // 750 to 1000, a closed panel at 750 moves to 1000 and an open one at 285 to 380; tested
        // against the new width, the closed one would pass for open. During a move nothing is set
        // here, and moveEnd places the panel by the new width.
        slideBar->setX(slideBar->x() >= laidOutWidth_ ? closedX() : openX());
    }
    // Stored last, since the test above needs the old value.
    laidOutWidth_ = w;
}

void SlideBar::clickMove() {
    moveTo(slideBar->x() == closedX() ? "left" : "right");
}

// Asking for the side the panel is already on does nothing, and neither does any other direction
// text. Opening demands a panel fully beyond the edge; closing demands one left of the middle.
void SlideBar::moveTo(const std::string& direction) {
    if (!isCanMove || isMoving) {
        return;
    }
    if (direction == "right") {
        if (slideBar->x() > width() / 2) {
            return;
        }
        // The mask stays up while it fades, so that a tap during the close lands on it.
        maskRect->setVisible(true);
        maskFade_.alphaFrom.reset();
        maskFade_.alphaTo = 0;
        maskFade_.play();
        isMoving = true;
        move2.xFrom.reset();
        move2.xTo = closedX();
        // The listener exists only for this move; moveEnd tells from it which of the two
        // animations has ended.
        move2End_ = move2.listen("effectEnd", [this](tk::Event&) { moveEnd(); });
        move2.play();
    } else if (direction == "left") {
        if (slideBar->x() < width()) {
            return;
        }
        slideBar->setVisible(true);
        practiceRows->refresh();
        // The mask takes taps from the start, so a tap beside the open menu closes it.
        maskRect->setVisible(true);
        maskFade_.alphaFrom = 0;
        maskFade_.alphaTo = kMaskAlpha;
        maskFade_.play();
        backVisiable = true;
        isMoving = true;
        move1.xFrom.reset();
        move1.xTo = openX();
        move1End_ = move1.listen("effectEnd", [this](tk::Event&) { moveEnd(); });
        move1.play();
    }
}

// Serves both animations. Since moveTo refuses to start a second move, at most one of the two end
// listeners is active here.
void SlideBar::moveEnd() {
    isMoving = false;
    // Exactly at either end, whatever rounding the animation did: clickMove compares positions.
    if (move1End_.active()) {
        slideBar->setX(openX());
    }
    move1End_.reset();
    if (move2End_.active()) {
        slideBar->setX(closedX());
        maskRect->setVisible(false);
        backVisiable = false;
        move2End_.reset();
    }
}

void SlideBar::listenToSwitches() {
    for (CustomSlideButton* sw : {localLoop, allLoop}) {
        // A switch names its event after its new state, so the state constants serve as event
        // names too.
        switchListeners_.push_back(
            sw->listen(CustomSlideButton::STS_ON, [this, sw](tk::Event&) { switchOn(sw); }));
        switchListeners_.push_back(
            sw->listen(CustomSlideButton::STS_OFF, [this, sw](tk::Event&) { switchOff(sw); }));
        switchListeners_.push_back(
            sw->listen("mouseDown", [this](tk::Event&) { switchPressed(); }));
        // Dragging a knob is not a swipe of the menu, here or on the host screen.
        switchListeners_.push_back(sw->listen("swipe", [](tk::Event& e) { e.stopPropagation(); }));
    }
}

// Locks the menu for as long as the press lasts, so that moving a knob cannot also move the panel.
// The release listener removes itself after one use.
void SlideBar::switchPressed() {
    isCanMove = false;
    // A press that ends without a change of state must not leave the menu locked.
    if (tk::Stage* root = stage()) {
        switchRelease_ = root->listen("mouseUp", [this](tk::Event&) {
            isCanMove = true;
            switchRelease_.reset();
        });
    }
}

// The other switch is turned off through its state, which moves its knob and sends its own "off"
// event. With the single-lesson loop on, turning on the other clears isLoopLocal, and switchOff
// then clears it once more, harmlessly.
void SlideBar::switchOn(CustomSlideButton* which) {
    isCanMove = true;
    if (which == localLoop) {
        Config::isLoopLocal = true;
        if (Config::isLoopAll) {
            Config::isLoopAll = false;
            allLoop->state = CustomSlideButton::STS_OFF;
        }
    } else {
        Config::isLoopAll = true;
        if (Config::isLoopLocal) {
            Config::isLoopLocal = false;
            localLoop->state = CustomSlideButton::STS_OFF;
        }
    }
}

// Leaves the other switch alone, so both loops can be off and the exchange in switchOn ends here.
void SlideBar::switchOff(CustomSlideButton* which) {
    isCanMove = true;
    if (which == localLoop) {
        Config::isLoopLocal = false;
    } else {
        Config::isLoopAll = false;
    }
}

// Without a browser service the tap has no effect.
void SlideBar::openPage(const std::string& url) {
    if (auto* browser = device::Services::current().browser) {
        browser->open(url);
    }
}

// The mask, swipe and entry listeners set up in build() are not dropped here.
void SlideBar::cleanEvent() {
    switchListeners_.clear();
    switchRelease_.reset();
    localLoop->cleanEvent();
    allLoop->cleanEvent();
    practiceRows->cleanEvent();
    move1End_.reset();
    move2End_.reset();
}
