/*
 * Sends text commands such as `tap` or `waitfor` to a tk::Driver on a stage in virtual time, and
 * checks the JSON answers along with what happened to the nodes. The fixture builds a screen, a
 * decoy outside it and hooks that record calls or return fixed values. Many tests use run(), which
 * hands a line to handle() and moves the clock until the answer comes; those about timing, order
 * or destruction call handle() and move the clock themselves. The last tests use no driver: they
 * check how stored values with shared or cyclic containers become JSON.
 */
#include "toolkit/Driver.h"
#include "toolkit/VideoSurface.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/StageFixture.h"
#include "toolkit/BytesData.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/ListView.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Picture.h"
#include "toolkit/PointerEvent.h"
#include "toolkit/Rect.h"
#include "toolkit/ScreenStack.h"
#include "toolkit/StoreJson.h"

using nlohmann::json;

namespace {

// One row of the list. dataChanged() takes the label's text from the row's current item and
// layout() stretches the label over the whole row, so a row given another item shows that item's
// text.
class Row : public tk::ItemRenderer {
public:
    Row() { label_ = add<tk::Label>("label"); }

protected:
    void dataChanged() override { label_->setText(data().text()); }
    void layout() override { label_->setSize(width(), height()); }

private:
    tk::Label* label_;
};

// A screen with a button inside a panel, a hidden group, a label, a picture and a list.
class HomeScreen : public tk::Screen {
public:
    HomeScreen() : Screen("home") {}
    void build() override {
        // Tests repeat these positions as numbers: on the stage the button starts at 50 + 100 =
        // 150 and 60 + 100 = 160, and its centre is (250, 210). Whoever moves the panel or the
        // button must change the tap, drag, dump and get tests too.
        auto* panel = add<tk::Node>("panel");
        panel->move(50, 60);
        auto* button = panel->add<tk::Rect>("button", 0x4DD963);
        button->move(100, 100);
        button->setSize(200, 100);
        auto* caption = button->add<tk::Label>("caption", "Go");
        // The caption covers the button exactly but takes no touches, so a press at the caption's
        // centre has to land on the button. One test taps the caption by its path to check this.
        caption->setMouseEnabled(false);
        caption->setSize(200, 100);

        auto* hidden = add<tk::Node>("hidden");
        hidden->setVisible(false);
        hidden->move(0, 400);
        hidden->setSize(750, 100);
        // `inner` is left visible itself and is hidden through its parent alone; the tap, waitfor,
        // get and dump tests depend on that difference.
        hidden->add<tk::Rect>("inner")->setSize(100, 100);

        auto* title = add<tk::Label>("title", "你好");
        title->move(400, 100);
        title->setSize(300, 50);
        title->setColor(0x112233);

        auto* picture = add<tk::Picture>("logo", "Picture/logo.png");
        picture->move(400, 200);
        picture->setSize(100, 100);

        auto* list = add<tk::ListView>("list");
        list->move(0, 600);
        list->setSize(750, 500);
        list->setItemSize(100);
        list->setItemRendererFactory([] { return std::make_unique<Row>(); });
        auto items = tk::Value::observableList().asList();
        // Fifty rows of 100 px are 5000 px of content in a list 500 px high, so most rows start
        // out of view. Index 30 is one of those, and index 99 has no item.
        for (int i = 0; i < 50; ++i) {
            items->push(tk::Value("row " + std::to_string(i)));
        }
        list->setDataProvider(items);
    }
};

}  // namespace

class DriverTest : public StageFixture {
protected:
    tk::ScreenStack* stack = nullptr;
    tk::Node* decoy = nullptr;
    std::vector<std::string> events;
    std::vector<std::string> shots;
    int quits = 0;
    int backs = 0;
    // The hooks are given by position, so their order must match the fields of Hooks. They capture
    // `this` and touch `opened`, `stallStarts`, `contentCalls` and `hangError` only when called;
    // those members are declared below the driver and are not yet constructed while it is.
    tk::Driver driver{stage, scheduler,
                      tk::Driver::Hooks{[this](const std::string& file) {
                                            shots.push_back(file);
                                            return file.ends_with(".png") ? std::string()
                                                                          : "not a png name";
                                        },
                                        [](const std::string& key) {
                                            return key == "titleObj" ? std::string(R"({"a":[1,2]})")
                                                                     : std::string("null");
                                        },
                                        [this] { ++quits; }, [this] { return opened; },
                                        [this] { ++stallStarts; }, [] { return 12.345; },
                                        [this] {
                                            contentCalls.push_back("hang");
                                            return hangError;
                                        },
                                        [this] { contentCalls.push_back("back"); }}};
    std::optional<std::string> opened;
    int stallStarts = 0;
    std::vector<std::string> contentCalls;
    std::string hangError;

    void SetUp() override {
        // A node outside the screen stack with the same names as the screen's: the top screen
        // must win.
        decoy = stage.add<tk::Node>("decoy");
        decoy->move(0, 1200);
        decoy->add<tk::Rect>("button")->setSize(10, 10);
        stack = stage.add<tk::ScreenStack>();
        stack->setSize(750, 1334);
        stack->push(tk::ScreenClass::of<HomeScreen>("HomeView"));
        auto* overlay = stage.add<tk::Rect>("overlay", 0x000000);
        overlay->move(0, 1250);
        overlay->setSize(750, 84);
        stage.onBackKey = [this] { ++backs; };
        // node() uses the driver's own lookup, so these listeners sit on the screen's button. The
        // decoy's button logs nothing, and a tap that went there would leave `events` empty.
        for (const char* type : {"mouseDown", "mouseUp", "click"}) {
            node("button")->addEventListener(type,
                                             [this](tk::Event& e) { events.push_back(e.type()); });
        }
        scheduler.runPending();
    }

    tk::Node* node(const std::string& path) {
        std::string error;
        return driver.resolve(path, error);
    }

    // Sends one command and lets virtual time run, a frame at a time, until the answer comes.
    json run(const std::string& line, double limitMs = 20000) {
        std::optional<json> answer;
        driver.handle(line, [&](std::string text) { answer = json::parse(text); });
        // The clock moves 1 ms at a time, so after the call it stands within a step of the answer
        // and tests can measure how long a command took. Without an answer the loop ends just past
        // `limitMs`, the test is marked failed and a null JSON value comes back.
        for (double t = 0; !answer && t <= limitMs; t += 1) {
            scheduler.advance(1);
        }
        EXPECT_TRUE(answer.has_value()) << "no answer to " << line;
        return answer.value_or(json());
    }
};

TEST_F(DriverTest, PathsResolveFromTheTopScreenThenTheWholeStage) {
    struct Case {
        std::string path;
        std::string expectedParent;  // "" = unresolved
    };
    // The name of the parent tells which of several nodes was found: `button` exists both in the
    // screen's panel and in the decoy. Paths that must not resolve have to give a null node and
    // also an error text.
    const std::vector<Case> cases{
        {"button", "panel"},        // the top screen's, not the decoy's
        {"panel/button", "panel"},  // a chain of names
        {"home/button", "panel"},   // names the screen itself: from the stage
        {"decoy/button", "decoy"},  // outside the screens
        {"overlay", "stage"},
        {"hidden/inner", "hidden"},
        {"list/30", "list"},  // a list item by index
        {"panel/nothing", ""},
        {"list/99", ""},
        {"", ""},
        {"/", ""},
    };
    for (const auto& c : cases) {
        std::string error;
        tk::Node* n = driver.resolve(c.path, error);
        if (c.expectedParent.empty()) {
            EXPECT_EQ(n, nullptr) << c.path;
            EXPECT_FALSE(error.empty()) << c.path;
        } else {
            ASSERT_NE(n, nullptr) << c.path << ": " << error;
            ASSERT_NE(n->parent(), nullptr);
            EXPECT_EQ(n->parent()->name(), c.expectedParent) << c.path;
        }
    }
    auto* item = dynamic_cast<tk::ItemRenderer*>(node("list/30"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->itemIndex(), 30);
    EXPECT_TRUE(item->visibleOnStage());
}

TEST_F(DriverTest, TapPressesAndReleasesAtTheCentreAndDeliversAClick) {
    double x = -1, y = -1;
    node("button")->addEventListener("click", [&](tk::Event& e) {
        x = static_cast<tk::PointerEvent&>(e).stageX;
        y = static_cast<tk::PointerEvent&>(e).stageY;
    });
    EXPECT_EQ(run("tap panel/button"), json({{"ok", true}}));
    EXPECT_EQ(events, (std::vector<std::string>{"mouseDown", "mouseUp", "click"}));
    // The sums are the panel's offset, the button's offset in the panel and half the button's
    // size, which gives the point (250, 210).
    EXPECT_DOUBLE_EQ(x, 50 + 100 + 100);
    EXPECT_DOUBLE_EQ(y, 60 + 100 + 50);
}

TEST_F(DriverTest, TapOnAPartThatTakesNoTouchesReachesItsControl) {
    EXPECT_TRUE(run("tap button/caption")["ok"].get<bool>());
    EXPECT_EQ(events, (std::vector<std::string>{"mouseDown", "mouseUp", "click"}));
}

TEST_F(DriverTest, TapOnAListItemSelectsIt) {
    EXPECT_TRUE(run("tap list/3")["ok"].get<bool>());
    EXPECT_EQ(run("get list selectedIndex")["value"], 3);
    EXPECT_EQ(run("get list/3 selected")["value"], true);
}

TEST_F(DriverTest, UntouchableNodesAreRefusedAndReceiveNothing) {
    struct Case {
        std::string setup;  // what to do to the tree first
        std::string command;
        std::string error;
    };
    const std::vector<Case> cases{
        {"", "tap nowhere", "unknown node: nowhere"},
        {"", "tap hidden/inner", "not visible: hidden/inner"},
        {"disable", "tap button", "disabled: button"},
        {"disable", "press button", "disabled: button"},
        {"cover", "tap button", "covered by mask: button"},
        {"offscreen", "tap button", "off screen: button"},
    };
    for (const auto& c : cases) {
        tk::Node* button = node("button");
        tk::Node* mask = nullptr;
        if (c.setup == "disable") {
            // The panel is disabled, not the button, so the command is refused only if the driver
            // also looks at the ancestors.
            node("panel")->setEnabled(false);
        } else if (c.setup == "cover") {
            // Added last to the stage, the mask lies above the screen and fills all of the stage;
            // the error has to name it as the node in the way.
            mask = stage.add<tk::Rect>("mask");
            mask->setSize(750, 1334);
        } else if (c.setup == "offscreen") {
            button->setX(2000);
        }
        events.clear();
        json answer = run(c.command);
        EXPECT_EQ(answer["ok"], false) << c.command;
        EXPECT_EQ(answer["error"], c.error) << c.command;
        EXPECT_TRUE(events.empty()) << c.command;
        // The cases share one tree, so each setup is undone before the next: the panel is enabled,
        // the button goes back to x = 100 and the mask is removed. A setup left in place would
        // make later cases fail with the wrong error.
        node("panel")->setEnabled(true);
        button->setX(100);
        if (mask != nullptr) {
            stage.removeChild(mask);
        }
    }
}

TEST_F(DriverTest, PressAndReleaseAreSeparateCommands) {
    EXPECT_TRUE(run("press button")["ok"].get<bool>());
    EXPECT_EQ(events, (std::vector<std::string>{"mouseDown"}));
    // The click comes with the release, when press and release were on the same node; the press
    // alone has logged just `mouseDown`.
    EXPECT_TRUE(run("release button")["ok"].get<bool>());
    EXPECT_EQ(events, (std::vector<std::string>{"mouseDown", "mouseUp", "click"}));
}

TEST_F(DriverTest, DragMovesInStepsOverTimeAndSwipeIsAFastHorizontalDrag) {
    std::vector<std::pair<double, double>> moves;
    std::vector<double> moveTimes;
    auto sub = stage.listen("mouseMove", [&](tk::Event& e) {
        auto& p = static_cast<tk::PointerEvent&>(e);
        moves.emplace_back(p.stageX, p.stageY);
        moveTimes.push_back(scheduler.now());
    });
    std::vector<int> swipes;
    auto swipeSub = stage.listen(
        "swipe", [&](tk::Event& e) { swipes.push_back(static_cast<tk::SwipeEvent&>(e).offsetX); });

    double start = scheduler.now();
    EXPECT_TRUE(run("drag button 0 -80")["ok"].get<bool>());
    // One move for each step, with the last one on the target itself: from the centre (250, 210)
    // by (0, -80) to (250, 130).
    ASSERT_EQ(moves.size(), static_cast<std::size_t>(tk::Driver::kDragSteps));
    EXPECT_DOUBLE_EQ(moves.back().first, 250);
    EXPECT_DOUBLE_EQ(moves.back().second, 210 - 80);
    // Between the first and the last of kDragSteps moves there are kDragSteps - 1 pauses, so this
    // lower bound holds whether or not there is a pause before the first move.
    EXPECT_GE(moveTimes.back() - start, (tk::Driver::kDragSteps - 1) * tk::Driver::kDragStepMs);
    EXPECT_TRUE(swipes.empty());
    // A drag is no tap.
    EXPECT_EQ(std::count(events.begin(), events.end(), "click"), 0);

    // The argument is the direction, and the stage's swipe event carries it as `offsetX`. The
    // vertical drag above has added nothing to `swipes`, so exactly these two remain.
    EXPECT_TRUE(run("swipe list -1")["ok"].get<bool>());
    EXPECT_TRUE(run("swipe list 1")["ok"].get<bool>());
    EXPECT_EQ(swipes, (std::vector<int>{-1, 1}));
}

TEST_F(DriverTest, WaitForSucceedsWhenTheNodeShowsUp) {
    auto timer = scheduler.setTimeout(300, [this] { node("hidden")->setVisible(true); });
    double start = scheduler.now();
    json answer = run("waitfor hidden/inner");
    EXPECT_EQ(answer["ok"], true) << answer;
    double waited = scheduler.now() - start;
    EXPECT_GE(waited, 300);
    // The upper bound gives the driver two frames to notice the change, plus the 1 ms step by
    // which run() moves the clock.
    EXPECT_LT(waited, 300 + 2 * scheduler.frameInterval() + 1);
}

TEST_F(DriverTest, WaitForANodeThatIsCreatedLater) {
    auto timer = scheduler.setTimeout(500, [this] { stack->top()->add<tk::Rect>("late"); });
    EXPECT_EQ(run("waitfor late")["ok"], true);
}

TEST_F(DriverTest, WaitForAPropertyValue) {
    struct Case {
        std::string command;
        std::function<void()> change;
        json value;
    };
    // The text after `=` may contain spaces, as in the first case, and a number at the end, as in
    // the second, is the timeout. Colours match whatever the case of their letters: `#FF0000` is
    // met by a value reported as `#ff0000`. The answer gives the value in its own type, so `true`
    // and 80 are not strings.
    const std::vector<Case> cases{
        {"waitfor title text=再见 世界",
         [this] { static_cast<tk::Label*>(node("title"))->setText("再见 世界"); }, "再见 世界"},
        {"waitfor hidden visible=true 2000", [this] { node("hidden")->setVisible(true); }, true},
        {"waitfor panel x=80", [this] { node("panel")->setX(80); }, 80},
        {"waitfor title colour=#FF0000",
         [this] { static_cast<tk::Label*>(node("title"))->setColor(0xFF0000); }, "#ff0000"},
    };
    for (const auto& c : cases) {
        // The change comes 200 ms after the command is sent, so an answer before that would mean
        // the condition was taken as met too early.
        auto timer = scheduler.setTimeout(200, c.change);
        double start = scheduler.now();
        json answer = run(c.command);
        EXPECT_EQ(answer["ok"], true) << c.command << ": " << answer;
        EXPECT_EQ(answer["value"], c.value) << c.command;
        EXPECT_GE(scheduler.now() - start, 200) << c.command;
    }
}

TEST_F(DriverTest, WaitForTimesOut) {
    struct Case {
        std::string command;
        double timeout;
    };
    const std::vector<Case> cases{
        {"waitfor hidden 1000", 1000},
        {"waitfor title text=nothing 300", 300},
        {"waitfor nosuch", tk::Driver::kDefaultWaitForMs},
    };
    for (const auto& c : cases) {
        std::optional<json> answer;
        double start = scheduler.now();
        driver.handle(c.command, [&](std::string text) { answer = json::parse(text); });
        // This stops 1 ms short of the limit, which run() could not do as it goes on until the
        // answer. For a limit of 1000 ms there must be no answer at 999 ms and one by 1019 ms.
        scheduler.advance(c.timeout - 1);
        EXPECT_FALSE(answer.has_value()) << c.command;
        scheduler.advance(20);
        ASSERT_TRUE(answer.has_value()) << c.command;
        EXPECT_EQ((*answer)["ok"], false);
        EXPECT_NE((*answer)["error"].get<std::string>().find("timed out"), std::string::npos);
        EXPECT_LE(scheduler.now() - start, c.timeout + 20);
    }
    // A later command is served normally.
    EXPECT_EQ(run("get title text")["value"], "你好");
}

TEST_F(DriverTest, DumpShowsTheVisibleTree) {
    json answer = run("dump");
    ASSERT_EQ(answer["ok"], true);
    const json& root = answer["tree"];
    EXPECT_EQ(root["name"], "stage");
    EXPECT_EQ(root["width"], 750);
    EXPECT_EQ(root["height"], 1334);

    // Finds a node of the dump by name, depth first.
    std::function<const json*(const json&, const std::string&)> find =
        [&](const json& n, const std::string& name) -> const json* {
        if (n["name"] == name) {
            return &n;
        }
        if (n.contains("children")) {
            for (const auto& c : n["children"]) {
                if (const json* hit = find(c, name)) {
                    return hit;
                }
            }
        }
        return nullptr;
    };
    const json* home = find(root, "home");
    ASSERT_NE(home, nullptr);
    const json* button = find(*home, "button");
    ASSERT_NE(button, nullptr);
    for (const char* key :
         {"name", "kind", "visible", "x", "y", "width", "height", "alpha", "enabled", "children"}) {
        EXPECT_TRUE(button->contains(key)) << key;
    }
    EXPECT_EQ((*button)["kind"], "rect");
    EXPECT_EQ((*button)["x"], 150);  // on the stage, not in the panel
    EXPECT_EQ((*button)["y"], 160);
    EXPECT_EQ((*button)["colour"], "#4dd963");
    EXPECT_EQ((*button)["children"].size(), 1u);

    const json* title = find(*home, "title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ((*title)["kind"], "label");
    EXPECT_EQ((*title)["text"], "你好");
    EXPECT_EQ((*title)["colour"], "#112233");
    EXPECT_EQ((*find(*home, "logo"))["picture"], "Picture/logo.png");

    // An invisible node is listed, its children are not.
    const json* hidden = find(*home, "hidden");
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ((*hidden)["visible"], false);
    EXPECT_FALSE(hidden->contains("children"));
    EXPECT_EQ(find(root, "inner"), nullptr);

    const json* list = find(*home, "list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ((*list)["kind"], "list");
    // This is the size of the data provider, not the number of rows listed under `children`.
    EXPECT_EQ((*list)["itemCount"], 50);
    const json& firstRow = (*list)["children"][0];
    EXPECT_EQ(firstRow["selected"], false);

    // A subtree by path.
    json sub = run("dump panel");
    EXPECT_EQ(sub["tree"]["name"], "panel");
    EXPECT_EQ(sub["tree"]["children"][0]["name"], "button");
}

TEST_F(DriverTest, GetReadsProperties) {
    struct Case {
        std::string command;
        json value;
    };
    // `x` is measured on the stage (50 + 100 = 150) and `localX` within the parent (100).
    const std::vector<Case> cases{
        {"get button x", 150},
        {"get button localX", 100},
        {"get button width", 200},
        {"get button kind", "rect"},
        {"get button enabled", true},
        {"get hidden visible", false},
        {"get hidden/inner visible", false},  // hidden through its parent
        {"get title text", "你好"},
        {"get logo picture", "Picture/logo.png"},
        {"get list itemCount", 50},
        {"get list scroll", 0},
    };
    for (const auto& c : cases) {
        json answer = run(c.command);
        EXPECT_EQ(answer["ok"], true) << c.command << ": " << answer;
        EXPECT_EQ(answer["value"], c.value) << c.command;
    }
}

TEST_F(DriverTest, AVideoTellsTheWidthOfThePictureOnShow) {
    auto* video = stage.add<tk::VideoSurface>("video");
    // The size of the node differs from that of the frame on purpose: `frameWidth` must report the
    // picture's own 64, not 320, and 0 whenever no frame is on show, before the first one and
    // after clear().
    video->setSize(320, 180);
    EXPECT_EQ(run("get video frameWidth")["value"], 0);
    auto frame = std::make_shared<device::VideoFrame>();
    frame->width = 64;
    frame->height = 36;
    // Four bytes for each pixel: 64 * 36 * 4 = 9216.
    frame->rgba.resize(64 * 36 * 4);
    video->setFrame(frame);
    EXPECT_EQ(run("get video frameWidth")["value"], 64);
    video->clear();
    EXPECT_EQ(run("get video frameWidth")["value"], 0);
}

TEST_F(DriverTest, MalformedCommandsAreRefused) {
    struct Case {
        std::string command;
        std::string errorStart;
    };
    // An hour is 3600000 ms, so `wait 3600001` asks for one millisecond more. A wait that was
    // wrongly accepted would show up here as a missing answer, since run() gives up after about 20
    // seconds of virtual time.
    const std::vector<Case> cases{
        {"", "bad command"},
        {"fly away", "bad command: fly"},
        {"tap", "bad command"},
        {"tap a b", "bad command"},
        {"wait", "bad command"},
        {"wait soon", "bad command"},
        // Each would hold the queue for ever (or for longer than any run) instead of answering.
        {"wait 1e300", "bad command"},
        {"wait 99999999999999999999", "bad command"},
        {"wait 3600001", "bad command"},
        {"wait -1", "bad command"},
        {"wait nan", "bad command"},
        {"wait inf", "bad command"},
        {"waitfor nosuch 1e300", "bad command"},
        {"waitfor title text=x 99999999999999999999", "bad command"},
        {"drag button 1", "bad command"},
        {"drag button x 1", "bad command"},
        {"swipe button 2", "bad command"},
        {"waitfor", "bad command"},
        {"waitfor title soon", "bad command"},
        {"get button", "bad command"},
        {"get button nosuch", "unknown property: nosuch"},
        {"get title value", "unknown property: value"},
        {"back now", "bad command"},
        {"dump a b", "bad command"},
        {"store", "bad command"},
        {"browser now", "bad command"},
    };
    for (const auto& c : cases) {
        json answer = run(c.command);
        EXPECT_EQ(answer["ok"], false) << c.command;
        // A search backwards from position 0 can match only at the very start, so this compares
        // prefixes. The usage text that follows `bad command` can change without breaking these
        // cases.
        EXPECT_EQ(answer["error"].get<std::string>().rfind(c.errorStart, 0), 0u)
            << c.command << ": " << answer;
    }
}

TEST_F(DriverTest, CommandsAreAnsweredInOrderOneAfterAnother) {
    std::vector<std::pair<std::string, double>> answers;
    for (const char* line : {"wait 100", "get title text", "wait 50", "back"}) {
        // The callback runs after the loop is over, so it keeps its own copy of the `line`
        // pointer; the string literals it points to live as long as the program.
        driver.handle(line, [&answers, this, line](std::string) {
            answers.emplace_back(line, scheduler.now());
        });
    }
    EXPECT_TRUE(answers.empty());  // never inside handle()
    scheduler.advance(300);
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0].first, "wait 100");
    EXPECT_GE(answers[0].second, 100);
    EXPECT_EQ(answers[1].first, "get title text");
    EXPECT_EQ(answers[2].first, "wait 50");
    // A wait counts from its own turn, not from when it was handed in. All four commands arrive
    // together, yet `wait 50` ends no sooner than 100 + 50 = 150 ms.
    EXPECT_GE(answers[2].second, answers[1].second + 50);
    EXPECT_EQ(answers[3].first, "back");
    EXPECT_EQ(backs, 1);
    EXPECT_FALSE(driver.busy());
}

// A command given to an idle driver sees the stage as it is then, not after a turn of the loop.
TEST_F(DriverTest, AnIdleDriverTakesACommandAtOnce) {
    std::optional<json> answer;
    driver.handle("get title text", [&](std::string text) { answer = json::parse(text); });
    // The text changes after handle() has returned but before the answer is delivered. Getting the
    // old text back proves that the value was read inside handle() and only the answer was put
    // off.
    dynamic_cast<tk::Label*>(node("title"))->setText("later");
    EXPECT_FALSE(answer.has_value());
    scheduler.advance(1);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["value"], json("你好"));
}

TEST_F(DriverTest, HooksServeStoreScreenshotsAndQuit) {
    EXPECT_EQ(run("store titleObj"), json({{"ok", true}, {"value", {{"a", {1, 2}}}}}));
    EXPECT_EQ(run("store missing"), json({{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(run("shot /tmp/home.png"), json({{"ok", true}, {"file", "/tmp/home.png"}}));
    // The hook reports failure by returning a text, which becomes the error; an empty string means
    // success. It is called in both cases, so `shots` holds both names.
    json refused = run("shot /tmp/home.txt");
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["error"], "not a png name");
    EXPECT_EQ(shots, (std::vector<std::string>{"/tmp/home.png", "/tmp/home.txt"}));
    EXPECT_EQ(run("browser"), json({{"ok", true}, {"value", nullptr}}));
    opened = "http://127.0.0.1:8080/news/index.html";
    EXPECT_EQ(run("browser"), json({{"ok", true}, {"value", *opened}}));
    EXPECT_EQ(run("stall start"), json({{"ok", true}}));
    EXPECT_EQ(stallStarts, 1);
    // The hook returns 12.345, and the answer carries it rounded to two decimals.
    EXPECT_EQ(run("stall stop"), json({{"ok", true}, {"value", 12.35}}));
    EXPECT_EQ(run("stall"),
              json({{"ok", false}, {"error", "bad command: usage: stall start|stop"}}));

    EXPECT_EQ(run("content hang"), json({{"ok", true}}));
    EXPECT_EQ(run("content back"), json({{"ok", true}}));
    hangError = "no port";
    // The hook is called again and its text becomes the error, so `contentCalls` ends with a
    // second `hang`. The bare `content` below is refused before it reaches a hook and adds
    // nothing.
    EXPECT_EQ(run("content hang"), json({{"ok", false}, {"error", "no port"}}));
    EXPECT_EQ(run("content"),
              json({{"ok", false}, {"error", "bad command: usage: content hang|back"}}));
    EXPECT_EQ(contentCalls, (std::vector<std::string>{"hang", "back", "hang"}));

    // The answer goes out before the application is told to end.
    bool answered = false;
    // Starts at -1, so a callback that never ran cannot be mistaken for one that ran while `quits`
    // was still 0.
    int quitsWhenAnswered = -1;
    driver.handle("quit", [&](std::string text) {
        answered = json::parse(text)["ok"].get<bool>();
        quitsWhenAnswered = quits;
    });
    scheduler.advance(10);
    EXPECT_TRUE(answered);
    EXPECT_EQ(quitsWhenAnswered, 0);
    EXPECT_EQ(quits, 1);
}

TEST(DriverWithoutHooks, StoreAndShotReportThatTheyAreMissing) {
    tk::VirtualScheduler scheduler;
    tk::Stage stage(scheduler, 100, 100);
    tk::Driver driver(stage, scheduler);
    std::vector<json> answers;
    // This driver has no hooks at all. Each command that needs a result from one must be answered
    // with an error, while `quit` is still answered with success.
    for (const char* line :
         {"store x", "shot a.png", "browser", "stall start", "content hang", "quit"}) {
        driver.handle(line, [&](std::string text) { answers.push_back(json::parse(text)); });
    }
    scheduler.advance(10);
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_EQ(answers[0]["ok"], false);
    EXPECT_EQ(answers[1]["ok"], false);
    EXPECT_EQ(answers[2]["ok"], false);
    EXPECT_EQ(answers[3]["ok"], false);
    EXPECT_EQ(answers[4]["ok"], false);
    EXPECT_EQ(answers[5]["ok"], true);
}

TEST(DriverLifetime, ADriverDestroyedWhileWaitingLeavesNothingBehind) {
    tk::VirtualScheduler scheduler;
    tk::Stage stage(scheduler, 100, 100);
    bool answered = false;
    {
        // The driver dies at the end of this block with one command under way and another still
        // queued, so both callbacks could be called wrongly later.
        tk::Driver driver(stage, scheduler);
        driver.handle("waitfor nosuch 1000", [&](std::string) { answered = true; });
        driver.handle("wait 500", [&](std::string) { answered = true; });
        scheduler.advance(100);
    }
    // Runs well past both limits, 1000 ms and 500 ms, so that a timer or task left over from the
    // driver would fire now.
    scheduler.advance(2000);
    EXPECT_FALSE(answered);
}

// Stored values share containers: each is written once, later meetings (and a container inside
// itself) as a reference to the place where it was written.
TEST(StoreJson, EachSharedContainerIsWrittenOnce) {
    tk::Value a = tk::Value::object({{"a", 1}});
    tk::Value bytes = tk::Value::bytes({1, 2, 3});
    tk::Value loop = tk::Value::list({1});
    loop.asList()->push(loop);
    tk::Value self = tk::Value::object();
    self.asObject()->set("self", self);
    struct Case {
        tk::Value value;
        const char* json;
    };
    // Sharing goes by identity, not by equal content: in the second case two separate objects that
    // look the same are both written out. A reference is a JSON Pointer from the root, so `/0` is
    // the first element and an empty pointer is the whole value. In a pointer `/` is spelt `~1`
    // and `~` is spelt `~0`, which turns the key `a/~` into `/a~1~0`.
    const Case cases[] = {
        {tk::Value::list({a, a}), R"([{"a":1},{"$ref":"/0"}])"},
        {tk::Value::list({tk::Value::object({{"a", 1}}), a}), R"([{"a":1},{"a":1}])"},
        // Written first where the text has it first.
        {tk::Value::object({{"z", a}, {"b", a}}), R"({"b":{"a":1},"z":{"$ref":"/b"}})"},
        {tk::Value::object({{"x", a}, {"a/~", a}}), R"({"a/~":{"a":1},"x":{"$ref":"/a~1~0"}})"},
        {tk::Value::list({bytes, tk::Value::list({bytes})}), R"([{"bytes":3},[{"$ref":"/0"}]])"},
        {loop, R"([1,{"$ref":""}])"},
        {tk::Value::list({self}), R"([{"self":{"$ref":"/0"}}])"},
    };
    for (const Case& c : cases) {
        // Both sides are parsed before they are compared, so spacing does not matter, but where
        // the full value and where the reference stands does.
        EXPECT_EQ(json::parse(tk::storeValueToJson(c.value)), json::parse(c.json)) << c.json;
    }
    loop.asList()->removeAt(1);  // the cycles would leak
    self.asObject()->remove("self");
}

TEST(StoreJson, SharingThatDoublesAtEachLevelStaysSmall) {
    tk::Value v = tk::Value::list({1});
    for (int level = 0; level < 20; ++level) {
        // Both elements are the same list, so every level doubles the number of paths to the
        // innermost one: 2^20 = 1048576 after 20 levels.
        v = tk::Value::list({v, v});  // a million leaves when walked per reference
    }
    std::string text = tk::storeValueToJson(v);
    // Each level adds only brackets, a comma and one reference, whose pointer grows by two
    // characters per level. Written without spaces that comes to about 700 characters.
    EXPECT_LT(text.size(), 1000u);
    json first = json::parse(text);
    EXPECT_EQ(first[1], json({{"$ref", "/0"}}));
    // At every level element 1 repeats element 0, so the second element of the list at `/0/0/0`
    // points to its neighbour at `/0/0/0/0`.
    EXPECT_EQ(first[0][0][0][1], json({{"$ref", "/0/0/0/0"}}));
}
