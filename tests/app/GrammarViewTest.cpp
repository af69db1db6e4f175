/*
 * Follows the grammar video catalogue from its XML to the player, with simulated touches and a
 * clock the tests advance. The first build turns the catalogue into three lists kept in
 * Config::per, and stars, the current level and the strip position are written there too, which is
 * what a restart reads back. Config also holds shared state such as the current list's key and
 * whether rows take taps, so tests check it beside the view. A special catalogue has to be in the
 * package before the app starts, and a swipe needs settle() before its level can be read.
 */
#include <gtest/gtest.h>

#include "app/views/CorvanEnglishView.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/GrammarView/GrammarViewInnerClass0.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/GrammarView/ownVedio.h"
#include "app/views/ThreeStep/IphoneView/GrammarView.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/SlideBar.h"
#include "support/AppFixture.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/ListView.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Picture.h"
#include "toolkit/Scroller.h"
#include "toolkit/Store.h"
#include "toolkit/XmlData.h"

namespace {

// Four ranks: the fourth joins the third list. A switched-off entry, two rows of one title.
std::string catalogue(int firstRankRows = 3) {
    // Only the first rank varies in length. Rows count from 1, so catalogue(2) yields 一级1 with
    // 1.1.flv and 一级2 with 1.2.flv.
    std::string xml = R"(<?xml version="1.0" encoding="utf-8"?><root><rank name="初级">)";
    for (int i = 1; i <= firstRankRows; ++i) {
        xml += "<content name=\"一级" + std::to_string(i) + "\" url=\"1." + std::to_string(i) +
               ".flv\"/>";
    }
    // The switched-off entry sits in an XML comment and must not become a row. The two rows titled
    // 同名 differ in url alone, which exposes a lookup that goes by title instead of by row.
    xml += R"(<!-- <content name="关掉的" url="1.99.flv"/> --></rank>
<rank name="中级"><content name="同名" url="2.1.flv"/><content name="同名" url="2.2.flv"/></rank>
<rank name="高级"><content name="三级" url="3.1.flv"/></rank>
<rank name="更多"><content name="四级" url="4.1.flv"/></rank></root>)";
    return xml;
}

// A home page with one tile, so renderer 0 of the home list is the tile that leads to the
// catalogue.
const char* kHome = R"(<?xml version="1.0" encoding="utf-8"?><xml>
<Asset picture="Picture/List0.png" text="语法视频">
  <navigatorClass picture="Picture/L01.png" title="t" text="01" classItem="201" important="k"/>
</Asset></xml>)";

// Collects one column in list order, so a single comparison checks number, order and content of
// the rows. The list must not be null.
std::vector<std::string> field(const std::shared_ptr<tk::ListData>& list, const char* name) {
    std::vector<std::string> out;
    for (const auto& record : *list) {
        out.push_back(record.get(name).text());
    }
    return out;
}

}  // namespace

class Grammar : public AppFixture {
protected:
    // Runs before start(), so the app comes up with these two files. A test may still replace or
    // remove the catalogue before it calls open().
    void SetUp() override {
        device.package.provide("XML/navigator.xml", kHome);
        device.package.provide("XML/En.xml", catalogue());
    }
    void open(bool network = true) {
        start();
        // The network state is set and given 100 ms to take effect before the screen is pushed.
        device.reachability.setNetwork(network);
        scheduler.advance(100);
        navigator().push(GrammarView::screenClass());
        scheduler.advance(50);  // the first layout pass
    }
    // Null while the player or the home screen is on top, so a test that needs the catalogue under
    // the player asks the navigator for it.
    GrammarView* view() { return dynamic_cast<GrammarView*>(navigator().top()); }
    void swipe(int offset) {
        // The strip itself moves with the level, so the drag starts from the centre of its parent.
        // An offset of -1 goes left to the next level, +1 right to the previous one.
        auto* area = view()->labelGroup()->parent();
        auto [x, y] = centre(area);
        drag(x, y, offset * 200.0, 0);
    }
    void settle() { scheduler.advance(GrammarView::kMoveMs + 100); }
    void tapRow(int index) {
        auto* row = view()->thisList()->rendererAt(index);
        // A failure here returns from the helper alone, and the calling test goes on.
        ASSERT_NE(row, nullptr);
        tap(row);
        // Opening the player is queued by the tap, so the stack is up to date only after the
        // pending work has run.
        scheduler.runPending();
    }
    // Reads the picture the row shows, not the stored flag, so it also tells whether the row was
    // redrawn after a change.
    std::string starOf(int index) {
        auto* row = view()->thisList()->rendererAt(index);
        return static_cast<tk::Picture*>(row->findByName("icon"))->source();
    }
};

TEST_F(Grammar, FirstBuildTurnsTheStoredCatalogueIntoThreeStoredLists) {
    open();
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(field(view()->ac(), "name"), (std::vector<std::string>{"一级1", "一级2", "一级3"}));
    EXPECT_EQ(field(view()->ac1(), "url"), (std::vector<std::string>{"2.1.flv", "2.2.flv"}));
    EXPECT_EQ(field(view()->ac2(), "url"), (std::vector<std::string>{"3.1.flv", "4.1.flv"}))
        << "a fourth rank joins the third list";
    for (const char* key : {"ac", "ac1", "ac2"}) {
        auto stored = Config::per->get(key).asList();
        ASSERT_TRUE(stored) << key;
        for (const auto& record : *stored) {
            // Comparing with an optional that holds false also fails when the field is missing, so
            // every stored row must carry an explicit star.
            EXPECT_EQ(record.get("clickStar").asBool(), std::optional<bool>(false));
        }
    }
    EXPECT_EQ(Config::localAcStr, "ac");
    // The current list is the very object the view holds, not an equal copy.
    EXPECT_EQ(Config::localAc, view()->ac());
    EXPECT_EQ(view()->thisList()->itemCount(), 3u);
    EXPECT_EQ(starOf(0), GrammarViewInnerClass0::kStarOff);
    auto* label = static_cast<tk::Label*>(view()->thisList()->rendererAt(1)->findByName("label"));
    EXPECT_EQ(label->text(), "一级2");
    EXPECT_TRUE(Config::canClickList.get());

    // Stored once: a changed catalogue no longer changes them.
    Config::per->set("installXml", tk::Value::xml(tk::XmlData::parse(catalogue(5))));
    restart();
    navigator().push(GrammarView::screenClass());
    EXPECT_EQ(view()->ac()->size(), 3u);
}

TEST_F(Grammar, WithoutTheCatalogueTheListsAreEmptyAndNothingIsStored) {
    device.package.remove("XML/En.xml");
    open();
    EXPECT_TRUE(view()->ac()->empty());
    // Saving empty lists would count as already built, and the visit further down would then never
    // read the catalogue.
    EXPECT_TRUE(Config::per->get("ac").isNull());
    // The play button has nothing to play.
    tap(view()->findByName("playBtn"));
    scheduler.runPending();
    EXPECT_EQ(navigator().topClassName(), GrammarView::kClassName);

    // Once the catalogue is there, the next visit builds from it.
    Config::per->set("installXml", tk::Value::xml(tk::XmlData::parse(catalogue())));
    // A new screen within the same run is enough; the app does not have to restart.
    navigator().pop();
    navigator().push(GrammarView::screenClass());
    EXPECT_EQ(view()->ac()->size(), 3u);
}

TEST_F(Grammar, SwipesChangeLevelOneStepAtATimeAndTheLevelSurvivesARestart) {
    open();
    const double w = view()->width();
    const double first = view()->labelGroup()->x();
    // The strip's start is tied to the screen width: on a width of 1000 it lies from 350 up to,
    // but not including, 540.
    EXPECT_GE(first, 0.35 * w);
    EXPECT_LT(first, 0.54 * w);

    swipe(+1);  // towards the right on the first level
    // Checked without settle(), so no move was even begun; otherwise canMove() would be false
    // here.
    EXPECT_TRUE(view()->canMove());
    EXPECT_EQ(view()->labelGroup()->x(), first);

    swipe(-1);
    EXPECT_FALSE(view()->canMove());
    EXPECT_FALSE(view()->lineBar()->scrollEnabled()) << "no page scroll during a change";
    // Were this swipe queued or accepted, the level would end at ac2 instead of the ac1 expected
    // below.
    swipe(-1);  // ignored while the change runs
    settle();
    EXPECT_TRUE(view()->canMove());
    EXPECT_DOUBLE_EQ(view()->labelGroup()->x(), first - GrammarView::kStep * w);
    // The second strip belongs to the fixed band and has to follow, or the band would show another
    // level than the page.
    EXPECT_EQ(view()->labelGroup1()->x(), view()->labelGroup()->x());
    EXPECT_EQ(Config::localAcStr, "ac1");
    EXPECT_EQ(view()->thisList()->itemCount(), 2u);
    EXPECT_EQ(Config::per->get("localAcStr").text(), "ac1");

    swipe(-1);
    settle();
    EXPECT_EQ(Config::localAcStr, "ac2");
    const double last = view()->labelGroup()->x();
    swipe(-1);  // the last level
    settle();
    EXPECT_EQ(view()->labelGroup()->x(), last);
    // The position is stored beside the level's key, and the restart below needs both: the key
    // picks the list, the position places the two strips.
    EXPECT_DOUBLE_EQ(Config::per->get("thisGroupX").number(), last);

    restart();
    navigator().push(GrammarView::screenClass());
    EXPECT_EQ(Config::localAcStr, "ac2");
    EXPECT_DOUBLE_EQ(view()->labelGroup()->x(), last);
    EXPECT_DOUBLE_EQ(view()->labelGroup1()->x(), last);
    EXPECT_EQ(view()->thisList()->itemCount(), 2u);
}

TEST_F(Grammar, AStoredPositionOfZeroOrAMissingKeyOpensTheFirstLevel) {
    struct Case {
        double groupX;
        tk::Value key;
    };
    // Either half alone spoils the stored pair: a position of 0 with a valid key, and a usable
    // position with no key. Both must fall back to the first level and its list.
    for (const Case& c : {Case{0, tk::Value("ac2")}, Case{-300, tk::Value()}}) {
        // Written before open() starts the app, so the values are there when the screen is built.
        Config::per->set("thisGroupX", tk::Value(c.groupX));
        Config::per->set("localAcStr", c.key);
        open();
        EXPECT_EQ(Config::localAcStr, "ac") << c.groupX;
        EXPECT_EQ(view()->thisList()->dataProvider(), view()->ac());
        // Ends this run so that the next case starts the app anew with its own stored pair.
        stop();
    }
}

TEST_F(Grammar, ATapStarsTheTappedRowAndOpensThePlayerOnce) {
    open();
    swipe(-1);
    settle();  // the level with two rows of one title
    // The second of two rows with one title. A search by title would stop at row 0 and open
    // 2.1.flv.
    tapRow(1);
    EXPECT_FALSE(view() != nullptr) << "the player is on top";
    ASSERT_EQ(navigator().topClassName(), ownVedio::kClassName);
    EXPECT_EQ(navigator().top()->data().text(), "2.2.flv");
    EXPECT_EQ(Config::videoUrl, "2.2.flv");
    EXPECT_EQ(Config::className, "同名");
    auto stored = Config::per->get("ac1");
    EXPECT_FALSE(stored.at(0).get("clickStar").boolean()) << "its namesake keeps its star";
    EXPECT_TRUE(stored.at(1).get("clickStar").boolean());
    // Closed as soon as the player opens, so a further tap cannot open a second one.
    EXPECT_FALSE(Config::canClickList.get());

    // The catalogue stayed alive under the player and takes taps again once it is back.
    auto* grammar = navigator().screenAt(1);
    ASSERT_NE(grammar, nullptr);
    navigator().pop();
    scheduler.advance(50);
    EXPECT_EQ(navigator().top(), grammar);
    EXPECT_TRUE(Config::canClickList.get());
    EXPECT_EQ(Config::localAcStr, "ac1");
    EXPECT_EQ(starOf(1), GrammarViewInnerClass0::kStarOn);
    EXPECT_EQ(starOf(0), GrammarViewInnerClass0::kStarOff);

    restart();
    navigator().push(GrammarView::screenClass());
    EXPECT_EQ(starOf(1), GrammarViewInnerClass0::kStarOn) << "stars survive restarts";
}

TEST_F(Grammar, WhileTapsAreClosedARowIsStarredButNoPlayerOpens) {
    open();
    // Closed by hand to show the order of steps in a tap: the star is stored and the url set
    // first, and only the opening of the player depends on this flag.
    Config::canClickList = false;
    tapRow(0);
    EXPECT_EQ(navigator().topClassName(), GrammarView::kClassName);
    EXPECT_TRUE(Config::per->get("ac").at(0).get("clickStar").boolean());
    EXPECT_EQ(Config::videoUrl, "1.1.flv");
}

TEST_F(Grammar, WithoutTheNetworkATapShowsTheNoticeAndNothingElse) {
    open(false);
    tapRow(0);
    EXPECT_EQ(navigator().topClassName(), GrammarView::kClassName);
    // The network check comes before the star, unlike the closed-taps flag, so an offline tap
    // leaves the row unchanged.
    EXPECT_FALSE(Config::per->get("ac").at(0).get("clickStar").boolean());
    EXPECT_EQ(Config::showMessage.get(), "请检查网络连接!!!");
    EXPECT_TRUE(Config::showBack.get());
    EXPECT_TRUE(Config::showVisible);
    ASSERT_TRUE(view()->messageBox()->visible());
    tap(view()->messageBox());
    // A tap on the notice hides it, and the shared flag has to follow so that both agree on
    // whether it is showing.
    EXPECT_FALSE(view()->messageBox()->visible());
    EXPECT_FALSE(Config::showVisible);
}

TEST_F(Grammar, ThePlayButtonOpensTheFirstVideoWithoutStarOrNetworkCheck) {
    open(false);
    // The second level is showing, yet the button opens 1.1.flv, the first row of the first list.
    // It does not follow the level.
    swipe(-1);
    settle();
    tap(view()->findByName("playBtn"));
    scheduler.runPending();
    ASSERT_EQ(navigator().topClassName(), ownVedio::kClassName);
    EXPECT_EQ(navigator().top()->data().text(), "1.1.flv");
    EXPECT_EQ(Config::className, "一级1");
    EXPECT_FALSE(Config::per->get("ac").at(0).get("clickStar").boolean());
}

TEST_F(Grammar, ALevelChangeUnderWayFinishesWhenThePlayerOpens) {
    open();
    swipe(-1);
    // Only 50 ms into the change, so the player opens while the strip is still moving.
    scheduler.advance(50);
    ASSERT_TRUE(view()->moving());
    tap(view()->findByName("playBtn"));
    scheduler.runPending();
    auto* grammar = static_cast<GrammarView*>(navigator().screenAt(1));
    // The covered screen has to complete its move. If canMove() stayed false, each later swipe
    // would be ignored as if a change were still running.
    EXPECT_TRUE(grammar->canMove());
    EXPECT_EQ(Config::per->get("localAcStr").text(), "ac1");
    navigator().pop();
    scheduler.advance(50);
    swipe(-1);
    settle();
    EXPECT_EQ(Config::localAcStr, "ac2") << "level changes work on after the player";
}

TEST_F(Grammar, TheFixedBandShowsFromItsScrollPosition) {
    // Twenty rows make the page long enough to scroll as far as the band's threshold, which the
    // assertion below confirms.
    device.package.provide("XML/En.xml", catalogue(20));
    open();
    const double threshold = GrammarView::kBandScroll * view()->width();
    ASSERT_GT(view()->lineBar()->maxScrollPosition(), threshold);
    // The threshold itself already shows the band: one unit less hides it, the exact value shows
    // it, and going back to the top hides it again.
    for (auto [position, shown] :
         {std::pair{threshold - 1, false}, std::pair{threshold, true}, std::pair{0.0, false}}) {
        view()->lineBar()->setScrollPosition(position);
        scheduler.advance(20);
        EXPECT_EQ(view()->topLevel()->visible(), shown) << position;
    }
    // A swipe while the band shows moves the band's strip, and both end on the same level.
    view()->lineBar()->setScrollPosition(threshold + 10);
    scheduler.advance(20);
    // The drag starts on the band's own strip, since swipe() aims at the one that scrolls with the
    // page.
    auto [x, y] = centre(view()->labelGroup1()->parent());
    drag(x, y, -200, 0);
    settle();
    EXPECT_EQ(Config::localAcStr, "ac1");
    EXPECT_EQ(view()->labelGroup1()->x(), view()->labelGroup()->x());
}

TEST_F(Grammar, BackControlsLeaveOneScreen) {
    open();
    tap(view()->findByName("backBtn"));
    scheduler.runPending();
    EXPECT_EQ(navigator().topClassName(), CorvanEnglishView::kClassName);
    navigator().push(GrammarView::screenClass());
    scheduler.advance(50);
    // The platform's back key has to do the same as the button on the screen, hence the second
    // visit.
    stage.backKey();
    scheduler.runPending();
    EXPECT_EQ(navigator().topClassName(), CorvanEnglishView::kClassName);
    // Just the home screen is left, so neither way back stacked another copy of it.
    EXPECT_EQ(navigator().depth(), 1u);
}

TEST_F(Grammar, TheFirstHomeTileOpensTheCatalogueAndTheHomeMenuWorksAfterwards) {
    // open() is not used, because the catalogue has to be reached through the tile.
    start();
    scheduler.advance(50);
    auto* home = static_cast<CorvanEnglishView*>(navigator().top());
    tap(home->homePageList()->rendererAt(0));
    scheduler.runPending();
    ASSERT_EQ(navigator().topClassName(), GrammarView::kClassName);
    EXPECT_TRUE(navigator().top()->data().isNull());
    tap(view()->findByName("backBtn"));
    scheduler.advance(50);
    // Looked up again after the return, so the test does not depend on the home screen having been
    // kept.
    home = static_cast<CorvanEnglishView*>(navigator().top());
    ASSERT_EQ(navigator().topClassName(), CorvanEnglishView::kClassName);
    auto* menu = home->findByName("menuBtn");
    auto [x, y] = centre(menu);
    stage.pointerDown(x, y);
    stage.pointerUp(x, y);
    scheduler.advance(1000);
    // After a second the slide bar rests at its open position, which shows that the menu still
    // reacts after a visit to the catalogue.
    EXPECT_DOUBLE_EQ(home->slideBar()->slideBar->x(), home->slideBar()->openX());
}
