/*
 * Builds the tiled lesson list and reflects the state of the shared DownLoad object on top of it.
 * A "startLoad" raises the mask and the progress pop-up, "loadProgress" moves the bar, and the run
 * ends in a finish, a notice or the user's cancel, which each take the pop-up down. The handlers
 * keep no download state of their own: they read the rate and the full-disk flag from DownLoad
 * when an event arrives. build() must come before the rest, and cleanEvent() is the common release
 * path for going back and for "navitorNext".
 */
#include "app/views/NavigatorClassView.h"

#include <algorithm>

#include "app/Palette.h"
#include "app/layout/TabletLayout.h"
#include "app/views/ControlAdvertise/CustomAdvertise.h"
#include "app/views/ListRender/NavigatorClassRender.h"
#include "app/views/ScreenHeader.h"
#include "app/views/ThreeStep/IphoneView/MoreMessage/MoreClassMessage.h"
#include "app/views/ThreeStep/IphoneView/PopUpGroup.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/SlideBar.h"
#include "app/views/ThreeStep/StepAs/DownLoad.h"
#include "toolkit/Label.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"
#include "toolkit/ScreenStack.h"

namespace {

// Multiplied by ScreenHeader::scale() in layout(), so it is the real side only where that scale is
// 1.
constexpr double kButtonSize = 88;
// The notice picture's own size.
constexpr double kNoticeWidth = 480;
constexpr double kNoticeHeight = 320;
// Tells the user that storage space is short; the hint below asks to free some, try again and tap
// to return.
constexpr const char* kStorageTitle = "存储空间不足";
constexpr const char* kStorageHint = "请清理存储空间后重试，点击返回";

}  // namespace

tk::ScreenClass NavigatorClassView::screenClass() {
    return tk::ScreenClass::of<NavigatorClassView>(kClassName);
}

NavigatorClassView::NavigatorClassView() : tk::Screen(kClassName) {}

NavigatorClassView::~NavigatorClassView() = default;

// The mask, the pop-up and the notices are added after the list and the panels so that they lie
// over them. layout() may run only when the children exist, since it uses nearly all of them
// without a null check.
void NavigatorClassView::build() {
    ScreenHeader::addTo(*this, "课程列表");

    backBtn_ = add<tk::Picture>("backBtn", "Asset/back.png");
    // Passing the event's address is what makes goBackEvent() pop the screen; with null it would
    // only release.
    backBtn_->addEventListener("click", [this](tk::Event& e) { goBackEvent(&e); });
    keyBtn_ = add<tk::Picture>("keyBtn", "Asset/key.png");
    keyBtn_->addEventListener(
        "click", [this](tk::Event&) { messageGroup_->setVisible(!messageGroup_->visible()); });
    menuBtn_ = add<tk::Picture>("menuBtn", "Asset/menu.png");
    menuBtn_->addEventListener("mouseDown", [this](tk::Event&) { slideBar_->clickMove(); });

    classList_ = add<tk::ListView>("classList");
    classList_->setLayout(tk::ListView::Layout::Tiles);
    classList_->setItemRendererFactory([] { return std::make_unique<NavigatorClassRender>(); });

    // The favourites and key-points panel.
    // The favourites panel (no lesson texts here), below the header so keyBtn stays reachable.
    messageGroup_ = add<MoreClassMessage>("messageGroup");

    slideBar_ = add<SlideBar>(width(), height());
    slideBar_->setName("slideBar");

    // Spreads over everything, the header included, and takes every tap while shown.
    topMask_ = add<tk::Rect>("topMask", 0x000000);
    // Black at 0.4 opacity dims the list but leaves it readable behind the pop-up.
    topMask_->setFillAlpha(0.4);

    popUpProgress_ = add<PopUpGroup>();
    popUpProgress_->setVisible(false);
    // This listens on the pop-up, while closePopUp() sends the same event name from the
    // downloader, so the handler does not call itself.
    popUpProgress_->addEventListener("closePopUp", [this](tk::Event&) { closePopUp(); });

    netGroup_ = add<tk::Node>("netGroup");
    // The group fills the screen and takes the mouse, so a tap beside the picture closes the
    // notice as well.
    netGroup_->setMouseEnabled(true);
    netPicture_ = netGroup_->add<tk::Picture>("netPicture", "Asset/netError.png");
    netPicture_->setScaleMode(tk::ScaleMode::Letterbox);
    netGroup_->addEventListener("mouseDown", [this](tk::Event&) { hideNetNotice(); });
    netGroup_->setVisible(false);
    buildStorageNotice();

    layout();

    classList_->setDataProvider(data().asList());

    // The mask is visible from its creation; without this a new screen would start dimmed and deaf
    // to taps.
    topMask_->setVisible(false);
    listenToDownLoad();
    // Heard once: cleanEvent() also resets this subscription. It releases the screen's listeners
    // without popping it.
    navitorNextListener_ = classList_->listen("navitorNext", [this](tk::Event&) { cleanEvent(); });
}

// A card of the network notice's size and place, in words: no picture says this.
void NavigatorClassView::buildStorageNotice() {
    storageGroup_ = add<tk::Node>("storageGroup");
    storageGroup_->setMouseEnabled(true);
    storageCard_ = storageGroup_->add<tk::Rect>("storageCard", palette::kCard);
    storageCard_->setCornerRadius(24);
    storageCard_->setMouseEnabled(false);
    storageTitle_ = storageCard_->add<tk::Label>("storageTitle", kStorageTitle);
    storageTitle_->setColor(palette::kText);
    storageTitle_->setFontSize(40);
    storageTitle_->setBold(true);
    storageHint_ = storageCard_->add<tk::Label>("storageHint", kStorageHint);
    storageHint_->setColor(palette::kSubtleText);
    storageHint_->setFontSize(26);
    // Neither the card nor its labels take the mouse, which leaves the tap to storageGroup_ and
    // its listener.
    for (tk::Label* label : {storageTitle_, storageHint_}) {
        label->setAlign(tk::TextAlign::Center);
        label->setVerticalAlign(tk::VerticalAlign::Middle);
        label->setMouseEnabled(false);
    }
    storageGroup_->addEventListener("mouseDown", [this](tk::Event&) { hideNetNotice(); });
    storageGroup_->setVisible(false);
}

// Places everything from the current size alone, so it can be repeated after each resize without
// adding up errors.
void NavigatorClassView::layout() {
    const double w = width(), h = height();
    ScreenHeader::fit(*this);
    const double header = ScreenHeader::height(), k = ScreenHeader::scale();
    const double button = kButtonSize * k, margin = 20 * k;
    // Centres the buttons in the bar: on a phone (128 - 88) / 2 = 20, the same as the side margin.
    const double buttonTop = (header - button) / 2;
    backBtn_->move(margin, buttonTop);
    backBtn_->setSize(button, button);
    menuBtn_->move(w - margin - button, buttonTop);
    menuBtn_->setSize(button, button);
    // One button and one margin further left than menuBtn_: at width 750 and scale 1 the menu
    // starts at 642 and this one at 534, which leaves 20 between them.
    keyBtn_->move(w - 2 * (margin + button), buttonTop);
    keyBtn_->setSize(button, button);

    classList_->move(0, header);
    classList_->setSize(w, h - header);
    // Two tiles a row on a phone and on a tablet (larger there), three on a wide phone.
    const int columns = TabletLayout::active() ? 2 : w >= 1200 ? 3 : 2;
    // There is one gap more than there are columns, as both edges get one. Width 750 with two
    // columns gives a gap of 30 and tiles of (750 - 90) / 2 = 330; a phone 1200 wide gives 48 and
    // (1200 - 192) / 3 = 336.
    const double gap = w * 0.04;
    const double tileWidth = (w - gap * (columns + 1)) / columns;
    classList_->setPadding(gap);
    classList_->setGap(gap, gap);
    // The renderer derives the height from the width, so a change to its proportions needs no
    // change here.
    classList_->setTileSize(tileWidth, NavigatorClassRender::heightFor(tileWidth));

    messageGroup_->move(0, header);
    messageGroup_->setSize(w, h - header);
    if (slideBar_ != nullptr) {
        slideBar_->setSize(w, h);
    }
    topMask_->setSize(w, h);

    // Width 750 gives 600 x 300; from 800 upwards it stays at 640 x 320.
    const double popUpWidth = std::min(w * 0.8, 640.0);
    const double popUpHeight = popUpWidth * 0.5;
    popUpProgress_->move((w - popUpWidth) / 2, (h - popUpHeight) / 2);
    popUpProgress_->setSize(popUpWidth, popUpHeight);

    netGroup_->setSize(w, h);
    // Grows with screens wider than 750 but never passes 80% of the width: 750 gives 480 x 320,
    // 1500 gives 960 x 640, and 500 is held to 400.
    const double noticeWidth = std::min(w * 0.8, kNoticeWidth * std::max(1.0, w / 750));
    const double noticeHeight = noticeWidth * kNoticeHeight / kNoticeWidth;
    netPicture_->move((w - noticeWidth) / 2, (h - noticeHeight) / 2);
    netPicture_->setSize(noticeWidth, noticeHeight);

    storageGroup_->setSize(w, h);
    storageCard_->move((w - noticeWidth) / 2, (h - noticeHeight) / 2);
    storageCard_->setSize(noticeWidth, noticeHeight);
    // Fractions of the card keep both texts in place at any size: at height 320 the title spans 80
    // to 160 and the hint 176 to 240.
    storageTitle_->move(0, noticeHeight * 0.25);
    storageTitle_->setSize(noticeWidth, noticeHeight * 0.25);
    storageHint_->move(0, noticeHeight * 0.55);
    storageHint_->setSize(noticeWidth, noticeHeight * 0.2);
}

void NavigatorClassView::activate() {
    if (auto* ad = CustomAdvertise::instanceOrNull()) {
        ad->showSreenAd();
    }
}

void NavigatorClassView::onResize() {
    // A resize may come before build(); the first child built stands for all of them, and layout()
    // would use null pointers without this check.
    if (backBtn_ != nullptr) {
        layout();
    }
}

void NavigatorClassView::listenToDownLoad() {
    DownLoad& loader = DownLoad::getInstance();
    // Dropping the old subscriptions first keeps a repeated call from handling each event twice.
    downLoadListeners_.clear();
    downLoadListeners_.push_back(
        loader.listen("loadFinish", [this](tk::Event&) { onLoadFinish(); }));
    downLoadListeners_.push_back(loader.listen("startLoad", [this](tk::Event&) { onStartLoad(); }));
    downLoadListeners_.push_back(
        loader.listen("netDisconnect", [this](tk::Event&) { onNetDisconnect(); }));
    downLoadListeners_.push_back(
        loader.listen("loadProgress", [this](tk::Event&) { onLoadProgress(); }));
}

void NavigatorClassView::stopListeningToDownLoad() {
    downLoadListeners_.clear();
}

void NavigatorClassView::onStartLoad() {
    topMask_->setVisible(true);
    // A download that goes on starts where its stored progress left it.
    popUpProgress_->setProgressLength(DownLoad::getInstance().downLoadRate);
    popUpProgress_->setVisible(true);
}

void NavigatorClassView::onLoadProgress() {
    popUpProgress_->setProgressLength(DownLoad::getInstance().downLoadRate);
}

void NavigatorClassView::onLoadFinish() {
    // The mask and pop-up go first, then the listeners, so nothing cleanAll() might send can reach
    // this screen's download handlers.
    topMask_->setVisible(false);
    popUpProgress_->setVisible(false);
    stopListeningToDownLoad();
    // The row that asked still gets this "loadFinish" and opens the lesson.
    DownLoad::getInstance().cleanAll();
}

void NavigatorClassView::onNetDisconnect() {
    // topMask_ stays up behind the notice; hideNetNotice() takes it away when the user taps.
    popUpProgress_->setVisible(false);
    // A full disk is no network fault: checking the connection would not help.
    (DownLoad::getInstance().storageFull ? storageGroup_ : netGroup_)->setVisible(true);
}

// Serves both notices, so it hides both instead of asking which one was shown.
void NavigatorClassView::hideNetNotice() {
    netGroup_->setVisible(false);
    storageGroup_->setVisible(false);
    topMask_->setVisible(false);
}

void NavigatorClassView::closePopUp() {
    topMask_->setVisible(false);
    popUpProgress_->setVisible(false);
    DownLoad& loader = DownLoad::getInstance();
    // What was stored stays: the next tap on the lesson goes on from there.
    loader.cleanAll();
    // Sent from the downloader, so that the row that started the download hears it.
    loader.dispatchEvent("closePopUp");
}

void NavigatorClassView::cleanEvent() {
    // Listeners go before the download is stopped, so that stopping it cannot bring the pop-up or
    // a notice back. A second call finds the subscriptions already empty.
    stopListeningToDownLoad();
    DownLoad::getInstance().cleanAll();
    navitorNextListener_.reset();
    slideBar_->cleanEvent();
}

void NavigatorClassView::goBackEvent(tk::Event* event) {
    // Releases before the pop, while the screen and its side bar still exist.
    cleanEvent();
    if (event != nullptr && navigator() != nullptr) {
        navigator()->pop();
    }
}
