#pragma once

#include <memory>

#include "toolkit/LifeToken.h"
#include "toolkit/ListView.h"
#include "toolkit/Observable.h"
#include "toolkit/Picture.h"
#include "toolkit/Screen.h"
#include "toolkit/Subscription.h"

class MoreClassMessage;
class SlideBar;

// The home screen: the lesson categories as tiles, the news picture, the key-points panel and the
// side menu. Reads the lesson catalogue on the first run and keeps it in the store.
class CorvanEnglishView : public tk::Screen {
public:
    static constexpr const char* kClassName = "CorvanEnglishView";
    static tk::ScreenClass screenClass();

    CorvanEnglishView();
    ~CorvanEnglishView() override;

    void build() override;
    void activate() override;
    // The banner takes the bottom of the screen while it shows.
    void onResize() override;

    tk::ListView* homePageList() const { return homePageList_; }
    // True once the tiles show the catalogue, or it is known that there is none to show: the
    // screen is then drawn whole.
    tk::Observable<bool> catalogueShown{false};
    SlideBar* slideBar() const { return slideBar_; }

private:
    void layout();
    void showNews();
    void readCatalogue(std::shared_ptr<tk::ListData> categories);
    void tileChosen();
    void newsTapped();

    tk::ListView* homePageList_ = nullptr;
    tk::Node* newsGroup_ = nullptr;
    tk::Picture* newsImage_ = nullptr;
    tk::Node* keyBtn_ = nullptr;
    tk::Node* menuBtn_ = nullptr;
    MoreClassMessage* messageGroup_ = nullptr;
    SlideBar* slideBar_ = nullptr;
    tk::ListenerId navigatorFinishListener_ = 0;
    // Dropped to stop waiting for the catalogue read.
    tk::LifeToken catalogueWait_;
    // A tablet's tiles follow the catalogue as it comes.
    tk::Subscription tilesCounted_;
};
