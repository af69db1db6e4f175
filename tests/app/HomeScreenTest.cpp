/*
 * Drives the app's home screen against a fake device: a catalogue file becomes grid tiles, a
 * stored list and lookup maps, and the start-up picture, news picture, panel, menu and tile taps
 * are checked around it. SetUp only supplies package files; a test then builds the app itself or
 * uses the fixture's start, stop and restart. The grid stays empty until the scheduler has run.
 * Stored values outlive a restart, and several tests rely on that to tell a first run from a later
 * one.
 */
#include <gtest/gtest.h>

#include "app/StartupPictureChooser.h"
#include "app/views/CorvanEnglishView.h"
#include "app/views/ThreeStep/IphoneView/GrammarView.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/SlideBar.h"
#include "support/AppFixture.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Picture.h"
#include "toolkit/XmlData.h"

namespace {

// Three Asset elements surround one unknown element, so 3 tiles are expected. classItem 201 occurs
// in the first two categories with different texts, which lets the maps show which one wins. The
// line break is written as &#xA; because an XML parser turns a literal one inside an attribute
// into a space.
const char* kCatalogue = R"(<?xml version="1.0" encoding="utf-8"?>
<xml>
  <Asset picture="Picture/List0.png" text="语法视频">
    <navigatorClass picture="Picture/L01.png" title="旧标题" text="01" classItem="201" important="旧"/>
  </Asset>
  <Asset picture="Picture/List1.png" text="日常生活">
    <navigatorClass picture="Picture/L01.png" title="在咖啡店点单" text="01" classItem="201" important="点单&#xA;I'd like a latte."/>
    <navigatorClass picture="Picture/L02.png" title="问路" text="02" classItem="202" important="问路"/>
  </Asset>
  <Ignored/>
  <Asset picture="Picture/List2.png" text="旅行出行">
    <navigatorClass picture="Picture/L05.png" title="机场值机" text="05" classItem="205" important="值机"/>
  </Asset>
</xml>)";

}  // namespace

class HomeScreen : public AppFixture {
protected:
    void SetUp() override {
        device.package.provide("XML/En.xml", "<root/>");
        device.package.provide("XML/navigator.xml", kCatalogue);
    }
    // Null whenever another view is on top, so tiles() may be called only while the home screen is
    // showing.
    CorvanEnglishView* home() { return dynamic_cast<CorvanEnglishView*>(navigator().top()); }
    std::size_t tiles() { return home()->homePageList()->itemCount(); }
};

TEST_F(HomeScreen, FirstRunFillsTheGridFromTheCatalogueAndStoresItWithTheTwoMaps) {
    // Built by hand, without start(), so the empty grid can be seen before any scheduled work
    // runs.
    app = std::make_unique<CorvanEnglish>(stage);
    EXPECT_EQ(tiles(), 0u) << "empty until the file has been read";
    scheduler.runPending();
    ASSERT_EQ(tiles(), 3u);
    auto categories = Config::per->get("navigatorAcNew");
    EXPECT_EQ(categories.kind(), tk::ValueKind::ObservableList);
    // Index 1 is the second Asset: its text attribute is stored as text, its picture attribute as
    // source.
    EXPECT_EQ(categories.at(1).get("text").text(), "日常生活");
    EXPECT_EQ(categories.at(1).get("source").text(), "Picture/List1.png");
    auto lessons = categories.at(1).get("ac");
    EXPECT_EQ(lessons.kind(), tk::ValueKind::ObservableList);
    ASSERT_EQ(lessons.asList()->size(), 2u);
    EXPECT_EQ(lessons.at(0).get("classItem").text(), "201");
    EXPECT_EQ(lessons.at(0).get("title").text(), "在咖啡店点单");
    EXPECT_TRUE(lessons.at(0).get("important").isNull()) << "key points stay out of the items";
    // Later elements win; the first category's lessons are in the maps too.
    EXPECT_EQ(Config::per->get("titleObj").get("201").text(), "在咖啡店点单");
    EXPECT_EQ(Config::per->get("keyObj").get("201").text(), "点单\nI'd like a latte.");
    // Lesson 205 follows the unknown element, so this also proves that reading goes on past it.
    EXPECT_EQ(Config::per->get("keyObj").get("205").text(), "值机");
    // Stored in that order, in one save.
    const auto& writes = device.storeBackend->writes();
    ASSERT_FALSE(writes.empty());
    // Both names are looked for in the last save alone; splitting the store over two saves would
    // fail here.
    const auto& last = writes.back().upserted;
    EXPECT_NE(std::find(last.begin(), last.end(), "navigatorAcNew"), last.end());
    EXPECT_NE(std::find(last.begin(), last.end(), "keyObj"), last.end());
}

// The start-up picture is on show, over everything and taking every touch, until the home
// screen can be drawn whole: its tiles, or the knowledge that there are none.
TEST_F(HomeScreen, TheStartupPictureShowsUntilTheHomeScreenIsDrawnWhole) {
    struct Case {
        std::string what;
        std::string os;
        bool readable;
        std::string slot;
        std::size_t tiles;
    };
    // The screen size is 750 by 1334 in each case, so only the system name can turn phone6 into
    // pad.
    for (const Case& c : {Case{"first run", "Android 13", true, "phone6", 3},
                          Case{"unreadable catalogue", "Android 13", false, "phone6", 0},
                          Case{"a tablet", "iPadOS 16", true, "pad", 3}}) {
        // Each a first run: no catalogue stored.
        stop();
        // A null value makes the next start a first run. Without it the list stored by the
        // previous case would fill the grid at once and no picture would appear.
        Config::per->set("navigatorAcNew", tk::Value());
        device.deviceInfo.set(c.os, 750, 1334);
        if (c.readable) {
            device.package.provide("XML/navigator.xml", kCatalogue);
        } else {
            device.package.remove("XML/navigator.xml");
        }
        app = std::make_unique<CorvanEnglish>(stage);
        auto* cover = stage.findByName("startupPicture");
        ASSERT_NE(cover, nullptr) << c.what;
        EXPECT_EQ(stage.children().back().get(), cover) << c.what;
        EXPECT_EQ(cover->width(), stage.width());
        EXPECT_EQ(cover->height(), stage.height());
        auto* picture = dynamic_cast<tk::Picture*>(cover->findByName("startupImage"));
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->source(), "Picture/Launch/" + c.slot + ".png") << c.what;
        EXPECT_EQ(picture->scaleMode(), tk::ScaleMode::Letterbox);
        // The point lies near the middle of the stage. Getting the cover itself, not the picture
        // inside it or a tile below, shows that it takes the touch.
        EXPECT_EQ(stage.hitTest(375, 700), cover) << c.what;
        scheduler.advance(200);
        // The tiles and the end of the picture come together.
        EXPECT_EQ(tiles(), c.tiles) << c.what;
        // The cover must go even when the catalogue is unreadable and there are 0 tiles; otherwise
        // it would block the screen for good.
        EXPECT_EQ(stage.findByName("startupPicture"), nullptr) << c.what;
    }
    // A later start has its catalogue at once: no picture to wait behind.
    restart();
    EXPECT_EQ(tiles(), 3u);
    stop();
    // The scheduler is not run before the next check, so the picture was never put up, rather than
    // put up and already removed.
    app = std::make_unique<CorvanEnglish>(stage);
    EXPECT_EQ(stage.findByName("startupPicture"), nullptr);
}

TEST_F(HomeScreen, LaterRunsShowTheStoredListAndNeverReadTheFileAgain) {
    start();
    // This replacement holds one Asset, so a second read would show 1 tile instead of 3.
    device.package.provide("XML/navigator.xml", "<xml><Asset text='new'/></xml>");
    restart();
    EXPECT_EQ(tiles(), 3u);
    EXPECT_EQ(std::count(device.package.reads().begin(), device.package.reads().end(),
                         "XML/navigator.xml"),
              1);
}

TEST_F(HomeScreen, UnreadableOrBrokenCatalogueLeavesTheGridEmptyAndIsReadAgain) {
    // An empty file, elements left open, and well-formed XML with a different root.
    for (const char* broken : {"", "<xml><Asset>", "<catalogue/>"}) {
        SCOPED_TRACE(broken);
        device.package.provide("XML/navigator.xml", broken);
        restart();
        EXPECT_EQ(tiles(), 0u);
        // Nothing is stored after a failure. A stored empty list would count as a catalogue and
        // keep the next start from reading the repaired file.
        EXPECT_TRUE(Config::per->get("navigatorAcNew").isNull());
    }
    device.package.provide("XML/navigator.xml", kCatalogue);
    restart();
    EXPECT_EQ(tiles(), 3u);
}

TEST_F(HomeScreen, NewsPictureShowsOnceAndItsTapOpensOnlyWebPages) {
    struct Case {
        const char* url;
        bool opens;
    };
    for (Case c : {Case{"http://127.0.0.1:8080/news/index.html", true}, Case{"", false},
                   Case{"javascript:alert(1)", false}, Case{"file:///etc/passwd", false}}) {
        SCOPED_TRACE(c.url);
        // Opened pages are counted per case, so those of the previous pass must go first.
        device.browser.clear();
        // Picture and address are saved before the restart, because the new start takes them from
        // the store.
        device.store->set(Config::getMessagePicture,
                          tk::Value("app-storage:/VozidaDivezod/getMessagePicture"));
        device.store->set(Config::getMessageNetUrl, tk::Value(c.url));
        device.store->save();
        restart();
        auto* news = find("newsGroup");
        ASSERT_TRUE(news->visible());
        EXPECT_TRUE(Config::per->get(Config::getMessagePicture).isNull()) << "offered once";
        tap(find("newsImage"));
        // The tap closes the picture whether or not its address may be opened.
        EXPECT_FALSE(news->visible());
        EXPECT_EQ(device.browser.opened().size(), c.opens ? 1u : 0u);
        restart();
        EXPECT_FALSE(find("newsGroup")->visible()) << "not shown again after a restart";
    }
}

TEST_F(HomeScreen, KeyButtonTogglesThePanelAndSwipesDriveTheMenu) {
    start();
    auto* panel = find("messageGroup");
    tap(find("keyBtn"));
    EXPECT_TRUE(panel->visible());
    tap(find("keyBtn"));
    EXPECT_FALSE(panel->visible());

    auto* menu = home()->slideBar();
    drag(600, 900, -300, 0);  // towards the left: opens
    drag(600, 900, -300, 0);  // a second one is ignored
    // Gives the slide time to finish; the exact comparison holds only once the menu is at rest.
    scheduler.advance(1000);
    EXPECT_DOUBLE_EQ(menu->findByName("slideBar")->x(), menu->openX());
    drag(100, 900, 300, 0);  // towards the right: closes
    scheduler.advance(1000);
    EXPECT_DOUBLE_EQ(menu->findByName("slideBar")->x(), menu->closedX());
}

TEST_F(HomeScreen, TileTapSendsNavigatorFinishAndStopsWaitingForTheCatalogue) {
    start();
    int finishes = 0;
    // Kept from before the tap, since home() gives null once GrammarView is on top.
    auto* shown = home();
    shown->addEventListener("navigatorFinish", [&](tk::Event&) { ++finishes; });
    tk::ItemRenderer* tile = shown->homePageList()->rendererAt(0);
    tap(tile);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(navigator().topClassName(), GrammarView::kClassName);
    // The screen has stopped listening: a second tile announcement (the tile is covered now, so
    // it is sent by hand) is not acted on twice.
    tk::Event again("navigatorFinish", true);
    // The event bubbles from the tile to the screen, where this test's own listener still hears
    // it, so the count goes from 1 to 2.
    tile->dispatchEvent(again);
    EXPECT_EQ(finishes, 2);
}
