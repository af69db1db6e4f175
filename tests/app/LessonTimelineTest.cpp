#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/LessonTimeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/StoredLesson.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/EndControlButtonGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ProgressGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/customMovePicture.h"
#include "app/views/ThreeStep/IphoneView/PopUpGroup.h"
#include "app/views/ThreeStep/StepAs/HttpNet.h"
#include "support/AppFixture.h"
#include "toolkit/Picture.h"

// A bare screen that owns a timeline and writes down, in order, each hook it is given.
class TimelineHost : public AppFixture {
protected:
    std::vector<std::string> log;
    tk::Node* host = nullptr;
    customMovePicture* carousel = nullptr;
    std::unique_ptr<LessonTimeline> timeline;

    void SetUp() override {
        host = stage.add<tk::Node>("host");
        host->setSize(750, 1334);
        carousel = host->add<customMovePicture>("movePictureGroup");
        carousel->setSize(720, 540);
        carousel->moveWidth = 720;
        LessonTimeline::Nodes nodes;
        nodes.movePictureGroup = carousel;
        nodes.progressGroup = host->add<ProgressGroup>("progressGroup");
        nodes.playOverGroup = host->add<tk::Node>("playOverGroup");
        nodes.endControlBtn = nodes.playOverGroup->add<EndControlButtonGroup>("endControlBtn");
        nodes.endClose = nodes.playOverGroup->add<tk::Picture>("closeBtn", "Asset/close.png");
        nodes.popUpProgress = host->add<PopUpGroup>();
        nodes.netGroup = host->add<tk::Node>("netGroup");
        timeline = std::make_unique<LessonTimeline>(LessonTimeline::Settings{}, hooks());
        timeline->attach(nodes);
    }
    void TearDown() override {
        timeline.reset();
        stage.deferDelete(stage.removeChild(host));
        scheduler.runPending();
        DownLoad::destroyInstance();
        HttpNet::destroyInstance();
    }

    void note(const std::string& what) { log.push_back(what); }
    LessonTimeline::Hooks hooks() {
        LessonTimeline::Hooks h;
        h.pausedChanged = [this](bool paused) { note(paused ? "paused" : "unpaused"); };
        h.started = [this] { note("started"); };
        h.stopped = [this] { note("stopped"); };
        h.aboutToPlay = [this] { note("aboutToPlay"); };
        h.lineLoading = [this](const tk::Value& line) {
            note("lineLoading " + line.get("eSub").text());
        };
        h.slideWithoutLines = [this] { note("slideWithoutLines"); };
        h.linePlaying = [this] { note("linePlaying"); };
        h.lineEnded = [this] { note("lineEnded"); };
        h.lineDropped = [this] { note("lineDropped"); };
        h.lineChosen = [this](unsigned n) { note("lineChosen " + std::to_string(n)); };
        h.slideAsked = [this] { note("slideAsked"); };
        h.slideSettled = [this] {
            note("slideSettled " + std::to_string(timeline->progressNum()));
        };
        h.lessonEnded = [this] { note("lessonEnded"); };
        h.lessonRequested = [this] { note("lessonRequested"); };
        h.covered = [this](bool covered) { note(covered ? "covered" : "uncovered"); };
        h.releasing = [this] { note("releasing"); };
        return h;
    }
    void begin(const StoredLesson& lesson) {
        lesson.store(device);
        lesson.open();
        timeline->start(DownLoad::getInstance().imageUrlArray, DownLoad::getInstance().mp3UrlArray);
    }
    void settle() {
        scheduler.advance(customMovePicture::kMoveDuration + 2 * scheduler.frameInterval());
    }
};

// Untouched, over a slide without lines: every step of a line's sound and every change of slide
// reaches the screen in the order it happens.
TEST_F(TimelineHost, AnUntouchedLessonTellsTheScreenEachStepInOrder) {
    StoredLesson l;
    l.lines = {2, 0, 1};
    l.lineMs = 1500;
    begin(l);
    scheduler.advance(1000 + 1500 + 500);
    // A line that has ended is let go of while the next one waits.
    EXPECT_TRUE(timeline->lineWaitPending());
    EXPECT_EQ(timeline->sound(), nullptr);
    scheduler.advance(500 + 1500 + 1000);
    settle();
    settle();
    scheduler.advance(1500 + 3000);

    const std::vector<std::string> expected{
        "lineDropped", "stopped", "unpaused", "started",
        // 1000 ms later, the first line
        "aboutToPlay", "lineDropped", "lineLoading Line 0-0", "linePlaying", "lineEnded",
        "lineChosen 1", "aboutToPlay", "lineDropped", "lineLoading Line 0-1", "linePlaying",
        "lineEnded",
        // past the slide's last line
        "slideAsked", "slideSettled 1", "aboutToPlay", "lineDropped", "slideWithoutLines",
        "slideAsked", "slideSettled 2", "aboutToPlay", "lineDropped", "lineLoading Line 2-0",
        "linePlaying", "lineEnded",
        // 3000 ms after the last line
        "paused", "lessonEnded"};
    EXPECT_EQ(log, expected);
}

// Looping over the stored lessons: the screen is covered and told before the downloader is asked,
// and the lesson left is released before the new one starts from its first line.
TEST_F(TimelineHost, AnotherLessonIsAskedForBehindTheCoverAndStartsFromItsFirstLine) {
    Config::isLoopAll = true;
    StoredLesson l;
    l.lines = {2};
    l.lineMs = 1500;
    begin(l);
    scheduler.advance(1000 + 1500 + 1000 + 1500);
    log.clear();
    scheduler.advance(3000);
    Config::isLoopAll = false;

    const std::vector<std::string> expected{"covered", "lessonRequested",
                                            // the stored lesson comes back at once
                                            "lineDropped", "stopped", "releasing", "unpaused",
                                            "uncovered", "lineDropped", "stopped", "unpaused",
                                            "started"};
    EXPECT_EQ(log, expected);
    log.clear();
    scheduler.advance(1000);
    EXPECT_EQ(timeline->playDialogueNum(), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"aboutToPlay", "lineDropped", "lineLoading Line 0-0",
                                             "linePlaying"}));
}
