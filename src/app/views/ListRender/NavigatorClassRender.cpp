#include "app/views/ListRender/NavigatorClassRender.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "app/Config.h"
#include "app/CorvanEnglish.h"
#include "app/LessonScreens.h"
#include "app/views/ThreeStep/StepAs/DownLoad.h"
#include "toolkit/Label.h"
#include "toolkit/LifeToken.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"
#include "toolkit/Store.h"

namespace {

// What a hook's subscription releases: the listener goes and, should its event be on its way
// right now, it does nothing when reached.
struct Registration {
    tk::LifeToken live;
    tk::WeakRef<DownLoad> loader;
    tk::ListenerId id;
};

void release(void* registration, std::uint64_t) {
    auto* r = static_cast<Registration*>(registration);
    r->live.renew();
    if (DownLoad* loader = r->loader.get()) {
        loader->removeEventListener(r->id);
    }
}

constexpr double kPictureAspect = 180.0 / 240.0;
constexpr double kMarginShare = 0.04;
constexpr double kTitleBand = 72;

}  // namespace

NavigatorClassRender::NavigatorClassRender() : tk::ItemRenderer("row") {
    card_ = add<tk::Rect>("card", kNormalColor);
    card_->setCornerRadius(20);
    picture_ = add<tk::Picture>("picture");
    picture_->setScaleMode(tk::ScaleMode::Zoom);
    badge_ = add<tk::Rect>("badge", 0xFFFFFF);
    badge_->setFillAlpha(0.92);
    number_ = add<tk::Label>("number");
    number_->setFontSize(26);
    number_->setBold(true);
    number_->setAlign(tk::TextAlign::Center);
    number_->setVerticalAlign(tk::VerticalAlign::Middle);
    title_ = add<tk::Label>("title");
    title_->setColor(0xFFFFFF);
    title_->setFontSize(28);
    title_->setBold(true);
    title_->setAlign(tk::TextAlign::Center);
    title_->setVerticalAlign(tk::VerticalAlign::Middle);
    // Card and number share the colour, so the number on the white badge matches the tile around
    // it.
    colorBinding_ = backColor.bind([this](const std::uint32_t& c) {
        card_->setFillColor(c);
        number_->setColor(c);
    });
    addEventListener("click", [this](tk::Event&) { tapped(); });
}

// The hooks' subscriptions go with the row and silence its listeners for good.
NavigatorClassRender::~NavigatorClassRender() = default;

void NavigatorClassRender::dataChanged() {
    auto item = data().asObject();
    if (!item) {
        return;
    }
    picture_->setSource(item->get("source").text());
    number_->setText(item->get("text").text());
    title_->setText(item->get("title").text());
    // Rows are reused while scrolling: the colour always comes from the lesson shown now.
    const auto& per = DownLoad::getInstance().per;
    // The key is the classItem text with a suffix: "a1" is looked up as "a1loadFinish". Without a
    // store no lesson counts as stored.
    bool stored = per && !per->get(item->get("classItem").text() + "loadFinish").isNull();
    backColor = stored || showsTappedLesson() ? kStoredColor : kNormalColor;
}

double NavigatorClassRender::heightFor(double width) {
    // Must agree with layout(). At width 400 the margin is 16, the picture 368 x 276 and the tile
    // 16 + 276 + 72 = 364 high.
    const double margin = width * kMarginShare;
    return margin + std::max(0.0, width - 2 * margin) * kPictureAspect + kTitleBand;
}

void NavigatorClassRender::layout() {
    const double w = width(), h = height();
    const double margin = w * kMarginShare;
    card_->setSize(w, h);
    const double pictureWidth = std::max(0.0, w - 2 * margin);
    const double pictureHeight = pictureWidth * kPictureAspect;
    picture_->move(margin, margin);
    picture_->setSize(pictureWidth, pictureHeight);
    // A picture 276 high gives a badge about 61 high and 97 wide; below about 164 the minimum of
    // 36 takes over.
    const double badgeHeight = std::max(36.0, pictureHeight * 0.22);
    badge_->move(margin * 2, margin * 2);
    badge_->setSize(badgeHeight * 1.6, badgeHeight);
    badge_->setCornerRadius(badgeHeight / 2);
    number_->move(badge_->x(), badge_->y());
    number_->setSize(badge_->width(), badge_->height());
    const double titleTop = margin + pictureHeight;
    title_->move(margin, titleTop);
    title_->setSize(pictureWidth, std::max(0.0, h - titleTop));
}

void NavigatorClassRender::tapped() {
    auto item = data().asObject();
    if (!item) {
        return;
    }
    DownLoad& loader = DownLoad::getInstance();
    // A lesson is still held by its screen: the tap starts nothing, so it shows nothing either.
    if (!loader.isFristDown) {
        return;
    }
    backColor = kStoredColor;
    // Set before the download starts, like localClassStr below, because onLoadFinish() reads both.
    tapped_ = data();
    Config::localClassStr = item->get("text").text();
    listenTo(loadFinish_, "loadFinish", &NavigatorClassRender::onLoadFinish);
    listenTo(downLoadClean_, "downLoadClean", &NavigatorClassRender::onDownLoadClean);
    listenTo(netDisconnect_, "netDisconnect", &NavigatorClassRender::onNetDisconnect);
    listenTo(closePopUp_, "closePopUp", &NavigatorClassRender::onClosePopUp);
    // For a lesson stored whole, "loadFinish" arrives before this returns.
    loader.startDownLoad(item->get("classItem").text());
}

void NavigatorClassRender::listenTo(Hook& hook, const std::string& type,
                                    void (NavigatorClassRender::*handler)()) {
    hook.life.reset();
    DownLoad& loader = DownLoad::getInstance();
    auto registration = std::make_shared<Registration>();
    hook.loader = tk::WeakRef<DownLoad>(&loader);
    hook.id = loader.addEventListener(
        type, [this, live = registration->live.watch(), handler](tk::Event&) {
            if (!live.expired()) {
                (this->*handler)();
            }
        });
    registration->loader = hook.loader;
    registration->id = hook.id;
    hook.life = tk::Subscription::owning(std::move(registration), release);
}

void NavigatorClassRender::drop(Hook& hook) {
    // An id of 0 means nothing is registered, so a second drop does nothing. life is left alone:
    // its flag stays true and an event already on its way still gets through.
    if (hook.id == 0) {
        return;
    }
    if (DownLoad* loader = hook.loader.get()) {
        loader->removeEventListener(hook.id);
    }
    hook.id = 0;
}

void NavigatorClassRender::dropAll() {
    for (Hook* hook : {&loadFinish_, &downLoadClean_, &netDisconnect_, &closePopUp_}) {
        drop(*hook);
    }
}

bool NavigatorClassRender::showsTappedLesson() const {
    auto tapped = tapped_.asObject();
    // An empty tapped_ matches nothing, not even a row that has no lesson.
    return tapped && tapped == data().asObject();
}

void NavigatorClassRender::backToNormal() {
    // A row reused for another lesson keeps that lesson's colour.
    if (showsTappedLesson()) {
        backColor = kNormalColor;
    }
    tapped_ = tk::Value();
}

void NavigatorClassRender::onLoadFinish() {
    dropAll();
    tk::Value lesson = tapped_;
    tk::Event next("navitorNext", true);
    // The list screen cleans up on this event before the lesson screen is pushed. What follows
    // uses the local copy and no member of the row.
    dispatchEvent(next);
    std::optional<tk::ScreenClass> screen =
        LessonScreens::forNumber(LessonScreens::numberOf(Config::localClassStr));
    CorvanEnglish* app = CorvanEnglish::instanceOrNull();
    if (screen && app != nullptr) {
        app->navigator().push(*screen, lesson);
    }
}

void NavigatorClassRender::onDownLoadClean() {
    // The closePopUp hook stays: the list screen calls cleanAll() before it sends that event, and
    // the row needs it to get its colour back.
    drop(loadFinish_);
    drop(downLoadClean_);
}

void NavigatorClassRender::onNetDisconnect() {
    // All four: nothing more of this download concerns the row.
    dropAll();
    backToNormal();
}

void NavigatorClassRender::onClosePopUp() {
    dropAll();
    backToNormal();
}
