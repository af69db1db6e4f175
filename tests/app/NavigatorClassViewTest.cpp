/*
 * Runs the lesson list inside the whole application, with fake network, disk, store and clock, and
 * then the download pop-up by itself. A tapped row either opens a stored lesson at once or starts
 * the shared downloader, whose events drive the cover, the progress bar, the notices and the row's
 * colour until the lesson opens or fails. Lesson screens are replaced by probes that note what
 * they were opened with. The downloader is one object for the program, so tests check who still
 * listens to it, and each teardown stops the application before destroying it.
 */
#include "app/views/NavigatorClassView.h"
#include "app/views/ThreeStep/IphoneView/MoreMessage/MoreClassMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/LessonScreens.h"
#include "app/views/CorvanEnglishView.h"
#include "app/views/ListRender/NavigatorClassRender.h"
#include "app/views/ThreeStep/IphoneView/GrammarView.h"
#include "app/views/ThreeStep/IphoneView/PopUpGroup.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/SlideBar.h"
#include "app/views/ThreeStep/StepAs/DownLoad.h"
#include "app/views/ThreeStep/StepAs/HttpNet.h"
#include "support/AppFixture.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"
#include "toolkit/Store.h"

namespace {

using json = nlohmann::json;

constexpr std::uint32_t kBlue = 0x32B9F6;
constexpr std::uint32_t kGreen = 0x8FC31F;
const std::string kServer = "http://127.0.0.1:8080";

std::string descriptionUrl(const std::string& id) {
    return kServer + "/vozidadivezod/json/" + id + ".json";
}
// Goes by the number shown on the tile, while the description goes by the id: lesson "02" with id
// "237" has its description at json/237.json and its sounds under 02/snd/.
std::string soundUrl(const std::string& number, std::size_t slide, std::size_t line) {
    return kServer + "/vozidadivezod/" + number + "/snd/" + std::to_string(slide) + "-" +
           std::to_string(line) + ".mp3";
}

// A description as the content server gives it: per slide a picture and its lines, each with a
// study-language sound and a subtitle in both languages.
std::string describe(const std::vector<int>& linesPerSlide) {
    // describe({2, 1}) gives two pictures and three sounds, five files to fetch. Language 1
    // carries the sound and the "Line" subtitle, language 2 only a subtitle.
    json slides = json::array();
    for (std::size_t s = 0; s < linesPerSlide.size(); ++s) {
        json lines = json::array();
        for (int l = 0; l < linesPerSlide[s]; ++l) {
            std::string at = std::to_string(s) + "-" + std::to_string(l);
            lines.push_back(
                {{"dialogLineSounds",
                  json::array({{{"language", {{"langId", 1}}},
                                {"library", {{"url", "/snd/" + at + ".mp3"}}}}})},
                 {"dialogLineSubtitles",
                  json::array({{{"language", {{"langId", 1}}}, {"subtitle", "Line " + at}},
                               {{"language", {{"langId", 2}}}, {"subtitle", "第" + at + "句"}}})}});
        }
        slides.push_back(
            {{"library", {{"url", "/pic/" + std::to_string(s) + ".png"}}}, {"dialogLines", lines}});
    }
    return json{{"status", "success"}, {"content", {{"slides", slides}}}}.dump();
}

// number is the text on the tile and chooses the lesson screen; id becomes "classItem" and begins
// the lesson's store keys.
struct Lesson {
    std::string number;
    std::string id;
};

// A lesson screen stand-in: records what it was opened with and what the downloader held then.
struct Opened {
    std::string screen;
    std::string classItem;
    bool isFristDown;
    std::string studyName;
};
// Outside the fixture because the probe screens are made by a factory that knows nothing of the
// test. SetUp empties it, or entries would carry over from one test to the next.
std::vector<Opened> opened;

class ProbeScreen : public tk::Screen {
public:
    explicit ProbeScreen(std::string name) : tk::Screen(std::move(name)) {}
    void build() override {
        // Read while the screen is being built, which shows the downloader's state at the moment
        // of opening and not what it becomes afterwards.
        DownLoad& loader = DownLoad::getInstance();
        opened.push_back(
            {name(), data().get("classItem").text(), loader.isFristDown, loader.studyName});
    }
};

tk::ScreenClass probe(const std::string& name) {
    // The name is captured by value, since the factory is kept and called long after this function
    // has returned.
    return tk::ScreenClass{name, [name] { return std::make_unique<ProbeScreen>(name); }};
}

}  // namespace

// Starts the application on the first openList, so a test can prepare the store and the network
// before that.
class LessonList : public AppFixture {
protected:
    std::vector<std::string> events;
    std::vector<tk::Subscription> watching;

    void SetUp() override {
        opened.clear();
        // Registered before the application starts, so an opened lesson is a probe from the first
        // tap on.
        LessonScreens::setLessonScreen(probe("ordinary"), probe("advanced"));
        // Offline as far as the monitor knows, so that the only requests are the downloader's
        // (a reachable report would start the news fetch).
        device.reachability.setNetwork(false);
        // Every file answers with its own address as bytes, in 40 virtual ms and four reports.
        device.http.setHandler([](const std::string& url) -> std::optional<FakeHttp::Answer> {
            // Descriptions get no default answer; a test gives its own through serve() or
            // answer(), so a lesson it forgot cannot appear to load.
            if (url.find("/json/") != std::string::npos) {
                return std::nullopt;
            }
            return FakeHttp::Answer::ok("bytes of " + url).after(40).withProgress(4);
        });
    }
    void TearDown() override {
        // The screens and rows listen to the downloader, so they go before it does. Destroying it
        // afterwards keeps its held lesson and its listeners out of the next test.
        stop();
        LessonScreens::clear();
        DownLoad::destroyInstance();
        HttpNet::destroyInstance();
    }

    DownLoad& dl() { return DownLoad::getInstance(); }

    void serve(const std::string& id, const std::vector<int>& lines) {
        device.http.answer(descriptionUrl(id), FakeHttp::Answer::ok(describe(lines)).after(10));
    }
    // What the downloader leaves in the store for a lesson it has stored whole.
    void storeWhole(const std::string& id) {
        // The four keys stand together: the finish mark says the lesson is whole, and the tables
        // are what an opened lesson finds. Leaving one out would make a state that a finished
        // download does not leave behind.
        auto entry =
            tk::Value::object({{"mp3", "app-storage:/MirelQuenlyeEnglish/" + id + "/mp301"},
                               {"eSub", "Hello."},
                               {"cSub", "你好。"}});
        Config::per->set(id + "assets", tk::Value::object({{"slides", tk::Value::list()}}));
        Config::per->set(id + "mp3UrlArray", tk::Value::list({tk::Value::list({entry})}));
        Config::per->set(id + "imageUrlArray", tk::Value::list());
        Config::per->set(id + "loadFinish", "finish");
        Config::per->save();
    }

    static tk::Value lessonList(const std::vector<Lesson>& lessons) {
        auto list = tk::Value::observableList();
        for (const auto& l : lessons) {
            list.asList()->push(tk::Value::object({{"source", "Picture/L" + l.number + ".png"},
                                                   {"text", l.number},
                                                   {"classItem", l.id},
                                                   {"title", "第" + l.number + "课"}}));
        }
        return list;
    }

    // Opens the lesson list on top of the home screen and, unless told not to, records what the
    // downloader sends.
    NavigatorClassView* openList(const tk::Value& lessons, bool watch = true) {
        // A test may open the list more than once; the application is started only the first time,
        // and the recorder is attached only once, or each event would be counted twice.
        if (!app) {
            start();
        }
        navigator().push(NavigatorClassView::screenClass(), lessons);
        if (watch && watching.empty()) {
            for (const char* type :
                 {"startLoad", "loadFinish", "netDisconnect", "downLoadClean", "closePopUp"}) {
                // These listeners make hasEventListener true for their types. Tests that ask
                // whether the application has let go call unwatch() first or open the list with
                // watch false.
                watching.push_back(
                    dl().listen(type, [this, type](tk::Event&) { events.emplace_back(type); }));
            }
        }
        return view();
    }
    // Stops recording, so that only the application's own listeners are left on the downloader.
    void unwatch() { watching.clear(); }
    // Null when another screen is on top, which is how tests notice that the list has been left.
    NavigatorClassView* view() { return dynamic_cast<NavigatorClassView*>(navigator().top()); }
    NavigatorClassRender* row(int index) {
        return dynamic_cast<NavigatorClassRender*>(view()->classList()->rendererAt(index));
    }
    int count(const std::string& type) const {
        return static_cast<int>(std::count(events.begin(), events.end(), type));
    }
    double stored(const std::string& key) { return Config::per->get(key).number(); }
    // Advances in small steps until `done`, for at most a virtual minute.
    void advanceUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 12000 && !done(); ++i) {
            scheduler.advance(5);
        }
        // An ASSERT in a helper ends only the helper. The failure is recorded, but the calling
        // test runs on.
        ASSERT_TRUE(done());
    }
    // A full bar takes six tenths of the pop-up's width: 600 wide at rate 0.5 gives 180.
    double expectedBar(double rate) { return 0.6 * view()->popUpProgress()->width() * rate; }
};

// ---------------------------------------------------------------------------------------------
// What the screen shows.

TEST_F(LessonList, ShowsEveryLessonAsATileWithItsColourAndKeepsTheCoverAndPanelsHidden) {
    // The stored lesson comes first, so the colours expected below are green, blue, blue.
    storeWhole("236");
    auto* v = openList(lessonList({{"01", "236"}, {"02", "237"}, {"03", "238"}}));
    for (const char* name : {"classList", "topMask", "popUpProgress", "netGroup", "storageGroup",
                             "keyBtn", "messageGroup", "slideBar", "backBtn", "menuBtn"}) {
        EXPECT_NE(v->findByName(name), nullptr) << name;
    }
    EXPECT_EQ(v->findByName("slideBar"), v->slideBar());
    for (tk::Node* hidden :
         {static_cast<tk::Node*>(v->topMask()), static_cast<tk::Node*>(v->popUpProgress()),
          v->netGroup(), v->storageGroup(), static_cast<tk::Node*>(v->messageGroup())}) {
        EXPECT_FALSE(hidden->visible()) << hidden->name();
    }
    ASSERT_EQ(v->classList()->itemCount(), 3u);
    EXPECT_EQ(row(1)->picture()->source(), "Picture/L02.png");
    EXPECT_EQ(row(1)->number()->text(), "02");
    EXPECT_EQ(row(1)->title()->text(), "第02课");
    std::vector<std::uint32_t> colours = {kGreen, kBlue, kBlue};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(row(i)->backColor.get(), colours[i]) << i;
        EXPECT_EQ(row(i)->card()->fillColor(), colours[i]) << i;
    }
    // Two tiles a row on a phone.
    EXPECT_GT(row(1)->x(), row(0)->x());
    EXPECT_DOUBLE_EQ(row(1)->y(), row(0)->y());
    EXPECT_GT(row(2)->y(), row(0)->y());
}

// Rows are recycled while scrolling, so a colour set once per row and not per lesson would show up
// on the wrong tile. Every third lesson is stored, which mixes both colours in any view.
TEST_F(LessonList, RowColoursFollowTheLessonShownWhenRowsAreReusedWhileScrolling) {
    std::vector<Lesson> lessons;
    std::set<int> storedIndices;
    for (int i = 0; i < 40; ++i) {
        // Pads to two digits: i = 8 gives "09" and i = 9 gives "10".
        std::string number = (i < 9 ? "0" : "") + std::to_string(i + 1);
        lessons.push_back({number, std::to_string(300 + i)});
        if (i % 3 == 0) {
            storeWhole(std::to_string(300 + i));
            storedIndices.insert(i);
        }
    }
    auto* list = openList(lessonList(lessons))->classList();
    ASSERT_LT(list->rendererCount(), 40u) << "only the rows in view have renderers";

    // Keyed by renderer and not by item: a renderer with both colours in its set has shown a
    // stored and a new lesson. Without one such row the colour checks would say nothing about
    // reuse.
    std::map<tk::ItemRenderer*, std::set<std::uint32_t>> coloursPerRenderer;
    for (double at = 0; at <= list->maxScrollPosition() + 1; at += 97) {
        list->setScrollPosition(at);
        for (tk::ItemRenderer* r : list->activeRenderers()) {
            auto* row = static_cast<NavigatorClassRender*>(r);
            std::uint32_t expected = storedIndices.count(r->itemIndex()) ? kGreen : kBlue;
            ASSERT_EQ(row->backColor.get(), expected) << "item " << r->itemIndex() << " at " << at;
            EXPECT_EQ(row->card()->fillColor(), expected);
            EXPECT_EQ(row->number()->text(), lessons[r->itemIndex()].number);
            coloursPerRenderer[r].insert(expected);
        }
    }
    bool reusedAcrossColours = false;
    for (const auto& [r, seen] : coloursPerRenderer) {
        reusedAcrossColours = reusedAcrossColours || seen.size() == 2;
    }
    EXPECT_TRUE(reusedAcrossColours) << "some row showed a stored and a new lesson in turn";
}

TEST_F(LessonList, KeyButtonTogglesThePanelAndTheMenuButtonOpensTheSideMenuOnPress) {
    auto* v = openList(lessonList({{"01", "236"}}));
    tap(v->keyBtn());
    EXPECT_TRUE(v->messageGroup()->visible());
    tap(v->keyBtn());
    EXPECT_FALSE(v->messageGroup()->visible());

    auto [x, y] = centre(v->menuBtn());
    stage.pointerDown(x, y);
    EXPECT_TRUE(v->slideBar()->backVisiable.get()) << "opens on the press, not the release";
    stage.pointerUp(x, y);
    // Gives the sliding movement time to finish before the end position is compared.
    scheduler.advance(1000);
    EXPECT_DOUBLE_EQ(v->slideBar()->slideBar->x(), v->slideBar()->openX());
}

// ---------------------------------------------------------------------------------------------
// Opening a lesson.

TEST_F(LessonList, StoredLessonOpensAtOnceWithoutTheCoverOrTheNetwork) {
    storeWhole("240");
    // Held weakly, because opening the lesson covers this screen and it is destroyed soon after.
    // The test can then show that it survives its own tap callback and is gone once the pending
    // tasks have run.
    tk::WeakRef<NavigatorClassView> list(openList(lessonList({{"05", "240"}})));
    int announced = 0;
    list->classList()->addEventListener("navitorNext", [&](tk::Event& e) {
        EXPECT_TRUE(e.bubbles());
        ++announced;
    });
    tap(row(0));

    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].screen, "ordinary");
    EXPECT_EQ(opened[0].classItem, "240");
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(Config::localClassStr, "05");
    EXPECT_EQ(count("startLoad"), 0);
    EXPECT_TRUE(device.http.requests().empty());
    ASSERT_TRUE(list) << "a covered screen goes after the callback that covered it";
    EXPECT_FALSE(list->topMask()->visible());
    EXPECT_FALSE(list->popUpProgress()->visible());
    // The screen's listener ran first and released the downloader, which still holds the lesson;
    // the row got the same "loadFinish" although the release had made it stop listening.
    EXPECT_TRUE(opened[0].isFristDown);
    EXPECT_EQ(opened[0].studyName, "240");
    scheduler.runPending();
    EXPECT_FALSE(list);
    EXPECT_EQ(navigator().topClassName(), "ordinary");
}

// The limit is tested from both sides, 36 and 37, and the number on the tile decides, not the id,
// which runs from 500 here.
TEST_F(LessonList, NumbersAbove36OpenTheAdvancedLessonScreen) {
    struct Case {
        std::string number;
        std::string screen;
    };
    const std::vector<Case> cases = {
        {"01", "ordinary"}, {"36", "ordinary"}, {"37", "advanced"}, {"40", "advanced"}};
    std::vector<Lesson> lessons;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        lessons.push_back({cases[i].number, std::to_string(500 + i)});
        storeWhole(lessons.back().id);
    }
    tk::Value list = lessonList(lessons);
    openList(list);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].number);
        // Back on the list, rebuilt from the same data with its listeners afresh.
        ASSERT_NE(view(), nullptr);
        tap(row(static_cast<int>(i)));
        ASSERT_EQ(opened.size(), i + 1);
        EXPECT_EQ(opened.back().screen, cases[i].screen);
        EXPECT_EQ(opened.back().classItem, lessons[i].id);
        // Lets the covered list really go before the pop, so that the pop has to build it again
        // and the next tap meets new rows and new listeners.
        scheduler.runPending();
        navigator().pop();
    }
}

TEST_F(LessonList, ChoiceOfLessonScreenByNumber) {
    // A leading zero is still decimal. An empty text or one that does not begin with a digit gives
    // 0, which counts as an ordinary lesson.
    EXPECT_EQ(LessonScreens::numberOf("07"), 7);
    EXPECT_EQ(LessonScreens::numberOf("37"), 37);
    EXPECT_EQ(LessonScreens::numberOf(""), 0);
    EXPECT_EQ(LessonScreens::numberOf("x1"), 0);
    EXPECT_EQ(LessonScreens::forNumber(36)->name, "ordinary");
    EXPECT_EQ(LessonScreens::forNumber(37)->name, "advanced");
    LessonScreens::clear();
    // With no screens registered there is no choice to make, and the caller gets an empty result
    // instead of a screen.
    EXPECT_FALSE(LessonScreens::forNumber(1).has_value());
    EXPECT_FALSE(LessonScreens::forNumber(37).has_value());
}

TEST_F(LessonList, DownloadCoversTheScreenFollowsTheProgressAndOpensTheLesson) {
    serve("237", {2, 1});
    auto* v = openList(lessonList({{"02", "237"}, {"03", "238"}}));
    tap(row(0));
    EXPECT_EQ(Config::localClassStr, "02");
    EXPECT_TRUE(v->topMask()->visible());
    EXPECT_TRUE(v->popUpProgress()->visible());
    EXPECT_EQ(v->popUpProgress()->caption()->text(), "课程下载中…");
    EXPECT_DOUBLE_EQ(v->popUpProgress()->bar()->width(), 0);
    EXPECT_EQ(row(0)->backColor.get(), kGreen) << "from the moment it is tapped";

    // The cover takes every tap: the other row cannot start a second download.
    tap(row(1));
    EXPECT_EQ(Config::localClassStr, "02");
    EXPECT_EQ(row(1)->backColor.get(), kBlue);
    EXPECT_EQ(count("startLoad"), 1);

    double last = 0;
    int moves = 0;
    while (opened.empty() && scheduler.now() < 60000) {
        scheduler.advance(5);
        // Once the lesson is open the list screen is on its way out, so v must not be touched
        // again; the loop leaves before reading the bar.
        if (!opened.empty()) {
            break;
        }
        double width = v->popUpProgress()->bar()->width();
        // The bar must match the downloader's rate after every step, may not go back and may not
        // pass the full length.
        EXPECT_NEAR(width, expectedBar(dl().downLoadRate), 1e-9);
        EXPECT_GE(width, last);
        EXPECT_LE(width, expectedBar(1) + 1e-9);
        moves += width > last ? 1 : 0;
        last = width;
    }
    // Five files with four reports each allow far more than ten moves, while a bar that moved only
    // at the end of a file could make five at most.
    EXPECT_GE(moves, 10) << "the bar moves with every file";
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].screen, "ordinary");
    EXPECT_EQ(opened[0].classItem, "237");
    EXPECT_TRUE(opened[0].isFristDown);
    EXPECT_EQ(device.storage.writeLog().size(), 5u);
    EXPECT_EQ(Config::per->get("237loadFinish").text(), "finish");
}

// The cases share one list and one downloader and run in order, each starting from what the last
// one left in the store and on the disk. Moving or removing a case changes the request counts
// checked at the end.
TEST_F(LessonList, FailureShowsTheNoticeAndTurnsOnlyTheTappedRowBack) {
    storeWhole("236");
    auto* v = openList(lessonList({{"01", "236"}, {"02", "237"}, {"03", "238"}}));
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool diskFull = false;  // the storage notice instead of the network one
    };
    const std::vector<Case> cases = {
        {"no network", [&] { device.http.setOnline(false); }},
        {"a description that is not \"success\"",
         [&] {
             device.http.setOnline(true);
             device.http.answer(descriptionUrl("237"),
                                FakeHttp::Answer::ok(R"({"status":"fail"})").after(10));
         }},
        {"a file that breaks off",
         [&] {
             serve("237", {3});
             device.http.answerOnce(soundUrl("02", 0, 1), FakeHttp::Answer::failed("reset"));
         }},
        {"no room on the disk for a file",
         [&] {
             device.storage.setWriteFailure(
                 [](const std::string& p) { return p == "MirelQuenlyeEnglish/237/mp301"; },
                 device::PrivateStorage::WriteResult::Status::NoSpace);
         },
         true},
        {"a network failure after the disk was full",
         [&] {
             // The disk works again, so the failure that follows can only be the network's. The
             // network notice must then come up, which shows that the earlier lack of room is not
             // remembered.
             device.storage.setWriteFailure(nullptr);
             device.http.answerOnce(soundUrl("02", 0, 2), FakeHttp::Answer::failed("reset"));
         }},
    };
    int failures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        tap(row(1));
        EXPECT_EQ(row(1)->backColor.get(), kGreen);
        // Events pile up over the cases, so the wait is for one failure more than before.
        advanceUntil([&] { return count("netDisconnect") == failures + 1; });
        ++failures;

        tk::Node* shown = c.diskFull ? v->storageGroup() : v->netGroup();
        tk::Node* other = c.diskFull ? v->netGroup() : v->storageGroup();
        EXPECT_FALSE(v->popUpProgress()->visible());
        EXPECT_TRUE(shown->visible());
        EXPECT_FALSE(other->visible());
        EXPECT_TRUE(v->topMask()->visible()) << "the notice stays over the cover";
        // Row 0 is stored and keeps its green. Row 1 turned green when tapped and must be blue
        // again, or it would pass for a stored lesson.
        std::vector<std::uint32_t> colours = {kGreen, kBlue, kBlue};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(row(i)->backColor.get(), colours[i]) << i;
        }
        // The notice and the cover go with a press on the notice.
        tap(shown);
        EXPECT_FALSE(shown->visible());
        EXPECT_FALSE(v->topMask()->visible());
    }
    auto* title = dynamic_cast<tk::Label*>(v->storageGroup()->findByName("storageTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "存储空间不足");
    // The row has let go of the downloader altogether.
    unwatch();
    EXPECT_FALSE(dl().hasEventListener("closePopUp"));
    EXPECT_FALSE(dl().hasEventListener("downLoadClean"));

    // The list stays usable, and the lesson goes on from the file that broke off.
    tap(row(1));
    advanceUntil([&] { return !opened.empty(); });
    EXPECT_EQ(opened[0].classItem, "237");
    // Over all the tries the first sound was requested once: a file that is stored stays stored
    // through every later failure.
    EXPECT_EQ(device.http.countOf(soundUrl("02", 0, 0)), 1);
    EXPECT_EQ(device.http.countOf(soundUrl("02", 0, 1)), 2);
    EXPECT_EQ(device.http.countOf(soundUrl("02", 0, 2)), 3) << "twice failed, then written";
}

// Three and two lines with two pictures make seven files, so three stored files are three sevenths
// of the bar.
TEST_F(LessonList, ClosingThePopUpStopsTheDownloadAndItGoesOnFromTheStoredProgress) {
    serve("237", {3, 2});
    auto* v = openList(lessonList({{"02", "237"}}));
    tap(row(0));
    advanceUntil([&] { return stored("237haveDownLoadNum") == 3; });
    // Half of the fourth file is in when the pop-up is closed.
    scheduler.advance(20);
    // The half of the fourth file must already show on the bar, which proves that a download
    // really is in flight when the pop-up is closed.
    ASSERT_GT(v->popUpProgress()->bar()->width(), expectedBar(3.0 / 7) + 1);
    events.clear();
    tap(v->popUpProgress()->closeBtn());

    EXPECT_FALSE(v->topMask()->visible());
    EXPECT_FALSE(v->popUpProgress()->visible());
    EXPECT_EQ(row(0)->backColor.get(), kBlue);
    // The order counts: the downloader is cleaned before "closePopUp" goes out, so whoever hears
    // the second finds it already stopped.
    EXPECT_EQ(events, (std::vector<std::string>{"downLoadClean", "closePopUp"}));
    EXPECT_TRUE(device.http.pending().empty()) << "the file in flight was abandoned";
    std::size_t requests = device.http.requests().size();
    scheduler.advance(5000);
    EXPECT_EQ(device.http.requests().size(), requests);
    // Still 3: the half-loaded file is not counted and will be fetched from its beginning.
    EXPECT_EQ(stored("237haveDownLoadNum"), 3);
    unwatch();
    EXPECT_FALSE(dl().hasEventListener("closePopUp"));
    EXPECT_FALSE(dl().hasEventListener("downLoadClean"));
    EXPECT_TRUE(dl().hasEventListener("startLoad")) << "the screen itself still listens";

    // Tapped again: the bar starts at three sevenths before any file reports.
    tap(row(0));
    EXPECT_TRUE(v->popUpProgress()->visible());
    EXPECT_NEAR(v->popUpProgress()->bar()->width(), expectedBar(3.0 / 7), 1e-9);
    // Three sevenths is 42.86 per cent; the text cuts the fraction off and does not round up to
    // 43.
    EXPECT_EQ(v->popUpProgress()->percent()->text(), "42%");
    advanceUntil([&] { return !opened.empty(); });
    EXPECT_EQ(device.http.countOf(soundUrl("02", 0, 0)), 1) << "files stored are not fetched again";
    EXPECT_EQ(opened[0].classItem, "237");
}

TEST_F(LessonList, BackKeyDuringADownloadStopsItPopsTheScreenAndKeepsTheStoredProgress) {
    serve("237", {3, 2});
    // Opened without the recorder, so each listener found below would belong to the application.
    openList(lessonList({{"02", "237"}}), false);
    tap(row(0));
    advanceUntil([&] { return stored("237haveDownLoadNum") == 3; });
    stage.backKey();

    EXPECT_EQ(navigator().topClassName(), CorvanEnglishView::kClassName);
    // True means that the downloader is free to take a lesson. Leaving it false would block every
    // later tap.
    EXPECT_TRUE(dl().isFristDown);
    EXPECT_TRUE(device.http.pending().empty()) << "the file in flight was abandoned";
    std::size_t requests = device.http.requests().size();
    scheduler.advance(5000);
    EXPECT_EQ(device.http.requests().size(), requests);
    EXPECT_EQ(stored("237haveDownLoadNum"), 3);
    // The finish mark must be missing, or the next tap would open a lesson that is only partly
    // there.
    EXPECT_TRUE(Config::per->get("237loadFinish").isNull());

    // Gone with the screen: neither the screen nor its row listens any more, so what the
    // downloader still sends reaches nobody.
    for (const char* type : {"startLoad", "loadProgress", "loadFinish", "netDisconnect",
                             "downLoadClean", "closePopUp"}) {
        EXPECT_FALSE(dl().hasEventListener(type)) << type;
    }
    // Sent by hand after the pop: an event that still reached the old screen or row would open a
    // lesson or touch views that are gone.
    dl().dispatchEvent("netDisconnect");
    dl().dispatchEvent("closePopUp");
    dl().dispatchEvent("loadFinish");
    EXPECT_EQ(navigator().topClassName(), CorvanEnglishView::kClassName);
    EXPECT_TRUE(opened.empty());
}

TEST_F(LessonList, BackButtonReleasesAndPopsTheScreen) {
    openList(lessonList({{"02", "237"}}), false);
    int cleaned = 0;
    tk::Subscription watch = dl().listen("downLoadClean", [&](tk::Event&) { ++cleaned; });
    tap(view()->backBtn());
    EXPECT_EQ(navigator().topClassName(), CorvanEnglishView::kClassName);
    EXPECT_EQ(cleaned, 1);
    watch.reset();
    // The screen is destroyed in a pending task, so its listeners are looked for only after that
    // task has run.
    scheduler.runPending();
    for (const char* type : {"startLoad", "loadProgress", "loadFinish", "netDisconnect"}) {
        EXPECT_FALSE(dl().hasEventListener(type)) << type;
    }
}

TEST_F(LessonList, TapWhileTheDownloaderStillHoldsALessonStartsNothingAndStaysBlue) {
    auto* v = openList(lessonList({{"02", "237"}}));
    // Makes the downloader look busy. The tap must then neither turn the row green nor leave
    // listeners behind, or a later event would reach a row that started nothing.
    dl().isFristDown = false;
    tap(row(0));
    EXPECT_EQ(row(0)->backColor.get(), kBlue);
    EXPECT_FALSE(v->topMask()->visible());
    EXPECT_EQ(count("startLoad"), 0);
    unwatch();
    EXPECT_FALSE(dl().hasEventListener("closePopUp"));
    EXPECT_TRUE(device.http.requests().empty());
}

TEST_F(LessonList, HomeTilesOtherThanTheFirstOpenTheirCategorysLessons) {
    auto grammar = tk::Value::object({{"source", "Picture/List0.png"},
                                      {"text", "语法视频"},
                                      {"ac", lessonList({{"01", "201"}})}});
    auto daily = tk::Value::object({{"source", "Picture/List1.png"},
                                    {"text", "日常生活"},
                                    {"ac", lessonList({{"01", "201"}, {"02", "202"}})}});
    // The tiles are stored before start(), which reads them. The first has a lesson list too, so
    // going to the grammar screen depends on its place and not on its data.
    Config::per->set("navigatorAcNew", tk::Value::observableList({grammar, daily}));
    Config::per->save();
    start();
    auto* home = dynamic_cast<CorvanEnglishView*>(navigator().top());
    ASSERT_NE(home, nullptr);
    tap(home->homePageList()->rendererAt(1));
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(view()->classList()->dataProvider(), daily.get("ac").asList());
    EXPECT_EQ(view()->classList()->itemCount(), 2u);

    navigator().pop();
    scheduler.runPending();
    // Looked up again, because the home screen was covered by the list and the earlier pointer may
    // no longer be good.
    home = dynamic_cast<CorvanEnglishView*>(navigator().top());
    tap(home->homePageList()->rendererAt(0));
    EXPECT_EQ(navigator().topClassName(), GrammarView::kClassName)
        << "the first tile is the grammar catalogue's";
}

// ---------------------------------------------------------------------------------------------
// The pop-up on its own.

class PopUp : public StageFixture {
protected:
    PopUpGroup* popUp = nullptr;
    void SetUp() override {
        popUp = stage.add<PopUpGroup>();
        popUp->move(75, 500);
        popUp->setSize(600, 300);
    }
};

// With a width of 600 the full bar is 360, so rate 0.5 gives 180. Rates above 1 are held at 1, and
// negative ones and not-a-number at 0, so a bad rate can never draw the bar past its track or give
// it a width that is not a number.
TEST_F(PopUp, BarIsSixTenthsOfTheWidthTimesTheRateHeldToTheEnds) {
    struct Case {
        double rate;
        double shown;
        std::string percent;
    };
    const std::vector<Case> cases = {
        {0, 0, "0%"},     {3.0 / 7, 3.0 / 7, "42%"}, {0.5, 0.5, "50%"},      {1, 1, "100%"},
        {1.4, 1, "100%"}, {-0.2, 0, "0%"},           {std::nan(""), 0, "0%"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        popUp->setProgressLength(c.rate);
        EXPECT_DOUBLE_EQ(popUp->progressRate(), c.shown);
        EXPECT_DOUBLE_EQ(popUp->bar()->width(), 0.6 * 600 * c.shown);
        EXPECT_LE(popUp->bar()->x() + popUp->bar()->width(),
                  popUp->barTrack()->x() + popUp->barTrack()->width() + 1e-9);
        EXPECT_EQ(popUp->percent()->text(), c.percent);
    }
    // A new size keeps the rate.
    popUp->setProgressLength(0.5);
    // Only the size changes: the pop-up has to work the bar out again from the rate it kept, here
    // 0.6 times 400 times 0.5, which is 120.
    popUp->setSize(400, 200);
    EXPECT_DOUBLE_EQ(popUp->bar()->width(), 0.6 * 400 * 0.5);
}

TEST_F(PopUp, OnlyTheCloseButtonSendsClosePopUp) {
    int closes = 0;
    popUp->addEventListener("closePopUp", [&](tk::Event& e) {
        // The event stays on the pop-up, so a listener has to be added to the pop-up itself and
        // not to a parent.
        EXPECT_FALSE(e.bubbles());
        ++closes;
    });
    tap(popUp->caption());
    tap(popUp->bar());
    EXPECT_EQ(closes, 0);
    tap(popUp->closeBtn());
    EXPECT_EQ(closes, 1);
}
