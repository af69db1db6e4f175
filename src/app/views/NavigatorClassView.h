#pragma once

#include <vector>

#include "app/BackKeyTarget.h"
#include "toolkit/ListView.h"
#include "toolkit/Screen.h"
#include "toolkit/Subscription.h"

namespace tk {
class Label;
class Picture;
class Rect;
}  // namespace tk

class PopUpGroup;
class SlideBar;
class MoreClassMessage;

// The lessons of one category (the screen's data is the category's lesson list). The tapped row
// has the downloader get its lesson ready; meanwhile the screen covers itself and shows the
// download in its pop-up, which can stop it, and reports a network failure or a full disk with a
// notice.
class NavigatorClassView : public tk::Screen, public BackKeyTarget {
public:
    static constexpr const char* kClassName = "NavigatorClassView";
    static tk::ScreenClass screenClass();

    NavigatorClassView();
    ~NavigatorClassView() override;

    void build() override;
    void activate() override;
    void onResize() override;

    // With the back button's tap: releases the screen and pops it. Without an event (the back
    // key): releases only; the stack pops the screen.
    void goBackEvent(tk::Event* event = nullptr) override;
    // Drops the screen's listeners and stops the download.
    void cleanEvent();

    tk::ListView* classList() const { return classList_; }
    tk::Rect* topMask() const { return topMask_; }
    PopUpGroup* popUpProgress() const { return popUpProgress_; }
    tk::Node* netGroup() const { return netGroup_; }
    // Shown instead of netGroup when a download stopped because the disk is full.
    tk::Node* storageGroup() const { return storageGroup_; }
    tk::Picture* backBtn() const { return backBtn_; }
    tk::Picture* keyBtn() const { return keyBtn_; }
    tk::Picture* menuBtn() const { return menuBtn_; }
    MoreClassMessage* messageGroup() const { return messageGroup_; }
    SlideBar* slideBar() const { return slideBar_; }

private:
    void layout();
    void listenToDownLoad();
    void stopListeningToDownLoad();

    void onStartLoad();
    void onLoadProgress();
    void onLoadFinish();
    void onNetDisconnect();
    void closePopUp();
    void hideNetNotice();
    void buildStorageNotice();

    tk::ListView* classList_ = nullptr;
    tk::Rect* topMask_ = nullptr;
    PopUpGroup* popUpProgress_ = nullptr;
    tk::Node* netGroup_ = nullptr;
    tk::Picture* netPicture_ = nullptr;
    tk::Node* storageGroup_ = nullptr;
    tk::Rect* storageCard_ = nullptr;
    tk::Label* storageTitle_ = nullptr;
    tk::Label* storageHint_ = nullptr;
    tk::Picture* backBtn_ = nullptr;
    tk::Picture* keyBtn_ = nullptr;
    tk::Picture* menuBtn_ = nullptr;
    MoreClassMessage* messageGroup_ = nullptr;
    SlideBar* slideBar_ = nullptr;

    // The downloader outlives the screen: its listeners go with these.
    std::vector<tk::Subscription> downLoadListeners_;
    tk::Subscription navitorNextListener_;
};
