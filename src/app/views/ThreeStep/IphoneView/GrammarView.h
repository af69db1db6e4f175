#pragma once

#include <memory>
#include <string>

#include "app/BackKeyTarget.h"
#include "toolkit/Scheduler.h"
#include "toolkit/Screen.h"
#include "toolkit/Subscription.h"

namespace tk {
class Animation;
class Label;
class ListData;
class ListView;
class Move;
class Node;
class Picture;
class Scroller;
}  // namespace tk

class SlideBar;

// The grammar videos in three levels. The lists are built once from the stored catalogue and
// kept in the store with their stars; a swipe on the level strip changes level, a tap on a row
// opens the player. The screen stays alive under the player.
class GrammarView : public tk::Screen, public BackKeyTarget {
public:
    static constexpr const char* kClassName = "GrammarView";
    static constexpr const char* kNoNetMessage = "请检查网络连接!!!";
    static tk::ScreenClass screenClass();

    GrammarView();
    ~GrammarView() override;

    void build() override;
    void activate() override;
    void deactivate() override;
    bool staysAliveWhileCovered() const override { return true; }
    void onLayoutPass() override;
    void onResize() override;
    void goBackEvent(tk::Event* event = nullptr) override;

    // The strip's place on the first level, as a share of the screen's width.
    static constexpr double kFirstLevelX = 0.4;
    // One level's step, as a share of the screen's width.
    static constexpr double kStep = 0.54;
    // The scroll position, as a share of the width, from which the fixed band shows.
    static constexpr double kBandScroll = 0.59375;
    static constexpr double kMoveMs = 300;

    const std::shared_ptr<tk::ListData>& ac() const { return ac_; }
    const std::shared_ptr<tk::ListData>& ac1() const { return ac1_; }
    const std::shared_ptr<tk::ListData>& ac2() const { return ac2_; }
    tk::Node* labelGroup() const { return labelGroup_; }
    tk::Node* labelGroup1() const { return labelGroup1_; }
    tk::Node* topLevel() const { return topLevel_; }
    tk::Scroller* lineBar() const { return lineBar_; }
    tk::ListView* thisList() const { return thisList_; }
    SlideBar* slideBar() const { return slideBar_; }
    tk::Node* messageBox() const { return messageBox_; }
    bool canMove() const { return canMove_; }
    bool moving() const;
    // On a tablet the three levels stand side by side: `thisList` in its level's column, the two
    // other levels in these, in level order. Hidden on a phone.
    tk::ListView* sideList(int i) const { return sideLists_[i]; }

private:
    void buildLists();
    tk::Node* addStrip(tk::Node& parent, const std::string& name, const std::string& areaName);
    void addButtons(tk::Node& parent, const std::string& suffix);
    void layout();
    void layoutList();
    void swipe(int offset);
    void moveEnd();
    void levelReached();
    void sideRowTapped(int side, int index);
    bool columns() const;
    double stripHeight() const;
    double listTop() const;
    void selectList(const std::string& key);
    void showBand();
    void rowTapped(int index);
    void playFirst();
    void openPlayer();
    void clear();
    void startBandCheck();
    void stopBandCheck();
    std::shared_ptr<tk::ListData> listFor(const std::string& key) const;

    std::shared_ptr<tk::ListData> ac_, ac1_, ac2_;
    tk::Node* labelGroup_ = nullptr;
    tk::Node* labelGroup1_ = nullptr;
    tk::Node* topLevel_ = nullptr;
    tk::Scroller* lineBar_ = nullptr;
    tk::Node* header_ = nullptr;
    tk::Node* stripArea_ = nullptr;
    tk::ListView* thisList_ = nullptr;
    tk::ListView* sideLists_[2] = {nullptr, nullptr};
    int sideLevels_[2] = {1, 2};
    // The level names over a tablet's columns, one set per strip area.
    tk::Node* columnTitles_[2] = {nullptr, nullptr};
    tk::Node* columnLines_ = nullptr;
    SlideBar* slideBar_ = nullptr;
    tk::Node* messageBox_ = nullptr;
    tk::Label* messageText_ = nullptr;
    std::unique_ptr<tk::Move> move1;
    tk::ListenerId moveEndListener_ = 0;
    bool canMove_ = true;
    int num = 0;
    tk::Subscription clearListener_;
    tk::Scheduler::TaskId bandCheck_ = 0;
    tk::Subscription messageBinding_;
    tk::Subscription messageTextBinding_;
};
