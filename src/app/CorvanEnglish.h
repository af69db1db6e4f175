#pragma once

#include <memory>
#include <string>

#include "toolkit/EventDispatcher.h"
#include "toolkit/LifeToken.h"
#include "toolkit/ScreenStack.h"
#include "toolkit/Stage.h"
#include "toolkit/Subscription.h"

// The application object: runs the start-up once, owns the stack of screens with the home screen
// at the bottom, and hands the device's back key to the active screen.
class CorvanEnglish : public tk::EventDispatcher {
public:
    explicit CorvanEnglish(tk::Stage& stage);
    ~CorvanEnglish() override;
    CorvanEnglish(const CorvanEnglish&) = delete;
    CorvanEnglish& operator=(const CorvanEnglish&) = delete;

    static CorvanEnglish& instance();
    static CorvanEnglish* instanceOrNull();

    // How long a store that cannot save waits before it tries again by itself.
    static constexpr double kSaveRetryMs = 10000;
    // How long the notice of a store found damaged at start stays up.
    static constexpr double kDamageNoticeMs = 6000;

    tk::ScreenStack& navigator() { return *navigator_; }
    tk::Stage& stage() { return stage_; }
    // The back key: releases the active screen as its class requires, then pops it.
    void backKey();

    // The first pair of ad units; the second belongs to another account (Config).
    std::string bannerId;
    std::string interstialId;

private:
    void restoreFavourites();
    void readGrammarCatalogue();
    // The start-up picture, over everything until the home screen can be drawn whole.
    void showStartupPicture();
    void hideStartupPicture();
    // A notice in the application's own look, above every screen, taking no touch; hidden.
    tk::Node* addNotice(const std::string& name, const std::string& text, double y);
    void watchStore();
    void showStoreNotice(bool failing);
    // Tells the learner, once, that the store was found damaged and set aside at this start.
    void tellStoreDamage();
    void placeAds();
    // Keeps the screens clear of a banner of `adHeight` at the bottom.
    void fitToBanner(double adHeight);

    tk::Stage& stage_;
    tk::ScreenStack* navigator_;
    tk::ListenerId adReceive_ = 0;
    tk::Node* startupPicture_ = nullptr;
    tk::Subscription homeShown_;
    // Above every screen while the store cannot save.
    tk::Node* storeNotice_ = nullptr;
    tk::Subscription storeWatch_;
    tk::Subscription saveRetry_;
    tk::Node* damageNotice_ = nullptr;
    tk::Subscription damageTimer_;
    // Damage found later, when a recording is first read.
    tk::Subscription damageWatch_;
    tk::LifeToken alive_;
};
