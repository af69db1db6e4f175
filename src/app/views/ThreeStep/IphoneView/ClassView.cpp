/*
 * Shows one of three lesson steps under a shared header and tab bar. A tab tap goes through
 * stepChosen(), which stops the old step with leaveStep() and starts the new one with
 * chooseWhat(); the recording step first passes recordGate(), which may put the rating prompt in
 * its place. Answers and the "key points were opened" flag live in Config::per, which may be null,
 * and the lesson's tables come from the shared DownLoad. While the listening step reports itself
 * covered, tabs and header actions are refused. release() undoes it all once, whichever way the
 * screen is left.
 */
#include "app/views/ThreeStep/IphoneView/ClassView.h"

#include <algorithm>

#include "app/Config.h"
#include "app/Palette.h"
#include "app/layout/TabletLayout.h"
#include "app/views/ControlAdvertise/CustomAdvertise.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/ClassView/TopChooseItemView.h"
#include "app/views/ThreeStep/IphoneView/LearnClassView.h"
#include "app/views/ThreeStep/IphoneView/ListWordView.h"
#include "app/views/ThreeStep/IphoneView/RecordView.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/SlideBar.h"
#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "app/views/ThreeStep/StepAs/DownLoad.h"
#include "device/Browser.h"
#include "device/Services.h"
#include "toolkit/Label.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"
#include "toolkit/Scheduler.h"
#include "toolkit/ScreenStack.h"
#include "toolkit/Store.h"

namespace {

// These three are multiplied by palette::uiScale() in layout(); on a tablet the header height
// comes from TabletLayout instead.
constexpr double kHeaderHeight = 128;
constexpr double kTabHeight = 96;
constexpr double kButtonSize = 88;

}  // namespace

tk::ScreenClass ClassView::screenClass() {
    return tk::ScreenClass::of<ClassView>(kClassName);
}

// Only the fade's values are set here; its target, keyPng, does not exist until build().
ClassView::ClassView() : tk::Screen(kClassName) {
    effectOut.alphaFrom = 1;
    effectOut.alphaTo = kHintAlpha;
    effectOut.setDuration(kHintDuration);
    effectOut.setEasing(tk::Animation::easeInOut);
}

ClassView::~ClassView() = default;

DownLoad& ClassView::asset() const {
    return DownLoad::getInstance();
}

void ClassView::build() {
    background = add<tk::Rect>("background", kBackgroundColor);

    backBtn = add<tk::Picture>("backBtn", "Asset/back.png");
    backBtn->addEventListener("click", [this](tk::Event& e) { goBackEvent(&e); });

    titleLabel = add<tk::Label>("titleLabel", data().get("title").text());
    titleLabel->setColor(0xFFFFFF);
    titleLabel->setBold(true);
    titleLabel->setAlign(tk::TextAlign::Center);
    titleLabel->setVerticalAlign(tk::VerticalAlign::Middle);
    titleLabel->setMouseEnabled(false);

    keyBtn = add<tk::Node>("keyBtn");
    keyBtn->setMouseEnabled(true);
    keyPng = keyBtn->add<tk::Picture>("keyPng", "Asset/key.png");
    keyPng->setScaleMode(tk::ScaleMode::Letterbox);
    keyPng->setMouseEnabled(false);
    keyBtn->addEventListener("click", [this](tk::Event&) { keyPointsTapped(); });
    effectOut.setTarget(keyPng);

    menuBtn = add<tk::Picture>("menuBtn", "Asset/menu.png");
    menuBtn->setScaleMode(tk::ScaleMode::Letterbox);
    menuBtn->addEventListener("mouseDown", [this](tk::Event&) {
        // Checked here as well as through setEnabled() below, so the side menu stays shut while
        // the step is covered.
        if (!stepCovered()) {
            slideBar->clickMove();
        }
    });

    topChoose = add<CustomItem::ClassView::TopChooseItemView>("topChooseItemView");
    topChoose->addEventListener(CustomEvent::TOP_CHOOSE, [this](tk::Event& e) {
        // The cast relies on the tab bar sending TOP_CHOOSE as a CustomEvent; any other event type
        // under that name would break it.
        stepChosen(static_cast<CustomEvent&>(e).chooseName);
    });

    stepBack = add<tk::Rect>("stepBack", 0xFFFFFF);
    stepBack->setMouseEnabled(false);
    learn = add<LearnClassView>("LearnClassView");
    learn->addEventListener(LearnClassView::kCloseLesson, [this](tk::Event&) {
        release();
        // Pops only while this screen is on top; otherwise the pop would remove another screen.
        if (navigator() != nullptr && navigator()->top() == this) {
            navigator()->pop();
        }
    });
    record = add<RecordView>("RecordView");
    record->setVisible(false);
    list = add<ListWordView>("ListWordView");
    list->setVisible(false);
    // While another lesson loads behind the step's cover nothing may start a step on it.
    coverChange_ = learn->isCovered.bind([this](const bool& covered) {
        topChoose->setEnabled(!covered);
        keyBtn->setEnabled(!covered);
        menuBtn->setEnabled(!covered);
    });

    estimateView = add<tk::Node>("estimateView");
    estimateView->setMouseEnabled(true);
    estimatePng = estimateView->add<tk::Picture>("estimatePng", kNewEstimatePng);
    estimatePng->setScaleMode(tk::ScaleMode::Letterbox);
    estimatePng->setMouseEnabled(false);
    estimateDismiss = estimateView->add<tk::Picture>("estimateDismiss", "Asset/estimateCancel.png");
    estimateDismiss->addEventListener("click", [this](tk::Event&) { estimateDismissed(); });
    estimateAccept = estimateView->add<tk::Picture>("estimateAccept", "Asset/estimateOk.png");
    estimateAccept->addEventListener("click", [this](tk::Event&) { estimateAccepted(); });
    // estimateView's visibility follows showEstimate, so code that shows or hides the prompt sets
    // the observable and not the node.
    estimateShown_ =
        showEstimate.bind([this](const bool& shown) { estimateView->setVisible(shown); });

    slideBar = add<SlideBar>(width(), height());
    slideBar->setName("slideBar");

    // Sizes come first, so the listening step already has its area when firstStart() starts it.
    layout();
    firstStart();
}

void ClassView::layout() {
    const double w = width(), h = height();
    const double s = palette::uiScale(w, h);
    background->setSize(w, h);
    if (slideBar != nullptr) {
        slideBar->setSize(w, h);
    }

    const bool tablet = TabletLayout::active();
    const double header = tablet ? TabletLayout::headerHeight() : kHeaderHeight * s;
    const double button = kButtonSize * s;
    const double margin = 20 * s;
    const double buttonTop = (header - button) / 2;
    backBtn->move(margin, buttonTop);
    backBtn->setSize(button, button);
    menuBtn->move(w - margin - button, buttonTop);
    menuBtn->setSize(button, button);
    keyBtn->move(w - 2 * (margin + button), buttonTop);
    keyBtn->setSize(button, button);
    keyPng->setSize(button, button);
    // Centred on the screen, clear of the two buttons on the right.
    const double side = 2 * (margin + button) + margin;
    // Both sides reserve the room of the two right-hand buttons, which keeps the title centred. At
    // scale 1 side is 2 * (20 + 88) + 20 = 236, so a width of 750 leaves 278; below 472 the width
    // is held at 0.
    titleLabel->move(side, 0);
    titleLabel->setSize(std::max(0.0, w - 2 * side), header);
    titleLabel->setFontSize(36 * s);

    // The step tabs head both panes, on a tablet too: a tab row over the left pane alone leaves
    // a bare strip over the right one.
    topChoose->move(0, header);
    topChoose->setSize(w, kTabHeight * s);

    // The three steps share this top edge and area, so switching between them needs only
    // visibility. At scale 1 on a phone it is 128 + 96 = 224.
    const double stepTop = header + kTabHeight * s;
    stepBack->move(0, stepTop);
    stepBack->setSize(w, std::max(0.0, h - stepTop));
    learn->move(0, stepTop);
    learn->setSize(w, std::max(0.0, h - stepTop));
    record->move(0, stepTop);
    record->setSize(w, std::max(0.0, h - stepTop));
    list->move(0, stepTop);
    list->setSize(w, std::max(0.0, h - stepTop));

    // The prompt's card (600 x 514 in its picture) with its two buttons on the white part.
    const double stepHeight = std::max(0.0, h - stepTop);
    estimateView->move(0, stepTop);
    estimateView->setSize(w, stepHeight);
    // The tightest of three limits wins: the scaled size, 86% of the width, or the width at which
    // a 600 x 520 box still fits the height. With scale 1, width 750 and step height 1120 these
    // are 600, 645 and about 1292, so the card is 600 wide.
    const double card = std::min({600 * s, w * 0.86, stepHeight / 520 * 600});
    const double k = card / 600;
    // A third of the free height goes above the card, so it sits higher than the middle: (1120 -
    // 520) / 3 = 200 in the same example.
    const double cardX = (w - card) / 2, cardY = std::max(0.0, (stepHeight - 520 * k) / 3);
    estimatePng->move(cardX, cardY);
    estimatePng->setSize(card, 520 * k);
    // Button places are in the card's own units, times k: 30 to 290 here and 310 to 570 for the
    // other, which leaves 30 at each edge and 20 between.
    estimateDismiss->move(cardX + 30 * k, cardY + 400 * k);
    estimateDismiss->setSize(260 * k, 92 * k);
    estimateAccept->move(cardX + 310 * k, cardY + 400 * k);
    estimateAccept->setSize(260 * k, 92 * k);
}

void ClassView::firstStart() {
    if (isFristCome_) {
        if (!hasClick()) {
            startHint();
        }
        learn->start(asset().imageUrlArray, asset().mp3UrlArray);
        isFristCome_ = false;
    }
    // A lesson loaded while this screen is open changes the title here; the steps pick up its
    // tables at their next start.
    loadFinish_ =
        asset().listen("loadFinish", [this](tk::Event&) { titleLabel->setText(asset().title); });
}

void ClassView::activate() {
    // A banner may show here; the full-screen ad never does.
    if (auto* ad = CustomAdvertise::instanceOrNull()) {
        ad->showSreenAd("noAuto");
    }
}

void ClassView::onResize() {
    // background is the first child build() makes, so null means there is nothing to lay out yet.
    if (background != nullptr) {
        layout();
    }
}

bool ClassView::hasClick() const {
    // Without a store this is false, so the hint runs as if the button had never been used.
    return Config::per && Config::per->get("hasClick").boolean();
}

bool ClassView::stepCovered() const {
    return learn->isCovered.get();
}

void ClassView::stepChosen(const std::string& step) {
    // Choosing the step in force again does not restart it.
    if (step == preChoose_ || stepCovered()) {
        return;
    }
    // The old step must stop before preChoose_ changes, as release() later relies on preChoose_ to
    // know which step to stop.
    leaveStep(preChoose_);
    preChoose_ = step;
    chooseWhat(step);
}

// Only switches panes and starts the step: it neither stops the previous one nor updates
// preChoose_, which stepChosen() does. An unknown id changes nothing.
void ClassView::chooseWhat(const std::string& step) {
    DownLoad& loader = asset();
    if (step == "learn") {
        if (!hasClick()) {
            startHint();
        }
        keyBtn->setVisible(true);
        list->setVisible(false);
        learn->setVisible(true);
        record->setVisible(false);
        learn->start(loader.imageUrlArray, loader.mp3UrlArray);
    } else if (step == "list") {
        // The key points are shown by the listening step, so their button is hidden in the other
        // two.
        keyBtn->setVisible(false);
        learn->setVisible(false);
        record->setVisible(false);
        list->setVisible(true);
        // This step takes the sounds before the pictures, the reverse of the other two.
        list->start(loader.mp3UrlArray, loader.imageUrlArray);
    } else if (step == "record") {
        keyBtn->setVisible(false);
        learn->setVisible(false);
        list->setVisible(false);
        recordGate();
    }
}

void ClassView::recordGate() {
    const bool accepted = Config::per && Config::per->get("newHasEstimate").boolean();
    const bool prompting = Config::per && Config::per->get("openEstimate").boolean();
    // The prompt appears only when it is switched on and not yet accepted. A missing store makes
    // prompting false, so Config::per is not null beyond this branch.
    if (accepted || !prompting) {
        record->setVisible(true);
        record->start(asset().imageUrlArray, asset().mp3UrlArray);
        return;
    }
    if (Config::per->get("hasEstimate").boolean()) {
        playState = "old";
        estimatePng->setSource(kOldEstimatePng);
    }
    record->setVisible(false);
    showEstimate = true;
}

void ClassView::hideEstimate() {
    // Resetting the timer cancels a running wait; otherwise it could open the recording step after
    // the user had moved to another tab.
    estimateTimeNum.reset();
    showEstimate = false;
}

void ClassView::storeNewHasEstimate(bool accepted) {
    if (Config::per) {
        Config::per->set("newHasEstimate", accepted);
        Config::per->save();
    }
}

void ClassView::openRecordAfterEstimate() {
    record->setVisible(true);
    record->start(asset().imageUrlArray, asset().mp3UrlArray);
    // Comes after start(), on a step that already has its lesson.
    record->fristCome();
}

void ClassView::estimateDismissed() {
    if (!showEstimate.get()) {
        return;
    }
    hideEstimate();
    // The "old" form lets the user record even after declining, and stores nothing, so the prompt
    // can return. The "new" form stores the refusal and leaves the recording pane hidden.
    if (playState == "old") {
        openRecordAfterEstimate();
    } else {
        storeNewHasEstimate(false);
    }
}

void ClassView::estimateAccepted() {
    if (!showEstimate.get()) {
        return;
    }
    auto* browser = device::Services::current().browser;
    // The "old" form opens its page and goes straight on to recording. The "new" form keeps the
    // prompt up for the 10 seconds of kEstimateWait, and dismissing it meanwhile cancels the wait.
    if (playState == "old") {
        if (browser != nullptr) {
            browser->open(Config::estimateUrl);
        }
        hideEstimate();
        storeNewHasEstimate(true);
        openRecordAfterEstimate();
        return;
    }
    // A second tap waits the whole time again.
    estimateTimeNum = tk::Scheduler::current().setTimeout(kEstimateWait, [this] {
        hideEstimate();
        storeNewHasEstimate(true);
        openRecordAfterEstimate();
    });
    // Without a browser no page opens, but the wait set above still leads to the recording step.
    if (browser != nullptr) {
        browser->open(Config::ratingUrl);
    }
}

// Stops the step's work but leaves its pane visible; chooseWhat() does the hiding.
void ClassView::leaveStep(const std::string& step) {
    if (step == "learn") {
        stopHint();
        learn->cleanAll();
    } else if (step == "list") {
        list->cleanAll();
    } else if (step == "record") {
        hideEstimate();
        record->cleanAll();
    }
}

void ClassView::startHint() {
    // hintEnd_ doubles as the running flag, so a second call does not add another listener.
    if (hintEnd_.active()) {
        return;
    }
    // The fade repeats by being played again at each end, with the picture set back to full
    // opacity first.
    hintEnd_ = effectOut.listen("effectEnd", [this](tk::Event&) {
        keyPng->setAlpha(1);
        effectOut.play();
    });
    effectOut.play();
}

void ClassView::stopHint() {
    // The listener goes before end(): an "effectEnd" sent by stopping would otherwise start the
    // fade again.
    hintEnd_.reset();
    effectOut.end();
    keyPng->setAlpha(1);
}

void ClassView::keyPointsTapped() {
    if (stepCovered()) {
        return;
    }
    stopHint();
    // Saved on the first tap only; from then on hasClick() keeps the hint from starting, in later
    // lessons too.
    if (!hasClick() && Config::per) {
        Config::per->set("hasClick", true);
        Config::per->save();
    }
    learn->showMessageEvent();
}

void ClassView::release() {
    // Both the lesson's own close event and goBackEvent() lead here, so the flag keeps the step
    // and the side menu from being released twice.
    if (released_) {
        return;
    }
    released_ = true;
    // With the recording step in force this also cancels a pending rating wait, whose callback
    // uses this screen.
    leaveStep(preChoose_);
    slideBar->cleanEvent();
    hintEnd_.reset();
    loadFinish_.reset();
}

void ClassView::goBackEvent(tk::Event* event) {
    release();
    // The release above happens either way; a null event or a missing navigator only skips the
    // pop.
    if (event != nullptr && navigator() != nullptr) {
        navigator()->pop();
    }
}
