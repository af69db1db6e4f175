#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/practice/ShadowLoop.h"
#include "app/views/ThreeStep/StepAs/LineSound.h"
#include "toolkit/Subscription.h"
#include "toolkit/Value.h"

namespace device {
class Sound;
}
namespace tk {
class ListData;
class Node;
}  // namespace tk

class CustomEvent;
class DownLoad;
class PopUpGroup;
class ProgressGroup;
class customMovePicture;

// The order and timing in which a lesson screen plays a lesson: the first line a while after
// start, the lines of a slide one after another, a move of the picture carousel between slides,
// and the end of the lesson (the end panel, or under the side menu's loop switches the same or
// the next stored lesson). The listening step and the advanced lesson screen each own one; they
// differ in the waits, in what a swipe past the last slide does, and in what they show along the
// way, which each adds through its hooks.
class LessonTimeline {
public:
    struct Settings {
        double startDelay = 1000;
        // After a line, before the next one (or the next slide).
        double lineGap = 1000;
        // After the last line of the lesson, before its end.
        double lessonEndDelay = 3000;
        // Whether a swipe forward on the last slide ends the lesson, or does nothing.
        bool swipePastLastSlideEnds = true;
    };

    // What the screen adds along the way. Any hook may be left empty.
    struct Hooks {
        // stopBoolean changed; the screen mirrors it on its play button.
        std::function<void(bool paused)> pausedChanged;
        // start() has reset the lesson to its first line, before the start delay.
        std::function<void()> started;
        // At the end of every stop: the screen silences whatever else it plays.
        std::function<void()> stopped;
        // At every attempt to play the current line, also while paused.
        std::function<void()> aboutToPlay;
        // While it answers true, no line starts (the screen records the learner).
        std::function<bool()> linesHeld;
        // The current line's sound starts loading.
        std::function<void(const tk::Value& line)> lineLoading;
        // The slide shown has no line to play.
        std::function<void()> slideWithoutLines;
        // The line's sound started, ended, or was dropped before its end.
        std::function<void()> linePlaying;
        std::function<void()> lineEnded;
        std::function<void()> lineDropped;
        // A later line of the slide shown became current, just before it plays.
        std::function<void(unsigned line)> lineChosen;
        // Another slide is asked for, also when the carousel then ignores the request.
        std::function<void()> slideAsked;
        // The carousel settled on the slide progressNum, before its line plays.
        std::function<void()> slideSettled;
        // The lesson ended onto the end panel.
        std::function<void()> lessonEnded;
        // A button of the end panel was chosen ("replay", "next", "previous"), before it acts.
        std::function<void(const std::string& what)> endChosen;
        // The end panel's close picture was tapped; the panel is gone.
        std::function<void()> endPanelClosed;
        // Another lesson is asked for, before the downloader is.
        std::function<void()> lessonRequested;
        // The screen is covered (or no longer) while another lesson loads.
        std::function<void(bool covered)> covered;
        // A press on the network-error panel: true when the screen keeps its lesson (the panel
        // was its own); otherwise the screen closes.
        std::function<bool()> netErrorKeepsLesson;
        // Part of every release, after the stop.
        std::function<void()> releasing;
        // The screen releases itself and goes (a load of another lesson failed or was abandoned).
        std::function<void()> close;
    };

    // The screen's children the timeline drives; it listens to their events itself.
    struct Nodes {
        customMovePicture* movePictureGroup = nullptr;
        ProgressGroup* progressGroup = nullptr;
        tk::Node* playOverGroup = nullptr;
        // The end panel's buttons and its close picture.
        tk::Node* endControlBtn = nullptr;
        tk::Node* endClose = nullptr;
        PopUpGroup* popUpProgress = nullptr;
        tk::Node* netGroup = nullptr;
        // The play control, where the shadowing wait shows its countdown.
        tk::Node* playControl = nullptr;
    };

    LessonTimeline(Settings settings, Hooks hooks);
    LessonTimeline(const LessonTimeline&) = delete;
    LessonTimeline& operator=(const LessonTimeline&) = delete;

    // Once the screen's children exist.
    void attach(const Nodes& nodes);

    // The slide table (per slide {picture, video}) and the line table (per slide, per line
    // {mp3, eSub, cSub}): the first line plays startDelay later.
    void start(std::shared_ptr<tk::ListData> pvArray, std::shared_ptr<tk::ListData> msArray);
    // Cancels both waits and silences the line, also one still loading.
    void stop();
    // Stops, empties the carousel, hides the end panel and cancels a lesson load it asked for.
    void release();

    // Plays the current line from its beginning, unless paused.
    void playCurrent();
    // Plays the current line once, also while paused, and at its end calls `then` instead of
    // going on. A stop or another play drops `then`.
    void playCurrentOnce(std::function<void()> then);
    // Every change of the current line: 0 only sets it; a later line of the slide plays at once;
    // past the slide's last line the next slide is asked for, whose first line plays once the
    // carousel has settled.
    void goToLine(unsigned n);
    void setStopBoolean(bool paused);
    // Single-line repeat: after its end the line plays again.
    void setLoop(bool loop) { isLoop_ = loop; }

    std::size_t allLength() const { return allLength_; }
    unsigned progressNum() const { return progressNum_; }
    unsigned playDialogueNum() const { return playDialogueNum_; }
    bool stopBoolean() const { return stopBoolean_; }
    bool isLoop() const { return isLoop_; }
    const std::vector<std::string>& pictureArray() const { return pictureArray_; }
    const std::shared_ptr<tk::ListData>& pvArray() const { return pvArray_; }
    const std::shared_ptr<tk::ListData>& msArray() const { return msArray_; }
    tk::Value slideLines(unsigned slide) const;
    std::size_t lineCount(unsigned slide) const;
    tk::Value currentLine() const;
    // The line's sound while it loads or plays, or nullptr.
    device::Sound* sound() const { return lineSound_.get(); }
    bool lineWaitPending() const {
        return clearTime_.active() || shadow_.waiting() || shadow_.echoPlaying();
    }
    bool startWaitPending() const { return delayPlay_.active(); }
    // The learner's practice after each line (repeats, the shadowing wait and its echo).
    const practice::ShadowLoop& shadowLoop() const { return shadow_; }

private:
    DownLoad& assetLoad() const;
    // Whether a slide after (before) this one has a line to play.
    bool linesAfter(unsigned slide) const;
    bool linesBefore(unsigned slide) const;
    // The one wait after a line (or past a slide without lines).
    void wait(double ms, void (LessonTimeline::*then)());
    // After a line heard for `heardMs`: the shadowing wait when it is on, else `ms`.
    void waitAfterLine(double ms, double heardMs, void (LessonTimeline::*then)());

    void startLine();
    void dropLine();
    void lineEnded();
    void nextLine();
    void passEmptySlide();
    void passOn();
    void askForSlide(unsigned slide);
    void slideSettled(const CustomEvent& event);
    void endLesson();
    void swiped(int offset);
    void endControl(const std::string& what);
    void closeEndPanel();
    void loadAnotherLesson(const std::string& direction);
    void lessonLoaded();
    void lessonFailed();
    void popUpClosed();
    void netPressed();

    Settings settings_;
    Hooks hooks_;
    Nodes nodes_;

    std::shared_ptr<tk::ListData> pvArray_;
    std::shared_ptr<tk::ListData> msArray_;
    std::size_t allLength_ = 0;
    unsigned progressNum_ = 0;
    unsigned playDialogueNum_ = 0;
    // The way the last change of slide went, which a slide without lines passes on.
    bool forward_ = true;
    bool stopBoolean_ = false;
    bool isLoop_ = false;
    std::vector<std::string> pictureArray_;
    tk::Subscription clearTime_;
    tk::Subscription delayPlay_;
    LineSound lineSound_{LineSound::Tempo::AtLearnerSpeed};
    std::function<void()> afterOnce_;  // what follows the line played once
    practice::ShadowLoop shadow_;

    std::vector<tk::Subscription> nodeListeners_;
    // Only while a lesson load asked for here runs.
    std::vector<tk::Subscription> downLoadListeners_;
};
