#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/LessonScreens.h"
#include "app/StoredLesson.h"
#include "app/practice/ChoiceChips.h"
#include "app/practice/CountdownRing.h"
#include "app/practice/PracticeRows.h"
#include "app/practice/PracticeSettings.h"
#include "app/practice/SpeedBadge.h"
#include "app/views/ControlAdvertise/CustomAdvertise.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/FifthJpView/RecordProgressGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ContolButtonView.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/SubGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/customMovePicture.h"
#include "app/views/ThreeStep/IphoneView/FifthJpView.h"
#include "app/views/ThreeStep/IphoneView/LearnClassView.h"
#include "app/views/ThreeStep/IphoneView/RecordView.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/CustomSlideButton.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/SlideBar.h"
#include "app/views/ThreeStep/StepAs/CustomMic.h"
#include "app/views/ThreeStep/StepAs/HttpNet.h"
#include "support/AppFixture.h"
#include "toolkit/Label.h"
#include "toolkit/ListView.h"
#include "toolkit/Picture.h"
#include "toolkit/Store.h"

using practice::PracticeSettings;

namespace {

using Kind = FakeSound::Entry::Kind;

struct Play {
    double at;
    std::string file;
    bool operator==(const Play&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Play& p) {
    return out << "{" << p.at << " ms, " << p.file << "}";
}

struct Choices {
    double speed = 1.0;
    bool shadowing = false;
    double factor = PracticeSettings::kDefaultShadowFactor;
    bool echo = false;
    unsigned repeat = 1;
};

void choose(const Choices& c) {
    PracticeSettings::setSpeed(c.speed);
    PracticeSettings::setShadowing(c.shadowing);
    PracticeSettings::setShadowFactor(c.factor);
    PracticeSettings::setEcho(c.echo);
    PracticeSettings::setRepeatCount(c.repeat);
}

}  // namespace

// The listening step on a phone, as the lesson screen holds it, under the learner's practice
// choices.
class PracticeListening : public AppFixture {
protected:
    StoredLesson lesson;
    LearnClassView* step = nullptr;

    void SetUp() override { Config::likeAc = tk::Value::observableList().asList(); }
    void TearDown() override {
        if (step != nullptr) {
            step->cleanAll();
            stage.deferDelete(stage.removeChild(step));
            step = nullptr;
        }
        scheduler.runPending();
        if (CustomMic::hasInstance()) {
            CustomMic::getInstance()->cleanAll();
        }
        CustomAdvertise::destroyInstance();
        DownLoad::destroyInstance();
        HttpNet::destroyInstance();
    }
    DownLoad& dl() { return DownLoad::getInstance(); }

    void begin(std::vector<int> lines, std::vector<std::vector<double>> lengths) {
        lesson.lines = std::move(lines);
        lesson.lengths = std::move(lengths);
        lesson.store(device);
        lesson.open();
        step = stage.add<LearnClassView>();
        step->move(0, 224);
        step->setSize(750, 1110);
        step->start(dl().imageUrlArray, dl().mp3UrlArray);
    }
    std::vector<Play> plays() const {
        std::vector<Play> out;
        for (const auto& e : device.sound.log()) {
            if (e.kind == Kind::Play) {
                out.push_back({e.atMs, e.path});
            }
        }
        return out;
    }
    std::vector<double> loadTempos() const {
        std::vector<double> out;
        for (const auto& e : device.sound.log()) {
            if (e.kind == Kind::Load) {
                out.push_back(e.tempo);
            }
        }
        return out;
    }
    std::string file(int slide, int line) const { return lesson.soundFile(slide, line); }
    void advanceTo(double ms) { scheduler.advance(ms - scheduler.now()); }
    void settle() {
        scheduler.advance(customMovePicture::kMoveDuration + 2 * scheduler.frameInterval());
    }
    practice::CountdownRing* ring() {
        return dynamic_cast<practice::CountdownRing*>(
            step->controlBtn->playBtn->findByName("shadowRing"));
    }
    void press(const std::string& id) { tap(step->controlBtn->button(id)); }
};

// Lines of 1500 and 1000 ms: the first plays a second after the start, then its own length as
// heard, then the wait (the step's second, or the shadowing wait), then the second line.
TEST_F(PracticeListening, TheSpeedStretchesEachLineAndTheShadowingWaitFollowsIt) {
    struct Case {
        Choices choices;
        double secondAt;
    };
    const std::vector<Case> cases = {
        {{}, 1000 + 1500 + 1000},
        {{.speed = 0.75}, 1000 + 2000 + 1000},
        {{.speed = 0.5}, 1000 + 3000 + 1000},
        {{.shadowing = true}, 1000 + 1500 + 1500 * 1.3},
        {{.speed = 0.5, .shadowing = true, .factor = 2.0}, 1000 + 3000 + 6000},
        {{.speed = 0.75, .shadowing = true, .factor = 1.0}, 1000 + 2000 + 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.choices.speed << ", shadowing "
                                        << c.choices.shadowing << " x" << c.choices.factor);
        TearDown();
        device.sound.clearLog();
        scheduler.advance(1);
        const double t0 = scheduler.now();
        choose(c.choices);
        begin({2}, {{1500, 1000}});
        advanceTo(t0 + c.secondAt - 1);
        EXPECT_EQ(plays().size(), 1u);
        advanceTo(t0 + c.secondAt);
        EXPECT_EQ(plays(),
                  (std::vector<Play>{{t0 + 1000, file(0, 0)}, {t0 + c.secondAt, file(0, 1)}}));
        EXPECT_EQ(loadTempos(), (std::vector<double>{c.choices.speed, c.choices.speed}));
    }
}

TEST_F(PracticeListening, EachLinePlaysItsRepeatCountWithAWaitOfItsOwnEachTime) {
    struct Case {
        Choices choices;
        std::vector<double> firstLinePlays;  // then the second line
    };
    const std::vector<Case> cases = {
        {{.repeat = 1}, {1000}},
        {{.repeat = 2}, {1000, 3000}},
        {{.repeat = 5}, {1000, 3000, 5000, 7000, 9000}},
        {{.shadowing = true, .factor = 1.5, .repeat = 3}, {1000, 3500, 6000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "repeat " << c.choices.repeat);
        TearDown();
        device.sound.clearLog();
        scheduler.advance(1);
        const double t0 = scheduler.now();
        choose(c.choices);
        begin({2}, {{1000, 1000}});
        const double gap = c.choices.shadowing ? 1000 * c.choices.factor : 1000;
        const double second = c.firstLinePlays.back() + 1000 + gap;
        advanceTo(t0 + second);
        std::vector<Play> expected;
        for (double at : c.firstLinePlays) {
            expected.push_back({t0 + at, file(0, 0)});
        }
        expected.push_back({t0 + second, file(0, 1)});
        EXPECT_EQ(plays(), expected);
    }
}

TEST_F(PracticeListening, TheCountdownRingEmptiesOverTheWaitOnThePlayControl) {
    choose({.shadowing = true, .factor = 2.0});
    begin({2}, {{1000, 1000}});
    ASSERT_NE(ring(), nullptr);
    EXPECT_FALSE(ring()->visible());
    advanceTo(2000);  // the line has just ended: a wait of 2000 ms
    EXPECT_TRUE(ring()->visibleOnStage());
    EXPECT_EQ(ring()->dotsLit(), practice::CountdownRing::kDots);
    EXPECT_EQ(ring()->width(), step->controlBtn->playBtn->width());
    advanceTo(3000);
    EXPECT_EQ(ring()->dotsLit(), practice::CountdownRing::kDots / 2);
    advanceTo(4000);
    EXPECT_FALSE(ring()->visible());
    EXPECT_EQ(plays().size(), 2u);
}

// Whatever the learner does during the wait ends it: no stale wait plays a line afterwards, the
// ring goes and the microphone stops.
TEST_F(PracticeListening, ALineChangeOrALeavingDuringTheWaitEndsIt) {
    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<int> nextPlays;  // slide * 10 + line of the plays after the act, up to 20 s
    };
    const std::vector<Case> cases = {
        {"pause", [&] { press("play"); }, {}},
        {"tap on the second line", [&] { tap(step->subGroup->list1->rendererAt(1)); }, {1}},
        {"swipe to the next slide",
         [&] {
             auto [x, y] = centre(step->movePictureGroup);
             drag(x, y, -300, 0, 4);
         },
         {10}},
        {"leaving the step", [&] { step->cleanAll(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        device.sound.clearLog();
        scheduler.advance(1);
        const double t0 = scheduler.now();
        choose({.shadowing = true, .factor = 2.0, .echo = true});
        begin({2, 1}, {{1000, 1000}, {1000}});
        advanceTo(t0 + 2500);  // halfway through the wait after the first line
        ASSERT_TRUE(step->lineWaitPending());
        ASSERT_TRUE(device.microphone.started());
        device.sound.clearLog();
        c.act();
        EXPECT_FALSE(ring()->visible());
        EXPECT_FALSE(device.microphone.started());
        // The repeat count and the shadowing still hold for what comes next: only its first
        // play is looked at.
        choose({});
        advanceTo(t0 + 2500 + 20000);
        std::vector<int> heard;
        for (const auto& p : plays()) {
            for (int s = 0; s < 2; ++s) {
                for (int l = 0; l < 2; ++l) {
                    if (s < static_cast<int>(lesson.lines.size()) &&
                        l < lesson.lines[static_cast<std::size_t>(s)] && p.file == file(s, l)) {
                        heard.push_back(s * 10 + l);
                    }
                }
            }
        }
        if (c.nextPlays.empty()) {
            EXPECT_TRUE(heard.empty());
        } else {
            ASSERT_FALSE(heard.empty());
            EXPECT_EQ(heard.front(), c.nextPlays.front());
        }
    }
}

TEST_F(PracticeListening, ShadowingAfterTheLastLineEndsTheLessonOnItsWait) {
    choose({.shadowing = true, .factor = 1.3});
    begin({1}, {{1000}});
    advanceTo(1000 + 1000 + 1299);
    EXPECT_FALSE(step->playOverGroup->visible());
    advanceTo(1000 + 1000 + 1300);
    EXPECT_TRUE(step->playOverGroup->visible());
}

// With echo on, the learner is recorded during the wait and heard at once, then the next line;
// nothing is stored. An echo that cannot be made is skipped.
TEST_F(PracticeListening, TheEchoPlaysTheWaitsRecordingBackThenTheNextLine) {
    struct Case {
        const char* name;
        bool microphone;
        bool failsMidway;
        bool heard;
    };
    const std::vector<Case> cases = {
        {"recorded", true, false, true},
        {"microphone fails halfway", true, true, false},
        {"no microphone", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        device.sound.clearLog();
        device.microphone.setSupported(c.microphone);
        scheduler.advance(1);
        const double t0 = scheduler.now();
        choose({.shadowing = true, .factor = 1.0, .echo = true});
        begin({2}, {{1000, 1000}});
        advanceTo(t0 + 2000);  // the first line ended: a wait of 1000 ms
        EXPECT_EQ(device.microphone.started(), c.microphone);
        device.microphone.pushConstant(22050, 0.5f);  // half a second
        if (c.failsMidway) {
            device.microphone.fail();
        }
        device.microphone.pushConstant(22050, 0.5f);
        advanceTo(t0 + 3000);
        EXPECT_FALSE(device.microphone.started());
        EXPECT_EQ(device.sampleOutput.running(), c.heard);
        if (c.heard) {
            // As recorded: 44 100 samples, each on both sides.
            std::vector<float> out = device.sampleOutput.pull(8192);
            ASSERT_EQ(out.size(), 2u * 8192);
            EXPECT_FLOAT_EQ(out[0], 0.5f);
            EXPECT_EQ(plays().size(), 1u);
            advanceTo(t0 + 3000 + 999);
            EXPECT_EQ(plays().size(), 1u);
        }
        // The echo lasts its ticks (a second), or is skipped.
        const double next = t0 + 3000 + (c.heard ? 1000 : 0);
        advanceTo(next);
        EXPECT_EQ(plays().back(), (Play{next, file(0, 1)}));
        for (const std::string& key : device.store->keys()) {
            EXPECT_EQ(key.find("recordObj"), std::string::npos) << key;
        }
    }
}

// A line that cannot be loaded stays silent as without the practice choices, with no wait; a line
// too short to stretch plays as it is, and its wait follows that.
TEST_F(PracticeListening, LinesTooShortOrUnloadableGoOnAsWithoutPractice) {
    choose({.speed = 0.5, .shadowing = true, .factor = 2.0});
    begin({3}, {{30, 1000, 1000}});
    device.sound.setUnloadable(file(0, 1));
    advanceTo(1000 + 30 + 59);
    EXPECT_EQ(plays().size(), 1u);
    advanceTo(1000 + 30 + 60);
    EXPECT_EQ(plays().size(), 1u);  // the second line failed to load
    EXPECT_FALSE(step->lineWaitPending());
    EXPECT_FALSE(ring()->visible());
    advanceTo(60000);
    EXPECT_EQ(plays().size(), 1u);
}

TEST_F(PracticeListening, TheBadgeShowsTheSpeedAndATapGoesBackToNormal) {
    begin({2}, {{1000, 1000}});
    practice::SpeedBadge* badge = step->speedBadge;
    EXPECT_FALSE(badge->visible());
    PracticeSettings::setSpeed(0.75);
    EXPECT_TRUE(badge->visibleOnStage());
    EXPECT_EQ(static_cast<tk::Label*>(badge->findByName("label"))->text(), "0.75x");
    tap(badge);
    EXPECT_DOUBLE_EQ(PracticeSettings::speed, 1.0);
    EXPECT_FALSE(badge->visible());
    EXPECT_EQ(device.store->get(PracticeSettings::kSpeedKey).number(), 1.0);
}

// The side menu's rows change the choices, store them, and show them again after a restart.
TEST_F(PracticeListening, TheSideMenuRowsChooseAndTheChoicesOutliveARestart) {
    auto menu = std::make_unique<SlideBar>(750, 1334);
    practice::PracticeRows* rows = menu->practiceRows;
    ASSERT_NE(rows, nullptr);
    EXPECT_FALSE(rows->factorChips->enabled());
    rows->speedChips->childByName("0.6")->dispatchEvent("click");
    rows->repeatChips->childByName("3")->dispatchEvent("click");
    rows->shadowSwitch->state = CustomSlideButton::STS_ON;
    EXPECT_TRUE(rows->factorChips->enabled());
    rows->factorChips->childByName("1.8")->dispatchEvent("click");
    rows->echoSwitch->state = CustomSlideButton::STS_ON;
    menu->cleanEvent();
    menu.reset();

    Config::per.reset();
    device.reopenStore();
    resetConfig();
    EXPECT_DOUBLE_EQ(PracticeSettings::speed, 0.6);
    EXPECT_EQ(PracticeSettings::repeatCount.get(), 3u);
    EXPECT_TRUE(PracticeSettings::shadowing);
    EXPECT_DOUBLE_EQ(PracticeSettings::shadowFactor, 1.8);
    EXPECT_TRUE(PracticeSettings::echo);
    SlideBar again(750, 1334);
    EXPECT_EQ(again.practiceRows->speedChips->selected(), 1u);
    EXPECT_EQ(again.practiceRows->factorChips->selected(), 3u);
    EXPECT_EQ(again.practiceRows->repeatChips->selected(), 2u);
    EXPECT_EQ(again.practiceRows->shadowSwitch->state.get(), CustomSlideButton::STS_ON);
    again.cleanEvent();
}

TEST_F(PracticeListening, TheEchoSwitchNeedsAMicrophoneAndShadowing) {
    struct Case {
        bool microphone, shadowing, enabled;
    };
    for (const Case c :
         {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.microphone << c.shadowing);
        device.microphone.setSupported(c.microphone);
        PracticeSettings::setShadowing(c.shadowing);
        // Built with its screen, the menu does not ask for the microphone (on the desktop that
        // loads the media module before the first frame); it asks as it opens.
        const int asked = device.microphone.asked();
        SlideBar menu(750, 1334);
        EXPECT_EQ(device.microphone.asked(), asked);
        menu.moveTo("left");
        EXPECT_EQ(menu.practiceRows->echoSwitch->enabled(), c.enabled);
        menu.cleanEvent();
    }
}

// The speed is for the speaker's lines of the recording step too; the word exercise's lines and
// the learner's own recording keep theirs.
TEST_F(PracticeListening, TheRecordingStepsSpeakerFollowsTheSpeed) {
    PracticeSettings::setSpeed(0.6);
    lesson.lines = {2};
    lesson.number = "07";
    lesson.store(device);
    lesson.open();
    auto* record = stage.add<RecordView>();
    record->setSize(750, 1110);
    record->start(dl().imageUrlArray, dl().mp3UrlArray);
    scheduler.runPending();
    EXPECT_EQ(loadTempos(), (std::vector<double>{0.6}));
    EXPECT_TRUE(record->speedBadge->visibleOnStage());
    record->cleanAll();
    stage.deferDelete(stage.removeChild(record));
}

// The advanced screen: the speed, and the shadowing wait in place of its two seconds, with the ring
// on its speaker button.
TEST_F(PracticeListening, TheAdvancedScreenStretchesItsLinesAndShadowsThem) {
    LessonScreens::clear();
    start();
    lesson.id = "237";
    lesson.number = "37";
    lesson.lines = {2};
    lesson.lengths = {{1000, 1000}};
    lesson.store(device);
    lesson.open();
    choose({.speed = 0.5, .shadowing = true, .factor = 1.5});
    navigator().push(FifthJpView::screenClass(), lesson.listItem());
    scheduler.runPending();
    const double t0 = scheduler.now();
    advanceTo(t0 + 1000 + 2000 + 1000);
    auto* screen = dynamic_cast<FifthJpView*>(navigator().top());
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->ReprogressGroup->musicPlay->findByName("shadowRing")->visible());
    advanceTo(t0 + 1000 + 2000 + 3000 - 1);
    EXPECT_EQ(plays().size(), 1u);
    advanceTo(t0 + 1000 + 2000 + 3000);
    EXPECT_EQ(plays().back(), (Play{t0 + 6000, file(0, 1)}));
    EXPECT_EQ(loadTempos(), (std::vector<double>{0.5, 0.5}));
    screen->goBackEvent(nullptr);
    stop();
    LessonScreens::clear();
}

// A stored choice that is not one of the choices (an older or damaged store) reads as the default.
TEST_F(PracticeListening, StoredChoicesOutsideTheChoicesReadAsTheDefaults) {
    struct Case {
        tk::Value stored;  // under the speed's key and the repeat count's
        double speed;
        unsigned repeat;
    };
    const std::vector<Case> cases = {
        {tk::Value(0.75), 0.75, 1},  {tk::Value(3.0), 1.0, 3},     {tk::Value(0.7), 1.0, 1},
        {tk::Value("fast"), 1.0, 1}, {tk::Value(nullptr), 1.0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored);
        device.store->set(PracticeSettings::kSpeedKey, c.stored);
        device.store->set(PracticeSettings::kRepeatKey, c.stored);
        resetConfig();
        EXPECT_DOUBLE_EQ(PracticeSettings::speed, c.speed);
        EXPECT_EQ(PracticeSettings::repeatCount.get(), c.repeat);
    }
}
