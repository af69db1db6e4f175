#pragma once

#include <string>

#include "app/BackKeyTarget.h"
#include "app/views/ThreeStep/StepAs/ICleanAll.h"
#include "toolkit/Animation.h"
#include "toolkit/Observable.h"
#include "toolkit/Screen.h"
#include "toolkit/Subscription.h"

namespace tk {
class Label;
class Picture;
class Rect;
}  // namespace tk

namespace CustomItem::ClassView {
class TopChooseItemView;
}

class DownLoad;
class LearnClassView;
class RecordView;
class ListWordView;
class SlideBar;

// The screen on which one downloaded lesson is studied: a header (back, the lesson's title, the
// key-points button and the side-menu button), the tab bar of the three steps and the area in
// which one step is shown. It starts on the listening step. Choosing another tab stops the step
// shown before the next one starts. The lesson's tables are always taken from the downloader when
// a step starts, so a lesson loaded from within the listening step is the one every step uses.
class ClassView : public tk::Screen, public BackKeyTarget, public ICleanAll {
public:
    static constexpr const char* kClassName = "ClassView";
    static constexpr std::uint32_t kBackgroundColor = 0x41C4F4;
    // The key-points hint: a fade to this opacity, over and over.
    static constexpr double kHintDuration = 900;
    static constexpr double kHintAlpha = 0.25;
    // After the rating page is opened, the recording step waits this long.
    static constexpr double kEstimateWait = 10000;
    static constexpr const char* kNewEstimatePng = "Asset/newEstimate.png";
    static constexpr const char* kOldEstimatePng = "Asset/oldEstimate.png";
    static tk::ScreenClass screenClass();

    ClassView();
    ~ClassView() override;

    void build() override;
    void activate() override;
    void onResize() override;

    // Shows and starts the step "learn", "list" or "record".
    void chooseWhat(const std::string& step);
    // Leaves the screen: stops the step, releases the side menu and the listeners; with the back
    // button's tap event it also pops the screen (the back key leaves that to the stack).
    void goBackEvent(tk::Event* event = nullptr) override;
    // The screen is released by goBackEvent.
    void cleanAll() override {}

    // Id of the step in force.
    const std::string& preChoose() const { return preChoose_; }
    bool isFristCome() const { return isFristCome_; }
    // True while the key-points hint runs.
    bool hintRunning() const { return hintEnd_.active(); }

    // Form of the rating prompt in front of the recording step.
    std::string playState = "new";
    tk::Observable<bool> showEstimate{false};
    tk::Subscription estimateTimeNum;
    // The rating prompt: its picture and the two buttons.
    tk::Node* estimateView = nullptr;
    tk::Picture* estimatePng = nullptr;
    tk::Picture* estimateDismiss = nullptr;
    tk::Picture* estimateAccept = nullptr;
    tk::Fade effectOut;

    tk::Rect* background = nullptr;
    tk::Picture* backBtn = nullptr;
    tk::Label* titleLabel = nullptr;
    tk::Node* keyBtn = nullptr;
    tk::Picture* keyPng = nullptr;
    tk::Picture* menuBtn = nullptr;
    CustomItem::ClassView::TopChooseItemView* topChoose = nullptr;
    tk::Rect* stepBack = nullptr;
    LearnClassView* learn = nullptr;
    RecordView* record = nullptr;
    ListWordView* list = nullptr;
    SlideBar* slideBar = nullptr;

private:
    void layout();
    DownLoad& asset() const;
    bool hasClick() const;
    // The listening step's cover is up: the header's buttons and the tabs wait.
    bool stepCovered() const;

    void firstStart();
    void stepChosen(const std::string& step);
    void leaveStep(const std::string& step);
    void startHint();
    void stopHint();
    // The rating prompt in front of the recording step.
    void recordGate();
    void estimateDismissed();
    void estimateAccepted();
    void hideEstimate();
    // The recording step opened through the prompt: it does not play its first line by itself.
    void openRecordAfterEstimate();
    void storeNewHasEstimate(bool accepted);
    void keyPointsTapped();
    void release();

    std::string preChoose_ = "learn";
    bool isFristCome_ = true;
    bool released_ = false;
    tk::Subscription hintEnd_;
    tk::Subscription loadFinish_;
    tk::Subscription coverChange_;
    tk::Subscription estimateShown_;
};
