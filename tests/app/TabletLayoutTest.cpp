/*
 * Checks how the application lays itself out on a tablet. The first tests cover the decision
 * whether a device is a tablet and the arithmetic that sizes a grid of tiles. The rest start the
 * application on a 1536 by 2048 iPad stage, open real screens and compare stage coordinates: home
 * tiles, lesson list, side menu, the three lesson steps and the grammar columns. They share a
 * check that a node lies inside a pane, below the header and on the screen. Lessons come from
 * StoredLesson, which must be stored before it is opened.
 */
#include "app/layout/TabletLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/LessonScreens.h"
#include "app/StoredLesson.h"
#include "app/speech/SpeechPanel.h"
#include "app/views/CorvanEnglishView.h"
#include "app/views/NavigatorClassView.h"
#include "app/views/ThreeStep/IphoneView/ClassView.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/ClassView/TopChooseItemView.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/GrammarView/ownVedio.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ContolButtonView.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/SubGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/customMovePicture.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/ListWordView/WordEstimateGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordControlGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordProgressGroup.h"
#include "app/views/ThreeStep/IphoneView/FifthJpView.h"
#include "app/views/ThreeStep/IphoneView/GrammarView.h"
#include "app/views/ThreeStep/IphoneView/LearnClassView.h"
#include "app/views/ThreeStep/IphoneView/ListWordView.h"
#include "app/views/ThreeStep/IphoneView/MoreMessage/MoreClassMessage.h"
#include "app/views/ThreeStep/IphoneView/RecordView.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/SlideBar.h"
#include "app/views/ThreeStep/StepAs/CustomMic.h"
#include "app/views/ThreeStep/StepAs/DownLoad.h"
#include "app/views/ThreeStep/StepAs/HttpNet.h"
#include "support/AppFixture.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/ListView.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Picture.h"

// The tests need the fixture's fake device and store but never start the application.
class TabletLayoutChoice : public AppFixture {};

TEST_F(TabletLayoutChoice, AnIPadOrAShortSideOf840DpIsATablet) {
    struct Case {
        const char* os;
        double width, height;
        bool tablet;
    };
    // An iPad counts at any size, even at 750x1334, while 1536x2048 is a tablet on iPadOS and not
    // on Android 13. The 2880x1680 case is wider than it is high, so the shorter side has to be
    // picked out rather than taken to be the width.
    for (const Case& c :
         {Case{"iPadOS 16", 1536, 2048, true}, Case{"iPadOS 16", 750, 1334, true},
          Case{"Android 14", 1800, 2880, true}, Case{"Android 14", 2880, 1680, true},
          Case{"Android 13", 1536, 2048, false}, Case{"Android 13", 750, 1334, false},
          Case{"Android 14", 1080, 2340, false}, Case{"iOS 16", 1242, 2208, false},
          Case{"iOS 16", 640, 960, false}}) {
        // The device and the settings must agree on the size, and both are set before Config is
        // reset, because the answer is read straight afterwards.
        device.deviceInfo.set(c.os, c.width, c.height);
        ConfigSettings settings;
        settings.screenWidth = c.width;
        settings.screenHeight = c.height;
        Config::reset(settings, device.store);
        EXPECT_EQ(TabletLayout::active(), c.tablet) << c.os << " " << c.width << "x" << c.height;
    }
}

TEST(TabletLayoutGrid, TilesAsLargeAsLetThemAllShow) {
    struct Case {
        std::size_t count;
        double width, height;
        int columns;
    };
    // Leaving gaps aside, five tiles in 1536x1600 are 697 wide in two columns, limited by the
    // height of three rows, and 512 wide in three, limited by the width; two columns win. At a
    // height of 900 the two columns shrink to 392, so three win.
    for (const Case& c :
         {Case{5, 1536, 1600, 2}, Case{5, 1536, 900, 3}, Case{4, 1536, 1600, 2},
          Case{1, 1536, 1600, 1}, Case{12, 1536, 1600, 3}, Case{5, 2048, 1000, 3}}) {
        // The last argument is a tile's height divided by its width.
        const auto g = TabletLayout::fillGrid(c.count, c.width, c.height, 260.0 / 340.0);
        EXPECT_EQ(g.columns, c.columns) << c.count << " in " << c.width << "x" << c.height;
        // Rounds up: five tiles in two columns give (5 + 1) / 2 = 3 rows.
        const double rows = static_cast<double>((c.count + g.columns - 1) / g.columns);
        // There is one gap more than there are rows, since the space above the first and below the
        // last counts too.
        EXPECT_LE(rows * g.tileHeight + (rows + 1) * g.gap, c.height + 1e-6);
        EXPECT_LE(g.width, c.width + 1e-6);
        // No other column count gives larger tiles that fit.
        for (int other = 1; other <= 4; ++other) {
            // A partly filled last row still takes a full row's height.
            const double r = std::ceil(static_cast<double>(c.count) / other);
            // The width a tile could have is the smaller of what the columns allow and what the
            // row height allows, converted to a width through the ratio. When other is the chosen
            // count the two sides are equal, hence the small tolerance.
            const double t = std::min((c.width - g.gap * (other + 1)) / other,
                                      (c.height - g.gap * (r + 1)) / r / (260.0 / 340.0));
            EXPECT_LE(t, g.tileWidth + 1e-6) << other;
        }
    }
    // An empty grid gives tiles of size zero instead of dividing by zero rows.
    EXPECT_EQ(TabletLayout::fillGrid(0, 1536, 1600, 1).tileWidth, 0);
}

// The application on an iPad's screen.
class OnATablet : public AppFixture {
protected:
    static constexpr double kWidth = 1536, kHeight = 2048;
    StoredLesson lesson;

    void SetUp() override {
        // Screens kept from an earlier test were laid out for that test's device, so they are
        // dropped before the size changes.
        LessonScreens::clear();
        device.deviceInfo.set("iPadOS 16", kWidth, kHeight);
        configSettings.screenWidth = kWidth;
        configSettings.screenHeight = kHeight;
        // The layout depends on the configured size and device, so both are in place before a test
        // calls start().
        resetConfig();
        stage.setSize(kWidth, kHeight);
    }
    void TearDown() override {
        // A test may end before the application was started, or on a screen other than the lesson;
        // both cases skip the way back.
        if (app) {
            if (auto* v = dynamic_cast<ClassView*>(navigator().top())) {
                v->goBackEvent(nullptr);
            }
        }
        // The shared recorder goes with the screens that used it.
        if (CustomMic::hasInstance()) {
            CustomMic::getInstance()->cleanAll();
        }
        // The application stops before the shared downloader and network objects are destroyed, so
        // no running screen is left holding them.
        stop();
        LessonScreens::clear();
        DownLoad::destroyInstance();
        HttpNet::destroyInstance();
    }
    // Returns null when the lesson screen is not on top, so callers assert on the result before
    // using it.
    ClassView* openLesson() {
        start();
        lesson.englishLines = {{"we all like tea", "see you soon"}, {"good night to you"}};
        // The lesson is written as fully downloaded before open() hands it to the downloader, and
        // the screen is pushed after that.
        lesson.store(device);
        lesson.open();
        navigator().push(ClassView::screenClass(), lesson.listItem());
        scheduler.runPending();
        scheduler.advance(1500);
        return dynamic_cast<ClassView*>(navigator().top());
    }
    static double right(const tk::Node* n) { return n->stageX() + n->width(); }
    static double bottom(const tk::Node* n) { return n->stageY() + n->height(); }
    // Inside the pane from `left` to `end`, below the header, and within the screen.
    void expectIn(const tk::Node* n, double left, double end, const std::string& what) {
        // A failed ASSERT leaves this helper but not the test that called it. Visibility is not
        // examined, just size and position, so a hidden node passes if it is laid out properly.
        ASSERT_NE(n, nullptr) << what;
        EXPECT_GT(n->width(), 0) << what;
        EXPECT_GE(n->stageX(), left - 0.5) << what;
        EXPECT_LE(right(n), end + 0.5) << what;
        EXPECT_GE(n->stageY(), TabletLayout::headerHeight() - 0.5) << what;
        EXPECT_LE(bottom(n), stage.height() + 0.5) << what;
    }
};

TEST_F(OnATablet, HomeTilesFillTheScreenAndTheListHasTwoColumns) {
    // Three tiles; the second with three lessons.
    device.package.provide("XML/navigator.xml", R"(<xml>
  <Asset picture="Picture/List0.png" text="语法视频"/>
  <Asset picture="Picture/List1.png" text="日常生活">
    <navigatorClass picture="Picture/L01.png" title="一" text="01" classItem="201" important="a"/>
    <navigatorClass picture="Picture/L02.png" title="二" text="02" classItem="202" important="b"/>
    <navigatorClass picture="Picture/L03.png" title="三" text="03" classItem="203" important="c"/>
  </Asset>
  <Asset picture="Picture/List2.png" text="旅行出行"/>
</xml>)");
    start();
    scheduler.advance(200);
    auto* tiles = dynamic_cast<tk::ListView*>(find("homePageList"));
    ASSERT_NE(tiles, nullptr);
    // An Asset without lessons inside it still makes a tile.
    ASSERT_EQ(tiles->itemCount(), 3u);
    EXPECT_DOUBLE_EQ(find("header")->height(), TabletLayout::headerHeight());
    double lowest = 0;
    for (int i = 0; i < 3; ++i) {
        tk::Node* tile = tiles->rendererAt(i);
        expectIn(tile, 0, kWidth, "tile " + std::to_string(i));
        lowest = std::max(lowest, bottom(tile));
    }
    // Larger than a phone's three a row, and they reach down the screen.
    EXPECT_GT(tiles->rendererAt(0)->width(), kWidth / 3);
    // 60% of 2048 is about 1229, so a single row of tiles near the top would fail.
    EXPECT_GT(lowest, kHeight * 0.6);

    // The middle tile is the one that has lessons to list.
    tap(tiles->rendererAt(1));
    scheduler.advance(1000);
    ASSERT_NE(dynamic_cast<NavigatorClassView*>(navigator().top()), nullptr);
    EXPECT_DOUBLE_EQ(find("header")->height(), TabletLayout::headerHeight());
    auto* list = dynamic_cast<tk::ListView*>(find("classList"));
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->itemCount(), 3u);
    tk::Node *first = list->rendererAt(0), *second = list->rendererAt(1),
             *third = list->rendererAt(2);
    // The list fills row by row: the second item stands to the right of the first, and the third
    // starts a new row under the first.
    EXPECT_DOUBLE_EQ(second->stageY(), first->stageY());
    EXPECT_GT(second->stageX(), right(first));
    EXPECT_DOUBLE_EQ(third->stageX(), first->stageX());
    EXPECT_GT(third->stageY(), bottom(first));
}

TEST_F(OnATablet, TheSideMenuHeaderIsLevelWithTheScreensHeaders) {
    ClassView* v = openLesson();
    ASSERT_NE(v, nullptr);
    // The menu and the screen have separate headers, so a change to the height of one has to reach
    // the other.
    EXPECT_DOUBLE_EQ(v->slideBar->findByName("panelHeader")->height(), v->titleLabel->height());
    // The lesson is told to go back before it is popped, as in TearDown, and the same comparison
    // is then made on the home screen.
    v->goBackEvent(nullptr);
    navigator().pop();
    scheduler.advance(200);
    ASSERT_EQ(navigator().topClassName(), CorvanEnglishView::kClassName);
    EXPECT_DOUBLE_EQ(find("panelHeader")->height(), find("header")->height());
}

TEST_F(OnATablet, TheLessonScreenShowsTheSlideBesideItsLines) {
    ClassView* v = openLesson();
    ASSERT_NE(v, nullptr);
    // The two panes meet at this x: it is the right limit for the left pane and the left limit for
    // the right one.
    const double half = TabletLayout::leftPaneWidth(kWidth);
    EXPECT_DOUBLE_EQ(v->titleLabel->height(), TabletLayout::headerHeight());
    // The tabs head both panes.
    expectIn(v->topChoose, 0, kWidth, "tabs");
    // The recording tab is the last one, so its right edge must meet the screen's edge exactly.
    EXPECT_DOUBLE_EQ(right(v->topChoose->tab("record")), kWidth);

    LearnClassView* learn = v->learn;
    // The two members have different types, and the list in the loop needs one common type.
    for (const tk::Node* n : {static_cast<const tk::Node*>(learn->movePictureGroup),
                              static_cast<const tk::Node*>(learn->controlBtn)}) {
        expectIn(n, 0, half, n->name());
        // expectIn measures from the header alone, so staying clear of the tabs is checked
        // separately.
        EXPECT_GE(n->stageY(), bottom(v->topChoose) - 0.5) << n->name();
    }
    expectIn(learn->subGroup, half, kWidth, "subtitles");

    // The favourites and key-points panel is a sheet over the right pane.
    tap(v->keyBtn);
    // Gives the panel time to finish moving before its position is measured.
    scheduler.advance(500);
    ASSERT_TRUE(learn->messageGroup->visibleOnStage());
    expectIn(learn->messageGroup->findByName("card"), half, kWidth, "the panel's card");

    // The sheet is closed first, so that it does not lie over the right pane of the next step.
    tap(learn->messageGroup->findByName("closeBtn"));
    scheduler.advance(500);
    tap(v->topChoose->tab("list"));
    scheduler.runPending();
    ListWordView* words = v->list;
    expectIn(words->pictureGroup, 0, half, "the word step's picture");
    expectIn(words->wordChooseGroup, half, kWidth, "the word area");
    expectIn(words->findByName("confirm"), half, kWidth, "confirm");
    // The verdict is measured before any answer has been given, so its place must be set when the
    // step is laid out, not when the verdict appears.
    expectIn(words->estimateGroup, half, kWidth, "the verdict");

    tap(v->topChoose->tab("record"));
    scheduler.runPending();
    RecordView* record = v->record;
    expectIn(record->pictureGroup, 0, half, "the recording step's picture");
    expectIn(record->subLabel, 0, half, "the recording step's subtitles");
    expectIn(record->progressGroup, half, kWidth, "the rows");
    expectIn(record->controlGroup, half, kWidth, "the record button");
    // The pronunciation result has the right pane's room, below the button, not the picture's.
    expectIn(record->speechPanel, half, kWidth, "the pronunciation result");
    // expectIn sets the limits of the pane but not the order inside it, so the result could
    // otherwise overlap the button and still pass.
    EXPECT_GE(record->speechPanel->stageY(), bottom(record->controlGroup));
}

TEST_F(OnATablet, TheGrammarLevelsStandSideBySideAndARowOfAnyLevelOpensItsVideo) {
    // The levels have two, two and one entries, and no url occurs twice, so the url played later
    // identifies both level and row.
    device.package.provide("XML/En.xml", R"(<?xml version="1.0" encoding="utf-8"?><root>
<rank name="初级"><content name="一级一" url="1.1.flv"/><content name="一级二" url="1.2.flv"/></rank>
<rank name="中级"><content name="二级一" url="2.1.flv"/><content name="二级二" url="2.2.flv"/></rank>
<rank name="高级"><content name="三级一" url="3.1.flv"/></rank></root>)");
    start();
    device.reachability.setNetwork(true);
    scheduler.advance(100);
    navigator().push(GrammarView::screenClass());
    scheduler.advance(50);
    auto* v = dynamic_cast<GrammarView*>(navigator().top());
    ASSERT_NE(v, nullptr);
    const double third = kWidth / 3;
    // Looked up afresh on each call, because these names follow the selection: thisList is the
    // selected level, and the side lists are the other two in level order.
    auto column = [&](const char* name) {
        return dynamic_cast<tk::ListView*>(v->findByName(name));
    };
    // Level order, left to right; the selected level's column is the list itself.
    auto expectColumns = [&](const std::vector<const char*>& names,
                             const std::vector<std::shared_ptr<tk::ListData>>& levels,
                             bool onStage) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            tk::ListView* list = column(names[i]);
            ASSERT_NE(list, nullptr) << names[i];
            // Under the player the screen is off the stage, its columns as they were.
            EXPECT_TRUE(onStage ? list->visibleOnStage() : list->visible()) << names[i];
            // Compares pointers: the column must show the level's own list, not a copy with equal
            // contents.
            EXPECT_EQ(list->dataProvider(), levels[i]) << names[i];
            // The columns start at 0, 512 and 1024.
            EXPECT_NEAR(list->stageX(), third * static_cast<double>(i), 0.5) << names[i];
            EXPECT_NEAR(list->width(), third, 0.5) << names[i];
            EXPECT_DOUBLE_EQ(list->stageY(), column("thisList")->stageY()) << names[i];
            tk::Node* row = list->rendererAt(0);
            ASSERT_NE(row, nullptr) << names[i];
            // A row laid out for the full screen width would push its label or icon into the
            // neighbouring column.
            for (const char* part : {"label", "icon"}) {
                const tk::Node* n = row->findByName(part);
                EXPECT_GE(n->stageX(), list->stageX() - 0.5) << names[i] << " " << part;
                EXPECT_LE(right(n), right(list) + 0.5) << names[i] << " " << part;
            }
        }
    };
    expectColumns({"thisList", "sideList0", "sideList1"}, {v->ac(), v->ac1(), v->ac2()}, true);
    // The level names head their columns.
    auto* titles = v->findByName("labelAreaTitles");
    ASSERT_TRUE(titles != nullptr && titles->visibleOnStage());
    EXPECT_LE(bottom(titles), column("thisList")->stageY() + 0.5);

    // While the first level is selected, sideList0 is the second level, so its row 1 is the entry
    // with 2.2.flv. One tap has to select that level, mark the row and open the video.
    tap(column("sideList0")->rendererAt(1));
    scheduler.runPending();
    EXPECT_EQ(Config::localAcStr, "ac1");
    // The chosen level is kept in the store as well as in memory.
    EXPECT_EQ(Config::per->get("localAcStr").text(), "ac1");
    EXPECT_TRUE(v->ac1()->at(1).get("clickStar").boolean());
    EXPECT_EQ(Config::videoUrl, "2.2.flv");
    EXPECT_EQ(navigator().topClassName(), ownVedio::kClassName);
    // The second level has become thisList but stays in the middle, and the first is now sideList0
    // on the left. Selecting changes the names and not the places.
    expectColumns({"sideList0", "thisList", "sideList1"}, {v->ac(), v->ac1(), v->ac2()}, false);
}
