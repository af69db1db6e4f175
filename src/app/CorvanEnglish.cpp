#include "app/CorvanEnglish.h"

#include <cassert>

#include "app/BackKeyTarget.h"
#include "app/Config.h"
#include "app/LessonScreens.h"
#include "app/StartupPictureChooser.h"
#include "app/review/ReviewFeature.h"
#include "app/views/ControlAdvertise/CustomAdEvent.h"
#include "app/views/ControlAdvertise/CustomAdvertise.h"
#include "app/views/CorvanEnglishView.h"
#include "app/views/ScreenHeader.h"
#include "app/views/ThreeStep/IphoneView/ClassView.h"
#include "app/views/ThreeStep/IphoneView/FifthJpView.h"
#include "device/DeviceInfo.h"
#include "device/Orientation.h"
#include "device/PackageFiles.h"
#include "device/Random.h"
#include "device/Services.h"
#include "toolkit/Label.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"
#include "toolkit/Store.h"
#include "toolkit/XmlData.h"

namespace {
CorvanEnglish* current = nullptr;
}

CorvanEnglish::CorvanEnglish(tk::Stage& stage)
    : bannerId(Config::bannerId1), interstialId(Config::interstialId1), stage_(stage) {
    assert(current == nullptr);
    current = this;
    navigator_ = stage_.add<tk::ScreenStack>("navigator");
    navigator_->setSize(stage_.width(), stage_.height());
    stage_.onBackKey = [this] { backKey(); };
    watchStore();

    restoreFavourites();
    readGrammarCatalogue();
    placeAds();

    // The screens the lesson list opens; a test may have put its own in first.
    if (!LessonScreens::forNumber(LessonScreens::kLastOrdinary)) {
        LessonScreens::setOrdinaryScreen(ClassView::screenClass());
    }
    if (!LessonScreens::forNumber(LessonScreens::kLastOrdinary + 1)) {
        LessonScreens::setAdvancedScreen(FifthJpView::screenClass());
    }

    ReviewFeature::install();
    navigator_->push(CorvanEnglishView::screenClass());
    showStartupPicture();
    tellStoreDamage();
}

void CorvanEnglish::showStartupPicture() {
    auto* home = dynamic_cast<CorvanEnglishView*>(navigator_->top());
    if (home == nullptr || home->catalogueShown.get()) {
        return;  // drawn whole at once: nothing to wait for
    }
    const device::DeviceInfo* info = device::Services::current().deviceInfo;
    const auto slot =
        StartupPictureChooser::choose(info != nullptr ? info->osName() : "", Config::screenHeight);
    startupPicture_ = stage_.add<tk::Node>("startupPicture");
    startupPicture_->setSize(stage_.width(), stage_.height());
    // Nothing under it takes a touch while it shows.
    startupPicture_->setMouseEnabled(true);
    // The pictures' own sky, around a picture of another shape than the screen.
    auto* back = startupPicture_->add<tk::Rect>("startupBack", 0x41C4F4);
    back->setSize(stage_.width(), stage_.height());
    auto* picture =
        startupPicture_->add<tk::Picture>("startupImage", StartupPictureChooser::picturePath(slot));
    picture->setScaleMode(tk::ScaleMode::Letterbox);
    picture->setSize(stage_.width(), stage_.height());
    back->setMouseEnabled(false);
    picture->setMouseEnabled(false);
    homeShown_ = home->catalogueShown.subscribe([this](const bool& shown) {
        if (shown) {
            hideStartupPicture();
        }
    });
}

void CorvanEnglish::hideStartupPicture() {
    homeShown_.reset();
    if (startupPicture_ != nullptr) {
        stage_.deferDelete(stage_.removeChild(startupPicture_));
        startupPicture_ = nullptr;
    }
}

CorvanEnglish::~CorvanEnglish() {
    if (auto* ad = CustomAdvertise::instanceOrNull()) {
        ad->removeEventListener(adReceive_);
    }
    // The controller belongs to the run.
    CustomAdvertise::destroyInstance();
    stage_.onBackKey = nullptr;
    hideStartupPicture();
    storeWatch_.reset();
    damageWatch_.reset();
    saveRetry_.reset();
    damageTimer_.reset();
    stage_.deferDelete(stage_.removeChild(storeNotice_));
    if (damageNotice_ != nullptr) {
        stage_.deferDelete(stage_.removeChild(damageNotice_));
    }
    stage_.deferDelete(stage_.removeChild(navigator_));
    ReviewFeature::uninstall();
    current = nullptr;
}

CorvanEnglish& CorvanEnglish::instance() {
    assert(current != nullptr);
    return *current;
}

CorvanEnglish* CorvanEnglish::instanceOrNull() {
    return current;
}

namespace {
constexpr double kNoticeHeight = 72;
constexpr double kNoticeMargin = 24;
}  // namespace

tk::Node* CorvanEnglish::addNotice(const std::string& name, const std::string& text, double y) {
    auto* notice = stage_.add<tk::Node>(name);
    notice->setSize(stage_.width() - 2 * kNoticeMargin, kNoticeHeight);
    notice->move(kNoticeMargin, y);
    auto* back = notice->add<tk::Rect>(name + "Back", 0x333333);
    back->setSize(notice->width(), kNoticeHeight);
    back->setCornerRadius(12);
    auto* label = notice->add<tk::Label>(name + "Text", text);
    label->setSize(notice->width(), kNoticeHeight);
    label->setColor(0xFFFFFF);
    label->setFontSize(28);
    label->setAlign(tk::TextAlign::Center);
    label->setVerticalAlign(tk::VerticalAlign::Middle);
    // It tells and takes nothing: touches go to the screen below.
    back->setMouseEnabled(false);
    label->setMouseEnabled(false);
    notice->setVisible(false);
    return notice;
}

void CorvanEnglish::watchStore() {
    storeNotice_ = addNotice("storeNotice", "无法保存学习记录，请检查存储空间",
                             ScreenHeader::height() + kNoticeMargin);
    storeWatch_ =
        Config::per->saveFailing().bind([this](bool failing) { showStoreNotice(failing); });
    damageWatch_ = Config::per->damageFound().subscribe([this](int) { tellStoreDamage(); });
}

void CorvanEnglish::tellStoreDamage() {
    const tk::Store::Opening& opening = Config::per->opening();
    if (!opening.setAsidePath) {
        return;
    }
    // A file that was not a store at all starts empty; one with values that could not be read
    // keeps the rest.
    const char* text = opening.unreadable.empty() ? "学习记录已损坏，已另存并重新开始"
                                                  : "部分学习记录已损坏，已另存并保留其余记录";
    if (damageNotice_ != nullptr) {
        stage_.deferDelete(stage_.removeChild(damageNotice_));
    }
    // Below the notice of a store that cannot save, which may show at the same time.
    damageNotice_ = addNotice("storeDamageNotice", text,
                              ScreenHeader::height() + 2 * kNoticeMargin + kNoticeHeight);
    damageNotice_->setVisible(true);
    damageTimer_ = stage_.scheduler().setTimeout(kDamageNoticeMs,
                                                 [this] { damageNotice_->setVisible(false); });
}

void CorvanEnglish::showStoreNotice(bool failing) {
    if (failing && !storeNotice_->visible()) {
        // Above whatever was put on the stage since.
        stage_.addChild(stage_.removeChild(storeNotice_));
    }
    storeNotice_->setVisible(failing);
    if (!failing) {
        saveRetry_.reset();
    } else if (!saveRetry_.active()) {
        // What was changed is only in memory until a save goes through: try again now and then,
        // so that the space freed meanwhile is used even when nothing else saves.
        std::weak_ptr<tk::Store> store = Config::per;
        saveRetry_ = stage_.scheduler().setTimer(kSaveRetryMs, 0, [store](int) {
            if (auto s = store.lock()) {
                s->save();
            }
        });
    }
}

void CorvanEnglish::restoreFavourites() {
    if (auto stored = Config::per->get("likeAc").asList()) {
        Config::likeAc = stored;
    } else {
        // Stored later, by the listening step, when it first changes the list.
        Config::likeAc = tk::Value::observableList().asList();
    }
}

void CorvanEnglish::readGrammarCatalogue() {
    if (!Config::per->get("installXml").isNull()) {
        return;
    }
    std::weak_ptr<void> alive = alive_.watch();
    device::Services::current().package->readText(
        "XML/En.xml", [alive](std::optional<std::string> text) {
            if (alive.expired() || !text) {
                return;  // unreadable: tried again at the next start
            }
            // A file that does not parse counts as unreadable too: nothing is stored.
            auto xml = tk::XmlData::parse(*text);
            if (!xml) {
                return;
            }
            Config::installXml = xml;
            Config::per->set("installXml", tk::Value::xml(xml));
            Config::per->save();
        });
}

void CorvanEnglish::placeAds() {
    auto* random = device::Services::current().random;
    const bool second = random != nullptr && random->next() <= 0.5;
    auto& ad = CustomAdvertise::getInstance(second ? Config::bannerId2 : bannerId,
                                            second ? Config::interstialId2 : interstialId);
    ad.setAdPosition("bottom");
    adReceive_ = ad.addEventListener(CustomAdEvent::AD_RECEIVE, [this](tk::Event& e) {
        fitToBanner(static_cast<CustomAdEvent&>(e).adHeight);
    });
}

void CorvanEnglish::fitToBanner(double adHeight) {
    // The screen's height as it is held now: turned, its short side.
    auto* orientation = device::Services::current().orientation;
    const bool turned =
        orientation != nullptr && orientation->current() == device::ScreenOrientation::Landscape;
    const double screenHeight = turned ? Config::screenWidth : Config::screenHeight;
    navigator_->setHeight(screenHeight - adHeight);
}

void CorvanEnglish::backKey() {
    const std::string& top = navigator_->topClassName();
    auto* target = dynamic_cast<BackKeyTarget*>(navigator_->top());
    if (target == nullptr || top == CorvanEnglishView::kClassName) {
        return;  // the home screen leaves the key to the system
    }
    if (top == "ownVedio") {
        target->goBackEvent(nullptr);  // the player pops itself, once
        return;
    }
    if (top == "FifthJpView") {
        target->releaseForBackKey();
    } else {
        target->goBackEvent(nullptr);
    }
    navigator_->pop();
}
