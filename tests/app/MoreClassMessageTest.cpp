/*
 * Checks the favourites panel, its picture button and its place on the home screen by tapping real
 * views and reading what a fake sound device, store and clock recorded. A test that needs
 * favourites fills Config::likeAc and the store first, then puts the panel on the stage, taps it
 * and runs the scheduler, because a sound loads in a pending task and ends when virtual time moves
 * on. Playback is judged by the sound log, which gives a path and a start time, and by the panel's
 * state and button pictures. The list and the store are reached through Config, so teardown takes
 * things apart in a fixed order.
 */
#include "app/views/ThreeStep/IphoneView/MoreMessage/MoreClassMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/Config.h"
#include "app/views/ThreeStep/IphoneView/MoreMessage/CustomButton.h"
#include "app/views/ThreeStep/IphoneView/MoreMessage/CustomRender/CustomLikeItemRender.h"
#include "app/views/ThreeStep/IphoneView/MoreMessage/TopChooseItemView.h"
#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "device/PrivateStorage.h"
#include "support/AppFixture.h"
#include "support/FakeDevice.h"
#include "support/StageFixture.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/ListView.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"
#include "toolkit/Store.h"

using Kind = FakeSound::Entry::Kind;

namespace {

const char* kPlayPng = "Asset/MoreMessage/play.png";
const char* kPausePng = "Asset/MoreMessage/pause.png";
const char* kLoopOnePng = "Asset/MoreMessage/loopOne.png";
const char* kLoopAllPng = "Asset/MoreMessage/loopAll.png";

// A favourite as the listening step collects it.
tk::Value favourite(const std::string& lesson, int point) {
    const std::string at = lesson + "-" + std::to_string(point);
    return tk::Value::object(
        {{"mp3", "app-storage:/MirelQuenlyeEnglish/" + lesson + "/mp3_" + std::to_string(point)},
         {"jSub", "Line " + at},
         {"cSub", "第" + at + "句"},
         {"studyName", lesson},
         {"point", point}});
}

// Where the panel must load a favourite's sound from.
std::string fileOf(const tk::Value& entry) {
    // The result of relativePathOf is dereferenced unchecked, so the entry must carry an address
    // that has a relative path, as those built by favourite() do.
    return std::string(FakePrivateStorage::kLocalRoot) +
           *device::PrivateStorage::relativePathOf(entry.get("mp3").text());
}

// A stored line table of `linesPerSlide`, every line collected.
tk::Value lineTable(const std::vector<int>& linesPerSlide) {
    // lineTable({2, 3, 6}) gives slides 0 to 2, and the last line of the last slide is
    // at(2).at(5). Each line is an object of its own, so clearing "hasAdd" on one leaves the
    // others true.
    auto table = tk::Value::list();
    for (std::size_t s = 0; s < linesPerSlide.size(); ++s) {
        auto lines = tk::Value::list();
        for (int l = 0; l < linesPerSlide[s]; ++l) {
            lines.asList()->push(tk::Value::object(
                {{"mp3", "app-storage:/x/mp3"}, {"eSub", "e"}, {"cSub", "c"}, {"hasAdd", true}}));
        }
        table.asList()->push(lines);
    }
    return table;
}

}  // namespace

// Each test gets its own fake device and store. The helpers that tap also run the pending tasks,
// so a test can look at the sound log straight after a tap.
class MoreClassMessageTest : public StageFixture {
protected:
    FakeDevice device{scheduler};
    // Borrowed from the stage and set again by makePanel. After stage.removeAllChildren() it must
    // not be used until the next panel is made.
    MoreClassMessage* panel = nullptr;
    // Counts "stopOutMp3" over all panels a test makes; makePanel adds a listener and does not
    // reset the count.
    int stopOuts = 0;

    MoreClassMessageTest() {
        Config::reset(ConfigSettings{}, device.store);
        // A sound with no setting of its own loads and lasts 2000 virtual ms. Tests that advance
        // 3000 ms after a tap rely on this to have the favourite ended and the panel stopped.
        device.sound.setDefault(true, 2000);
    }
    ~MoreClassMessageTest() override {
        // The panel goes first, while Config still has its store; tasks it left behind run next;
        // the store is let go last. In another order a late task or the panel's own clean-up could
        // meet a Config without a store.
        stage.removeAllChildren();
        scheduler.runPending();
        Config::reset(ConfigSettings{}, nullptr);
    }

    // The stored favourites list, as start-up leaves it.
    void setFavourites(std::vector<tk::Value> items) {
        // The list goes into Config and under the key "likeAc", and is saved at once. Tests that
        // later ask for unsaved changes or count writes therefore start from a clean store. It
        // also saves whatever a test put into the store just before.
        Config::likeAc = tk::Value::observableList(std::move(items)).asList();
        Config::per->set("likeAc", tk::Value(Config::likeAc));
        Config::per->save();
    }
    // n favourites of lesson "236", at points 0, 1, 2, ...
    std::vector<tk::Value> some(int n) {
        std::vector<tk::Value> out;
        for (int i = 0; i < n; ++i) {
            // The point equals the starting index, so after a delete the points left over tell
            // which rows survived.
            out.push_back(favourite("236", i));
        }
        return out;
    }
    // Reads the list as it is now: after a delete the same index names the entry that moved up, so
    // paths of a removed favourite have to be taken before the delete.
    tk::Value entryAt(std::size_t i) { return Config::likeAc->at(i); }

    // Leaves the panel hidden, so a test can check what holds before the first show or add
    // listeners ahead of it. The position and size make it reach from y 128 to y 1334.
    MoreClassMessage* makePanel(bool hasSubBtn = false) {
        panel = stage.add<MoreClassMessage>();
        panel->move(0, 128);
        panel->setSize(750, 1206);
        panel->hasSubBtn = hasSubBtn;
        panel->addEventListener("stopOutMp3", [this](tk::Event&) { ++stopOuts; });
        return panel;
    }
    MoreClassMessage* shownPanel(bool hasSubBtn = false) {
        makePanel(hasSubBtn);
        panel->setVisible(true);
        return panel;
    }
    // The tap only asks for the sound; it starts in runPending, which does not move the clock. A
    // row tapped at time 0 is therefore logged as playing at 0.
    void tapRow(int i) {
        tap(panel->likeList->rendererAt(i));
        scheduler.runPending();  // the sound loads
    }
    void tapNode(const tk::Node* n) {
        tap(n);
        scheduler.runPending();
    }
    void tapTab(const std::string& id) { tapNode(panel->topChoose->findByName(id)); }
    std::string playFace() { return panel->playBtn->btnPng->source(); }
    std::string loopFace() { return panel->loopBtn->btnPng->source(); }
    // Keeps only the Play entries, in log order, each with its path and start time. Loads and
    // failed loads are left out, so an empty result means that nothing was heard, not that nothing
    // was asked for.
    std::vector<std::pair<std::string, double>> plays() {
        std::vector<std::pair<std::string, double>> out;
        for (const auto& e : device.sound.log()) {
            if (e.kind == Kind::Play) {
                out.emplace_back(e.path, e.atMs);
            }
        }
        return out;
    }
    int playingCount() { return static_cast<int>(device.sound.playing().size()); }
};

// --- Creation, tabs and texts ---

TEST_F(MoreClassMessageTest, StartsHiddenStoppedOnTheFavouritesWithOnlyTheirTab) {
    setFavourites(some(2));
    // The panel is deliberately not shown here: the two rows counted below prove that the list is
    // filled when the panel is made, not at the first show.
    makePanel();
    EXPECT_FALSE(panel->visible());
    EXPECT_TRUE(panel->isStop());
    EXPECT_FALSE(panel->isAllLoop());
    EXPECT_TRUE(panel->fristStopOut);
    EXPECT_EQ(panel->subMessage.get(), "");
    EXPECT_FALSE(panel->classMessage->visible());
    EXPECT_EQ(panel->topChoose->lastClickGroup(), "collect");
    EXPECT_EQ(panel->playBtn->btnState(), 0u);
    EXPECT_EQ(playFace(), kPlayPng) << "stopped: the face shows what a tap does";
    EXPECT_EQ(loopFace(), kLoopOnePng);
    EXPECT_EQ(panel->likeList->itemCount(), 2u);
    // -1 stands for no selection, here and in the delete cases below.
    EXPECT_EQ(panel->likeList->selectedIndex(), -1);
    for (const char* name : {"likeList", "likeListGroup", "classMessage", "scrollerGroup",
                             "playBtn", "loopBtn", "delBtn", "closeBtn", "collect", "key", "sub"}) {
        EXPECT_NE(panel->findByName(name), nullptr) << name;
    }
}

// Both extra tabs exist in either case, since they are looked up and used without a null check;
// hasSubBtn decides only whether they can be seen. visibleOnStage is asked because a tab may be
// hidden through a parent.
TEST_F(MoreClassMessageTest, KeyAndSubTabsAreOfferedOnlyWithHasSubBtn) {
    struct Case {
        bool hasSubBtn;
        bool keyShown;
    };
    for (Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.hasSubBtn);
        stage.removeAllChildren();
        shownPanel(c.hasSubBtn);
        EXPECT_TRUE(panel->topChoose->findByName("collect")->visibleOnStage());
        EXPECT_EQ(panel->topChoose->findByName("key")->visibleOnStage(), c.keyShown);
        EXPECT_EQ(panel->topChoose->findByName("sub")->visibleOnStage(), c.keyShown);
        EXPECT_EQ(panel->topChoose->hasSubBtn.get(), c.hasSubBtn);
    }
}

// Five taps give three choices: the first "collect" and the second "key" hit the tab already
// chosen and send nothing.
TEST_F(MoreClassMessageTest, TabTapsChooseOnceAndReuseOneEvent) {
    shownPanel(true);
    std::vector<std::string> chosen;
    std::vector<const tk::Event*> events;
    panel->topChoose->addEventListener(CustomEvent::TOP_CHOOSE, [&](tk::Event& e) {
        // The name is copied out at once, because the tabs send the same event object again with
        // another name; a listener that kept the event would later read the newer choice.
        chosen.push_back(static_cast<CustomEvent&>(e).chooseName);
        events.push_back(&e);
    });
    tapTab("collect");  // already chosen
    tapTab("key");
    tapTab("key");
    tapTab("sub");
    tapTab("collect");
    EXPECT_EQ(chosen, (std::vector<std::string>{"key", "sub", "collect"}));
    ASSERT_EQ(events.size(), 3u);
    // Compares addresses: the event for "key" and the one for "collect" are one object.
    EXPECT_EQ(events[0], events[2]);

    tapTab("sub");
    auto* tabs = panel->topChoose;
    EXPECT_EQ(tabs->lastClickGroup(), "sub");
    // The chosen tab has a white back and a grey label; the other two have the coloured back and a
    // white label. All three are checked, so a tab that stays lit after losing the choice is
    // caught.
    EXPECT_EQ(tabs->subBackColor->fillColor(), 0xFFFFFFu);
    EXPECT_EQ(tabs->subLabel->color(), 0x666666u);
    for (auto [back, label] : {std::pair{tabs->collectBackColor, tabs->collectLabel},
                               std::pair{tabs->keyBackColor, tabs->keyLabel}}) {
        EXPECT_EQ(back->fillColor(), 0x8CA2ABu);
        EXPECT_EQ(label->color(), 0xFFFFFFu);
    }
}

TEST_F(MoreClassMessageTest, TabsShowTheLessonTextsAndNewTextsGoBackToTheFavourites) {
    shownPanel(true);
    // The first text belongs to "key" and the second to "sub". Setting them already puts the first
    // into subMessage, although the text view stays hidden until a tab asks for it.
    panel->setSubMessageArray({"Key points of 236", "All the lines of 236"});
    EXPECT_EQ(panel->subMessage.get(), "Key points of 236");
    EXPECT_FALSE(panel->classMessage->visible());

    struct Case {
        const char* tab;
        bool textShown;
        const char* text;
    };
    // The "collect" case expects the text of "sub" still in place: going back to the favourites
    // only hides the text view and leaves subMessage alone. The last case shows that "key" sets
    // its own text again.
    for (Case c :
         {Case{"key", true, "Key points of 236"}, Case{"sub", true, "All the lines of 236"},
          Case{"collect", false, "All the lines of 236"}, Case{"key", true, "Key points of 236"}}) {
        SCOPED_TRACE(c.tab);
        tapTab(c.tab);
        EXPECT_EQ(panel->classMessage->visible(), c.textShown);
        EXPECT_EQ(panel->subMessage.get(), c.text);
    }
    auto* text = dynamic_cast<tk::Label*>(panel->scrollerGroup->findByName("messageTxt"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Key points of 236") << "the text view shows subMessage";

    // The next lesson's texts: back on the favourites, with their tab chosen.
    panel->setSubMessageArray({"Key points of 237", "All the lines of 237"});
    EXPECT_FALSE(panel->classMessage->visible());
    EXPECT_EQ(panel->topChoose->lastClickGroup(), "collect");
    EXPECT_EQ(panel->subMessage.get(), "Key points of 237");
    tapTab("sub");
    EXPECT_EQ(panel->subMessage.get(), "All the lines of 237");
}

// The short text leaves nothing to scroll. The eighty lines must overflow by more than a whole
// view height, so a text view that cut its content or failed to measure it again after the change
// would fail.
TEST_F(MoreClassMessageTest, LongTextsScrollInTheTextView) {
    shownPanel(true);
    std::string many;
    for (int i = 0; i < 80; ++i) {
        many += "Line " + std::to_string(i) + ": 我们在咖啡店点一杯拿铁。\n";
    }
    panel->setSubMessageArray({"short", many});
    tapTab("key");
    EXPECT_DOUBLE_EQ(panel->scrollerGroup->maxScrollPosition(), 0);
    tapTab("sub");
    EXPECT_GT(panel->scrollerGroup->maxScrollPosition(), panel->scrollerGroup->height());
}

// --- Rows ---

TEST_F(MoreClassMessageTest, RowsShowEnglishAboveChineseAndStoreItInTheEntry) {
    setFavourites({favourite("236", 205), favourite("237", 3)});
    makePanel();
    // The joined text is written into the entry when a row is shown, so before the first show the
    // entry has no "sub" at all.
    EXPECT_FALSE(entryAt(0).asObject()->has("sub")) << "not while the panel is hidden";
    panel->setVisible(true);
    auto* row = dynamic_cast<CustomLikeItemRender*>(panel->likeList->rendererAt(0));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->subTxt->text(), "Line 236-205\n第236-205句");
    EXPECT_EQ(entryAt(0).get("sub").text(), "Line 236-205\n第236-205句");
    EXPECT_EQ(entryAt(1).get("sub").text(), "Line 237-3\n第237-3句");

    // Stored with the entry: there after a restart.
    ASSERT_TRUE(Config::per->save());
    // The panel, the list and the store handle are dropped before the store is opened again, so
    // the text read next comes from what was saved and not from objects still in memory.
    stage.removeAllChildren();
    Config::likeAc.reset();
    Config::per.reset();
    auto store = device.reopenStore();
    EXPECT_EQ(store->get("likeAc").at(1).get("sub").text(), "Line 237-3\n第237-3句");
    // Hands Config a store again, so that teardown runs with one in place.
    Config::per = store;
}

// Row 2 is tapped twice with row 0 between, which shows that a row can be sent again and that the
// list keeps a single selection. The index is copied inside the listener, since a row sends one
// event object each time.
TEST_F(MoreClassMessageTest, RowTapSendsItsIndexAndTheSelectedRowIsHighlighted) {
    setFavourites(some(3));
    shownPanel();
    std::vector<unsigned> taps;
    std::vector<const tk::Event*> events;
    panel->addEventListener(CustomEvent::PLAY_SUB_LIKE, [&](tk::Event& e) {
        taps.push_back(static_cast<CustomEvent&>(e).subLikeNum);
        events.push_back(&e);
    });
    tapRow(2);
    tapRow(0);
    tapRow(2);
    EXPECT_EQ(taps, (std::vector<unsigned>{2, 0, 2}));
    EXPECT_EQ(events[0], events[2]) << "a row reuses its event";
    EXPECT_EQ(panel->likeList->selectedIndex(), 2);
    for (int i = 0; i < 3; ++i) {
        auto* row = dynamic_cast<CustomLikeItemRender*>(panel->likeList->rendererAt(i));
        EXPECT_EQ(row->rowBack->fillColor(),
                  i == 2 ? row->selectColor : CustomLikeItemRender::kRowColour)
            << i;
    }
}

TEST_F(MoreClassMessageTest, AnEmptyListShowsAHintUntilAFavouriteArrives) {
    setFavourites({});
    shownPanel();
    auto* hint = panel->findByName("emptyHint");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->visibleOnStage());
    // The entry is pushed into the live list, with no call to the panel and no scheduler run; the
    // hint and the row count must follow from the list's own change notice.
    Config::likeAc->push(favourite("236", 1));
    EXPECT_FALSE(hint->visibleOnStage());
    EXPECT_EQ(panel->likeList->itemCount(), 1u);
}

TEST_F(MoreClassMessageTest, TextIsWrappedAtWordsAndAtEveryChineseCharacter) {
    // The fake measurer: an ASCII character is 0.55 x the size wide, a Chinese one 1 x.
    struct Case {
        const char* text;
        double width;
        int lines;
    };
    // At size 10 an ASCII character is 5.5 wide and a Chinese one 10. "aaaa " takes 27.5 of 30 and
    // the next letter would reach 33; at width 22 "aaaa" fits exactly and its space hangs over. A
    // word of twenty letters breaks into 9, 9 and 2 at width 50. An empty text counts as one line,
    // and a newline at the end opens one more.
    const Case cases[] = {
        {"", 100, 1},
        {"aaaa bbbb", 100, 1},
        {"aaaa bbbb", 30, 2},             // "aaaa " fits, "bbbb" goes below
        {"aaaa bbbb", 22, 2},             // the space may hang past the edge
        {"我们在咖啡店", 25, 3},          // two characters a line
        {"aaaaaaaaaaaaaaaaaaaa", 50, 3},  // a word longer than the line is broken
        {"Line one\n第一句\n", 200, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CustomLikeItemRender::wrappedLineCount(c.text, c.width, 10), c.lines);
    }
}

TEST_F(MoreClassMessageTest, ALongFavouriteGetsASmallerFontSoThatItFitsItsRow) {
    auto longOne = favourite("236", 1);
    // Changed before the list is set and the panel shown, because the row composes its text from
    // "jSub" when it is rendered.
    longOne.asObject()->set("jSub",
                            tk::Value("Could you tell me whether the number twelve bus "
                                      "still stops in front of the old museum on Sundays?"));
    setFavourites({favourite("236", 0), longOne});
    shownPanel();
    auto* shortRow = dynamic_cast<CustomLikeItemRender*>(panel->likeList->rendererAt(0));
    auto* longRow = dynamic_cast<CustomLikeItemRender*>(panel->likeList->rendererAt(1));
    EXPECT_LT(longRow->subTxt->fontSize(), shortRow->subTxt->fontSize());
    for (auto* row : {shortRow, longRow}) {
        const tk::Label* label = row->subTxt;
        // Counts lines with the label's own width and its reduced size, since a smaller font also
        // wraps into fewer lines. The height needed is lines times font size times lineHeight,
        // which is a factor and not a pixel value.
        const int lines = CustomLikeItemRender::wrappedLineCount(label->text(), label->width(),
                                                                 label->fontSize());
        EXPECT_LE(lines * label->fontSize() * label->lineHeight(), label->height());
    }
}

// --- Playing ---

TEST_F(MoreClassMessageTest, ARowTapPlaysThatFavouriteOnceAndStops) {
    setFavourites(some(3));
    shownPanel();
    // Set before the tap, since the tap loads the sound.
    device.sound.setLoadable(fileOf(entryAt(1)), 1500);
    tapRow(1);
    EXPECT_FALSE(panel->isStop());
    EXPECT_EQ(panel->playNum, 1u);
    EXPECT_EQ(panel->likeList->selectedIndex(), 1);
    EXPECT_EQ(panel->playBtn->btnState(), 1u);
    EXPECT_EQ(playFace(), kPausePng);
    EXPECT_EQ(plays(), (std::vector<std::pair<std::string, double>>{{fileOf(entryAt(1)), 0}}));

    scheduler.advance(1500);
    EXPECT_TRUE(panel->isStop()) << "one favourite: stopped at its end";
    EXPECT_EQ(playFace(), kPlayPng);
    // Ten more seconds without a second play show that this mode neither repeats the favourite nor
    // goes on to the next row.
    scheduler.advance(10000);
    EXPECT_EQ(plays().size(), 1u);
}

TEST_F(MoreClassMessageTest, AllInTurnGoesRoundFromTheLastRowWithoutAPause) {
    setFavourites(some(3));
    shownPanel();
    const double lengths[] = {1500, 2500, 1000};
    for (std::size_t i = 0; i < 3; ++i) {
        device.sound.setLoadable(fileOf(entryAt(i)), lengths[i]);
    }
    tapNode(panel->loopBtn);
    EXPECT_TRUE(panel->isAllLoop());
    EXPECT_EQ(loopFace(), kLoopAllPng);
    EXPECT_TRUE(plays().empty()) << "stopped: the loop switch only changes the mode";

    tapRow(1);
    // Row 1 runs from 0 to 2500, row 2 to 3500, row 0 to 5000 and row 1 again to 7500. The extra
    // 10 ms put the clock inside the fifth sound, so exactly one is playing at the end and row 2
    // is selected.
    scheduler.advance(2500 + 1000 + 1500 + 2500 + 10);
    const std::vector<std::pair<std::string, double>> expected{{fileOf(entryAt(1)), 0},
                                                               {fileOf(entryAt(2)), 2500},
                                                               {fileOf(entryAt(0)), 3500},
                                                               {fileOf(entryAt(1)), 5000},
                                                               {fileOf(entryAt(2)), 7500}};
    EXPECT_EQ(plays(), expected);
    EXPECT_EQ(panel->likeList->selectedIndex(), 2) << "the selection follows the favourite";
    EXPECT_EQ(playingCount(), 1);
}

TEST_F(MoreClassMessageTest, TheFavouritePlayingIsScrolledIntoView) {
    setFavourites(some(30));
    shownPanel();
    device.sound.setDefault(true, 1000);
    tk::ListView* list = panel->likeList;
    // True when the whole row lies between the scroll position and the lower edge of the list. The
    // small tolerance absorbs rounding in positions that were computed.
    auto inView = [list](int index) {
        double x, y, w, h;
        list->itemRect(index, x, y, w, h);
        return y >= list->scrollPosition() - 1e-9 &&
               y + h <= list->scrollPosition() + list->height() + 1e-9;
    };
    tapNode(panel->loopBtn);
    // From the last row round to the first, then on to rows below the fold.
    tapRow(29);
    // Makes sure that row 0 really is out of view, or the first round of the loop would prove
    // nothing about scrolling back up.
    ASSERT_FALSE(inView(0));
    for (int index = 0; index < 30; ++index) {
        // One step is exactly one sound long, so each step ends a favourite and starts the next:
        // first from row 29 round to row 0, then down to row 29.
        scheduler.advance(1000);
        ASSERT_EQ(panel->likeList->selectedIndex(), index);
        EXPECT_TRUE(inView(index)) << index;
    }
}

// The sound is 3000 ms long and the switch comes at 1000, so it starts again at 1000 and ends at
// 4000, when row 1 follows. Without the restart row 1 would begin at 3000.
TEST_F(MoreClassMessageTest, TheLoopSwitchRestartsTheFavouritePlayingAndLeavesAStoppedPanelQuiet) {
    setFavourites(some(2));
    shownPanel();
    device.sound.setLoadable(fileOf(entryAt(0)), 3000);
    tapRow(0);
    scheduler.advance(1000);
    tapNode(panel->loopBtn);
    ASSERT_EQ(plays().size(), 2u);
    EXPECT_EQ(plays()[1], std::pair(fileOf(entryAt(0)), 1000.0)) << "from its beginning";
    EXPECT_EQ(playingCount(), 1);
    scheduler.advance(3000);
    EXPECT_EQ(plays().back(), std::pair(fileOf(entryAt(1)), 4000.0)) << "then on in turn";

    tapNode(panel->playBtn);
    ASSERT_TRUE(panel->isStop());
    const auto before = plays().size();
    // Both directions are tried on the stopped panel, since each change of mode restarts a
    // favourite only while one is playing.
    panel->setIsAllLoop(false);
    panel->setIsAllLoop(true);
    scheduler.advance(5000);
    EXPECT_EQ(plays().size(), before);
}

// fristStopOut is true while the request is still owed. The first play after a show sends it and
// clears the flag, and hiding sets it again. Row taps and the play button share the one request,
// which comes to two for two shows.
TEST_F(MoreClassMessageTest, TheStopOutRequestComesOnceAfterEachShow) {
    setFavourites(some(2));
    makePanel();
    std::vector<std::string> order;
    panel->addEventListener("stopOutMp3", [&](tk::Event&) { order.push_back("stopOut"); });
    device.sound.setLoadable(fileOf(entryAt(0)), 500);
    device.sound.setLoadable(fileOf(entryAt(1)), 500);

    panel->setVisible(true);
    tapRow(0);
    EXPECT_EQ(stopOuts, 1);
    EXPECT_EQ(device.sound.count(Kind::Load), 1);
    scheduler.advance(500);  // ends, stopped
    tapRow(1);
    // Row 1 has just started, so this tap stops it and the next one plays it again; neither may
    // send a second request.
    tapNode(panel->playBtn);  // stop
    tapNode(panel->playBtn);  // play again
    EXPECT_EQ(stopOuts, 1) << "once per show";

    panel->setVisible(false);
    EXPECT_TRUE(panel->fristStopOut);
    panel->setVisible(true);
    EXPECT_EQ(stopOuts, 1) << "showing alone asks for nothing";
    tapNode(panel->playBtn);
    EXPECT_EQ(stopOuts, 2);
    EXPECT_FALSE(panel->fristStopOut);
}

TEST_F(MoreClassMessageTest, HidingStopsPlaybackAndShowingAgainDoesNotResumeIt) {
    setFavourites(some(2));
    shownPanel(true);
    tapRow(1);
    ASSERT_EQ(playingCount(), 1);
    panel->setVisible(false);
    EXPECT_TRUE(panel->isStop());
    EXPECT_EQ(playingCount(), 0);
    EXPECT_EQ(playFace(), kPlayPng);
    panel->setVisible(true);
    // Longer than the default sound, so a playback resumed late would appear in the log.
    scheduler.advance(5000);
    EXPECT_TRUE(panel->isStop());
    EXPECT_EQ(plays().size(), 1u);
}

TEST_F(MoreClassMessageTest, HiddenPanelIgnoresRowEventsUntilShownAgain) {
    setFavourites(some(2));
    shownPanel();
    panel->setVisible(false);
    // A hidden row cannot be tapped, so the event is sent on the list by hand. The same event,
    // sent once more after the show, must play, which proves that the hidden panel ignored a valid
    // one.
    CustomEvent e(CustomEvent::PLAY_SUB_LIKE, true);
    e.subLikeNum = 1;
    panel->likeList->dispatchEvent(e);
    scheduler.runPending();
    EXPECT_TRUE(panel->isStop());
    EXPECT_TRUE(plays().empty());
    panel->setVisible(true);
    panel->likeList->dispatchEvent(e);
    scheduler.runPending();
    EXPECT_EQ(plays(), (std::vector<std::pair<std::string, double>>{{fileOf(entryAt(1)), 0}}));
}

TEST_F(MoreClassMessageTest, ClosePictureHidesAndTouchesAroundTheCardStayInThePanel) {
    setFavourites(some(1));
    int hostTaps = 0;
    // Added before the panel and so lies beneath it over the full stage. It counts any click that
    // gets through the panel.
    auto* host = stage.add<tk::Rect>("host", 0x123456);
    host->setSize(750, 1334);
    host->addEventListener("click", [&](tk::Event&) { ++hostTaps; });
    shownPanel();
    tapRow(0);
    tapAt(5, 1330);  // the dimmed edge, beside the card
    EXPECT_EQ(hostTaps, 0);
    EXPECT_TRUE(panel->visible());

    auto [x, y] = centre(panel->closeBtn);
    stage.pointerDown(x, y);
    EXPECT_FALSE(panel->visible()) << "on the press";
    // By now the panel is gone from under the pointer. The release must not become a click on the
    // host, as hostTaps confirms below.
    stage.pointerUp(x, y);
    EXPECT_TRUE(panel->isStop());
    EXPECT_EQ(playingCount(), 0);
    EXPECT_EQ(hostTaps, 0);
}

TEST_F(MoreClassMessageTest, ChoosingKeyOrSubStopsTheFavouritePlaying) {
    for (const char* tab : {"key", "sub"}) {
        SCOPED_TRACE(tab);
        // A fresh panel for each tab, so that the second round does not begin on the text view
        // left by the first.
        stage.removeAllChildren();
        setFavourites(some(2));
        shownPanel(true);
        tapRow(0);
        ASSERT_FALSE(panel->isStop());
        tapTab(tab);
        EXPECT_TRUE(panel->isStop());
        EXPECT_EQ(playingCount(), 0);
        EXPECT_EQ(playFace(), kPlayPng);
    }
}

// Row 0 would have ended at 4000 but is replaced at 1000. Row 2 then runs its 2000 ms and stops. A
// third play would mean that the end of the dropped sound still reached the panel.
TEST_F(MoreClassMessageTest, ARowTapWhilePlayingReplacesTheFavourite) {
    setFavourites(some(3));
    shownPanel();
    device.sound.setLoadable(fileOf(entryAt(0)), 4000);
    tapRow(0);
    scheduler.advance(1000);
    tapRow(2);
    EXPECT_EQ(stopOuts, 1);
    EXPECT_EQ(playingCount(), 1);
    EXPECT_EQ(device.sound.playing()[0]->path(), fileOf(entryAt(2)));
    EXPECT_EQ(panel->likeList->selectedIndex(), 2);
    scheduler.advance(10000);
    EXPECT_EQ(plays().size(), 2u) << "the replaced favourite never ends into another";
}

// With no sound there is no end to wait for, so the panel stays in its playing state until the
// user acts. Another row can still be tapped and starts at the current time, 5000.
TEST_F(MoreClassMessageTest, AFavouriteThatDoesNotLoadLeavesThePanelPlayingSilently) {
    setFavourites(some(2));
    shownPanel();
    device.sound.setUnloadable(fileOf(entryAt(0)));
    tapRow(0);
    scheduler.advance(5000);
    EXPECT_FALSE(panel->isStop());
    EXPECT_EQ(playFace(), kPausePng);
    EXPECT_EQ(device.sound.count(Kind::LoadFailed), 1);
    EXPECT_TRUE(plays().empty());
    tapRow(1);
    EXPECT_EQ(plays(), (std::vector<std::pair<std::string, double>>{{fileOf(entryAt(1)), 5000}}));
}

// The single stopOuts comes from the row tap before. Stopping from outside must not send the
// request, or the host would be called back while it is stopping the panel.
TEST_F(MoreClassMessageTest, TheHostStopsPlaybackThroughIsStop) {
    setFavourites(some(2));
    shownPanel(true);
    tapRow(1);
    panel->setIsStop(true);
    EXPECT_EQ(playingCount(), 0);
    EXPECT_EQ(panel->playBtn->btnState(), 0u);
    scheduler.advance(5000);
    EXPECT_EQ(plays().size(), 1u);
    EXPECT_EQ(stopOuts, 1) << "stopping asks the host for nothing";
}

// --- Buttons on an empty list ---

TEST_F(MoreClassMessageTest, WithNoFavouritesTheThreeButtonsDoNothing) {
    setFavourites({});
    shownPanel();
    // Taken after the set-up, which writes to the store itself, so only writes caused by the taps
    // count.
    const auto writes = device.storeBackend->writes().size();
    // A two-picture button switches its own picture on a click, so the states of 0 below show that
    // the panel does not let that stand on an empty list. Play is tapped again at the end, after
    // the other two.
    for (auto* button : {panel->playBtn, panel->loopBtn, panel->delBtn, panel->playBtn}) {
        tapNode(button);
    }
    EXPECT_TRUE(panel->isStop());
    EXPECT_FALSE(panel->isAllLoop());
    EXPECT_EQ(panel->playBtn->btnState(), 0u);
    EXPECT_EQ(panel->loopBtn->btnState(), 0u);
    EXPECT_EQ(playFace(), kPlayPng);
    EXPECT_EQ(loopFace(), kLoopOnePng);
    EXPECT_EQ(stopOuts, 0);
    EXPECT_EQ(device.sound.count(Kind::Load), 0);
    EXPECT_EQ(device.storeBackend->writes().size(), writes);
}

// --- Deleting ---

TEST_F(MoreClassMessageTest, DeleteRemovesTheSelectedRowAndSelectsByTheRule) {
    struct Case {
        int rows;
        int selected;  // -1: none
        std::vector<int> remaining;
        // The index in the shortened list, not the old one: after deleting row 1 of three, index 1
        // is the favourite with point 2.
        int selectedAfter;
    };
    const Case cases[] = {
        {3, 1, {0, 2}, 1},       // the next row moves up into the selection
        {3, 2, {0, 1}, 0},       // the last row: the first is selected
        {1, 0, {}, -1},          // the only row: nothing left, nothing selected
        {3, -1, {0, 1, 2}, -1},  // nothing selected: nothing happens
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, selected " << c.selected);
        stage.removeAllChildren();
        setFavourites(some(c.rows));
        shownPanel();
        if (c.selected >= 0) {
            tapRow(c.selected);
            scheduler.advance(3000);  // played and stopped
        }
        tapNode(panel->delBtn);
        std::vector<int> left;
        for (const auto& e : *Config::likeAc) {
            left.push_back(static_cast<int>(*e.get("point").asInt()));
        }
        EXPECT_EQ(left, c.remaining);
        EXPECT_EQ(panel->likeList->selectedIndex(), c.selectedAfter);
        // playNum is unsigned, so it is compared only when a row is selected; -1 would turn into a
        // huge number.
        if (c.selectedAfter >= 0) {
            EXPECT_EQ(panel->playNum, static_cast<unsigned>(c.selectedAfter));
        }
    }
}

// Deleting the last row moves the selection to row 0. Play must use that row and not the old index
// 2, which no longer exists.
TEST_F(MoreClassMessageTest, AfterADeleteTheSelectedFavouriteIsTheOneThatPlays) {
    setFavourites(some(3));
    shownPanel();
    tapRow(2);
    scheduler.advance(3000);
    tapNode(panel->delBtn);
    ASSERT_EQ(panel->likeList->selectedIndex(), 0);
    // Drops the plays from before the delete, so that the list compared below holds the new one
    // alone.
    device.sound.clearLog();
    tapNode(panel->playBtn);
    EXPECT_EQ(plays(),
              (std::vector<std::pair<std::string, double>>{{fileOf(entryAt(0)), scheduler.now()}}));
}

TEST_F(MoreClassMessageTest, DeleteWhilePlayingStopsAndClearsTheHeartInTheStoredLineTable) {
    Config::per->set("236mp3UrlArray", lineTable({2, 3, 6}));
    Config::per->set("237mp3UrlArray", lineTable({2, 3, 6}));
    setFavourites({favourite("237", 205), favourite("236", 205), favourite("236", 1)});
    shownPanel();
    // Long enough for the favourite to be still playing when it is deleted at 1000 ms.
    device.sound.setLoadable(fileOf(entryAt(1)), 5000);
    tapRow(1);
    scheduler.advance(1000);
    tapNode(panel->delBtn);
    EXPECT_TRUE(panel->isStop());
    EXPECT_EQ(playingCount(), 0);
    EXPECT_EQ(Config::likeAc->size(), 2u);
    EXPECT_EQ(entryAt(0).get("studyName").text(), "237");
    EXPECT_EQ(entryAt(1).get("point").asInt(), 1);

    auto expectHearts = [](const tk::StoreHandle& store) {
        auto table = store->get("236mp3UrlArray");
        EXPECT_EQ(table.at(2).at(5).get("hasAdd").asBool(), false);
        EXPECT_EQ(table.at(0).at(1).get("hasAdd").asBool(), true);
        EXPECT_EQ(table.at(2).at(4).get("hasAdd").asBool(), true);
        EXPECT_EQ(store->get("237mp3UrlArray"), lineTable({2, 3, 6})) << "other lessons untouched";
    };
    expectHearts(Config::per);
    // Asked before the restart, because a table changed only in memory would pass the first check
    // and be lost in the second.
    EXPECT_FALSE(Config::per->hasUnsavedChanges()) << "saved with the delete";

    // After a restart.
    stage.removeAllChildren();
    Config::likeAc.reset();
    Config::per.reset();
    auto store = device.reopenStore();
    expectHearts(store);
    EXPECT_EQ(store->get("likeAc").asList()->size(), 2u);
    Config::per = store;
}

TEST_F(MoreClassMessageTest, ALineTableWithoutTheFavouritesLineLosesNothingElse) {
    struct Case {
        const char* what;
        bool storeTable;
        int point;
    };
    for (Case c : {Case{"no table", false, 1}, Case{"no such slide", true, 205},
                   Case{"no such line", true, 7}}) {
        SCOPED_TRACE(c.what);
        stage.removeAllChildren();
        // Set before setFavourites, whose save also writes this, so an unsaved change at the end
        // can only come from the delete.
        Config::per->set("236mp3UrlArray", c.storeTable ? lineTable({2, 3}) : tk::Value());
        setFavourites({favourite("236", c.point), favourite("237", 0)});
        shownPanel();
        tapRow(0);
        tapNode(panel->delBtn);
        ASSERT_EQ(Config::likeAc->size(), 1u);
        EXPECT_EQ(entryAt(0).get("studyName").text(), "237");
        EXPECT_EQ(Config::per->get("236mp3UrlArray"),
                  c.storeTable ? lineTable({2, 3}) : tk::Value());
        EXPECT_FALSE(Config::per->hasUnsavedChanges());
        EXPECT_EQ(panel->likeList->selectedIndex(), 0);
    }
}

// --- The button ---

class CustomButtonTest : public StageFixture {
protected:
    // The button covers 100 to 220 both ways, so 160, 160 is its centre and 400, 400 is well
    // outside.
    MoreMessage::CustomButton* make(std::vector<std::string> pictures) {
        auto* b = stage.add<MoreMessage::CustomButton>("button", std::move(pictures));
        b->move(100, 100);
        b->setSize(120, 120);
        return b;
    }
};

// A click goes from state 0 to 1 and back to 0, and the picture is the one at that index. With a
// single picture there is no state 1, so a click must leave it at 0.
TEST_F(CustomButtonTest, AClickSwitchesATwoPictureButtonAndNeverAOnePictureOne) {
    auto* two = make({"a.png", "b.png"});
    EXPECT_EQ(two->btnPng->source(), "a.png");
    for (auto [state, face] : {std::pair{1u, "b.png"}, std::pair{0u, "a.png"}}) {
        tap(two);
        EXPECT_EQ(two->btnState(), state);
        EXPECT_EQ(two->btnPng->source(), face);
    }
    two->changeBtnState(1);
    EXPECT_EQ(two->btnPng->source(), "b.png");
    two->changeBtnState(0);
    EXPECT_EQ(two->btnPng->source(), "a.png");

    stage.removeAllChildren();
    auto* one = make({"d.png"});
    tap(one);
    EXPECT_EQ(one->btnState(), 0u);
    EXPECT_EQ(one->btnPng->source(), "d.png");
}

// Leaving ends the highlight for the rest of the press: coming back with the pointer still down
// does not light it again, and only a new press does.
TEST_F(CustomButtonTest, TheHighlightShowsWhilePressedAndGoesWhenThePointerLeaves) {
    auto* b = make({"a.png", "b.png"});
    stage.pointerDown(160, 160);
    EXPECT_TRUE(b->downRect->visible());
    stage.pointerUp(160, 160);
    EXPECT_FALSE(b->downRect->visible());

    stage.pointerDown(160, 160);
    stage.pointerMove(170, 165);
    EXPECT_TRUE(b->downRect->visible()) << "still on the button";
    stage.pointerMove(400, 400);
    EXPECT_FALSE(b->downRect->visible());
    stage.pointerMove(160, 160);
    EXPECT_FALSE(b->downRect->visible()) << "not again on this press";
    stage.pointerUp(160, 160);

    // Colour 0 means no highlight and not black. A later colour must bring the opacity back too,
    // and both take effect on assignment, with no press in between.
    b->downColor = 0;
    EXPECT_EQ(b->downRect->fillAlpha(), 0) << "colour 0: fully transparent";
    b->downColor = 0x336699;
    EXPECT_EQ(b->downRect->fillColor(), 0x336699u);
    EXPECT_GT(b->downRect->fillAlpha(), 0);
}

// --- On the home screen ---

class HomeFavourites : public AppFixture {};

TEST_F(HomeFavourites, TheHomeScreenPanelOffersFavouritesOnlyAndClosesByItsPicture) {
    // Stored before start(), because the application reads the favourites when it starts.
    Config::per->set("likeAc", tk::Value::observableList({favourite("236", 0)}));
    start();
    auto* panel = dynamic_cast<MoreClassMessage*>(find("messageGroup"));
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->visible());
    EXPECT_FALSE(panel->hasSubBtn.get());
    tap(find("keyBtn"));
    ASSERT_TRUE(panel->visible());
    EXPECT_FALSE(panel->topChoose->findByName("key")->visibleOnStage());
    EXPECT_EQ(panel->likeList->itemCount(), 1u) << "the favourites restored at start-up";

    auto [x, y] = centre(panel->closeBtn);
    stage.pointerDown(x, y);
    stage.pointerUp(x, y);
    EXPECT_FALSE(panel->visible());
    // The panel was closed by its own picture and not by this button. One tap must show it, so the
    // toggle has to follow the panel's visibility; a separate flag would now be out of step.
    tap(find("keyBtn"));
    EXPECT_TRUE(panel->visible()) << "the key button still toggles it";
}
