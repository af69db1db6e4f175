// What the learner sees of the listening step: the words of the end card, the height of the
// subtitle rows, the pop-ups over them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "app/StoredLesson.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/ProgressGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ChangeSubGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ContolButtonView.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ProgressGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/SubGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/customMovePicture.h"
#include "app/views/ThreeStep/IphoneView/FifthJpView.h"
#include "app/views/ThreeStep/IphoneView/LearnClassView.h"
#include "app/views/ThreeStep/IphoneView/ListWordView.h"
#include "app/views/ThreeStep/IphoneView/MoreMessage/MoreClassMessage.h"
#include "app/views/ThreeStep/IphoneView/PopUpGroup.h"
#include "app/views/ThreeStep/IphoneView/RecordView.h"
#include "app/views/ThreeStep/StepAs/CustomMic.h"
#include "app/views/ThreeStep/StepAs/DownLoad.h"
#include "app/views/ThreeStep/StepAs/HttpNet.h"
#include "support/AppFixture.h"
#include "toolkit/Label.h"
#include "toolkit/ListView.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"

namespace {

// Every text shown under `root`, joined by spaces.
std::string shownTexts(const tk::Node& root) {
    if (!root.visible()) {
        return {};
    }
    std::string out;
    if (auto* label = dynamic_cast<const tk::Label*>(&root)) {
        out = label->text() + " ";
    }
    for (const auto& child : root.children()) {
        out += shownTexts(*child);
    }
    return out;
}

struct Box {
    double left, top, right, bottom;
    bool meets(const Box& o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    Box within(const Box& o) const {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom)};
    }
    bool holds(const Box& o) const {
        return left <= o.left && top <= o.top && right >= o.right && bottom >= o.bottom;
    }
};

Box boxOf(const tk::Node& n) {
    return {n.stageX(), n.stageY(), n.stageX() + n.width(), n.stageY() + n.height()};
}

bool mentions(const std::string& text, const std::string& word) {
    return text.find(word) != std::string::npos;
}

}  // namespace

class LessonLooks : public AppFixture {
protected:
    LearnClassView* step = nullptr;

    void SetUp() override {
        Config::likeAc = tk::Value::observableList().asList();
        step = stage.add<LearnClassView>();
        step->move(0, 224);
        step->setSize(750, 1110);
    }
    // A lesson held by the downloader, started on the step.
    void begin() {
        StoredLesson lesson;
        lesson.lines = {6};
        lesson.store(device);
        lesson.open();
        step->start(DownLoad::getInstance().imageUrlArray, DownLoad::getInstance().mp3UrlArray);
    }
    void TearDown() override {
        step->cleanAll();
        stage.deferDelete(stage.removeChild(step));
        scheduler.runPending();
        DownLoad::destroyInstance();
        HttpNet::destroyInstance();
    }
};

// Screens laid out by themselves.
class ScreenScale : public AppFixture {
protected:
    // `unit(view)` of a view laid out 1536 wide, without and then with a 240 high banner below.
    template <class View, class Unit>
    std::pair<double, double> besideABanner(Unit unit) {
        auto* view = stage.add<View>();
        if constexpr (std::is_base_of_v<tk::Screen, View>) {
            view->build();
        }
        view->setSize(1536, 1800);
        const double without = unit(*view);
        view->setSize(1536, 1800 - 240);
        const double with = unit(*view);
        view->cleanAll();
        stage.deferDelete(stage.removeChild(view));
        scheduler.runPending();
        return {without, with};
    }
    void TearDown() override {
        // The advanced screen keeps the shared recorder; it must not outlive this device.
        if (CustomMic::hasInstance()) {
            CustomMic::getInstance()->cleanAll();
        }
        DownLoad::destroyInstance();
        HttpNet::destroyInstance();
    }
};

TEST_F(LessonLooks, TheEndCardPromisesOnlyTheLessonsItOffers) {
    struct Case {
        bool hasNext, hasPre;
    };
    for (const Case c :
         {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        Config::hasNext = c.hasNext;
        Config::hasPre = c.hasPre;
        step->playOverGroup->setVisible(true);
        auto* hint = dynamic_cast<tk::Label*>(step->playOverGroup->findByName("endHint"));
        ASSERT_NE(hint, nullptr);
        EXPECT_TRUE(hint->visible());
        EXPECT_EQ(mentions(hint->text(), "下一课"), c.hasNext) << hint->text();
        const std::string card = shownTexts(*step->playOverGroup);
        EXPECT_EQ(mentions(card, "下一课"), c.hasNext) << card;
        EXPECT_TRUE(mentions(card, "重播")) << card;
        if (!c.hasNext) {
            EXPECT_EQ(mentions(hint->text(), "上一课"), c.hasPre) << hint->text();
        }
    }
}

// Over the subtitles a pop-up would cut their lines in half: the chooser takes none of them, nor
// any button of the row it belongs to.
TEST_F(LessonLooks, TheSubtitleChooserCutsNoLineAndHidesNoButton) {
    begin();
    for (const char* mode : {"cBtn", "cjBtn", "jBtn"}) {
        step->controlSub->setVisible(true);
        tap(step->controlSub->findByName(mode));
        ASSERT_TRUE(step->controlSub->visible());
        const Box chooser = boxOf(*step->controlSub);
        const Box list = boxOf(*step->subGroup);
        for (auto* row : step->subGroup->list1->activeRenderers()) {
            if (boxOf(*row).meets(list)) {
                EXPECT_FALSE(chooser.meets(boxOf(*row))) << mode << " row " << row->itemIndex();
            }
        }
        for (const char* id : {"play", "loop", "video", "subBtn", "collect"}) {
            EXPECT_FALSE(chooser.meets(boxOf(*step->controlBtn->button(id)))) << mode << " " << id;
        }
        EXPECT_TRUE(boxOf(*step).holds(chooser)) << mode;
    }
}

// On every screen the phones and tablets have, the chooser opens inside the slide's picture, clear
// of the button row below it; the step sits under the lesson screen's header and tabs, with and
// without the room a banner takes.
TEST_F(LessonLooks, TheSubtitleChooserStaysInsideTheSlideOnEveryScreen) {
    struct Screen {
        double width, height;
    };
    for (const Screen screen : {Screen{750, 1334}, Screen{1080, 2340}, Screen{1536, 2048},
                                Screen{1242, 2208}, Screen{640, 960}}) {
        for (const double banner : {0.0, 117.0}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(screen.width)) + "x" +
                         std::to_string(static_cast<int>(screen.height)) + " banner " +
                         std::to_string(static_cast<int>(banner)));
            ConfigSettings settings;
            settings.screenWidth = screen.width;
            settings.screenHeight = screen.height;
            Config::reset(settings, device.store);
            Config::likeAc = tk::Value::observableList().asList();
            const double s =
                std::clamp(std::min(screen.width / 750, screen.height / 1334), 1.0, 1.6);
            auto* shown = stage.add<LearnClassView>();
            shown->move(0, 224 * s);
            shown->setSize(screen.width, screen.height - 224 * s - banner);
            shown->controlSub->setVisible(true);
            const Box chooser = boxOf(*shown->controlSub);
            EXPECT_TRUE(boxOf(*shown->movePictureGroup).holds(chooser))
                << chooser.left << ".." << chooser.right << " over the picture "
                << shown->movePictureGroup->stageX() << ".."
                << shown->movePictureGroup->stageX() + shown->movePictureGroup->width();
            EXPECT_GT(chooser.right - chooser.left, 0);
            for (const char* id : {"play", "loop", "video", "subBtn", "collect"}) {
                EXPECT_FALSE(chooser.meets(boxOf(*shown->controlBtn->button(id)))) << id;
            }
            shown->cleanAll();
            stage.deferDelete(stage.removeChild(shown));
            scheduler.runPending();
        }
    }
}

// The network panel comes up over the download pop-up: the pop-up is dimmed behind it as a
// whole, not left showing around the panel's picture.
TEST_F(LessonLooks, TheNetworkPanelDimsThePopUpBehindIt) {
    begin();
    step->popUpProgress->setVisible(true);
    step->netGroup->setVisible(true);
    const Box popUp = boxOf(*step->popUpProgress);
    bool covered = false;
    for (const auto& child : step->netGroup->children()) {
        auto* rect = dynamic_cast<const tk::Rect*>(child.get());
        covered = covered || (rect != nullptr && rect->visible() && rect->fillAlpha() > 0 &&
                              boxOf(*rect).holds(popUp));
    }
    EXPECT_TRUE(covered);
}

// The favourites and key-points panel: every subtitle line it reaches lies under its card, none
// is left cut in a strip beside, above or below it.
TEST_F(LessonLooks, ThePanelCardCoversEveryLineItReaches) {
    begin();
    step->messageGroup->setVisible(true);
    const Box panel = boxOf(*step->messageGroup);
    const Box card = boxOf(*step->messageGroup->findByName("card"));
    const Box list = boxOf(*step->subGroup);
    int reached = 0;
    for (const char* mode : {"cBtn", "cjBtn", "jBtn"}) {
        step->messageGroup->setVisible(false);
        step->controlSub->setVisible(true);
        tap(step->controlSub->findByName(mode));
        step->messageGroup->setVisible(true);
        for (auto* row : step->subGroup->list1->activeRenderers()) {
            const Box line = boxOf(*row->findByName("subTxt")).within(list);
            if (line.top < line.bottom && line.meets(panel)) {
                ++reached;
                EXPECT_TRUE(card.holds(line)) << mode << " row " << row->itemIndex();
            }
        }
    }
    EXPECT_GT(reached, 0);
}

// On a tablet the listening, recording and words steps are measured against the device, so a
// banner below leaves their controls their size; the advanced screen is measured against its own
// height and gives the banner's room back from its controls.
TEST_F(ScreenScale, ABannerShrinksOnlyTheAdvancedScreensControls) {
    ConfigSettings settings;
    settings.screenWidth = 1536;
    settings.screenHeight = 2048;
    Config::reset(settings, device.store);
    Config::likeAc = tk::Value::observableList().asList();
    const auto learn =
        besideABanner<LearnClassView>([](LearnClassView& v) { return v.progressGroup->height(); });
    const auto record =
        besideABanner<RecordView>([](RecordView& v) { return v.pictureGroup->x(); });
    const auto words =
        besideABanner<ListWordView>([](ListWordView& v) { return v.progressGroup->height(); });
    const auto advanced =
        besideABanner<FifthJpView>([](FifthJpView& v) { return v.progressGroup->height(); });
    for (const auto& [without, with] : {learn, record, words}) {
        EXPECT_GT(without, 0);
        EXPECT_DOUBLE_EQ(with, without);
    }
    EXPECT_LT(advanced.second, advanced.first);
}
