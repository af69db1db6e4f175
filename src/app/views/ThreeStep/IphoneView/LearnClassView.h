#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/views/ThreeStep/StepAs/ICleanAll.h"
#include "app/views/ThreeStep/StepAs/LineSound.h"
#include "toolkit/Node.h"
#include "toolkit/Observable.h"
#include "toolkit/Subscription.h"
#include "toolkit/Value.h"

namespace device {
class Sound;
}
namespace tk {
class Label;
class ListData;
class Picture;
class Rect;
}  // namespace tk

class ChangeSubGroup;
class ContolButtonView;
class CustomEvent;
class DownLoad;
class EndControlButtonGroup;
class ExtendVideoCustomUi;
class MoreClassMessage;
class PopUpGroup;
class ProgressGroup;
class SubGroup;
class customMovePicture;

// The listening step of the lesson screen. It plays a lesson line by line and slide by slide:
// 1000 ms after start the first line, 1000 ms between two lines, a move of the picture carousel
// between two slides, and 3000 ms after the last line the end of the lesson (the end panel, or
// under the side menu's loop switches the same or the next stored lesson). The line being played
// is selected in the subtitle list; a row of controls pauses, repeats one line, changes the
// subtitle mode, opens the slide's video and collects the line as a favourite.
//
// The step may close its lesson screen itself (a failed or abandoned load of another lesson): it
// then dispatches "closeLesson" (plain) after it has released itself.
class LearnClassView : public tk::Node, public ICleanAll {
public:
    static constexpr double kStartDelay = 1000;
    static constexpr double kLineGap = 1000;
    static constexpr double kLessonEndDelay = 3000;
    static constexpr const char* kCloseLesson = "closeLesson";

    // Works out the slide picture size (once per run) before anything is laid out.
    explicit LearnClassView(std::string name = "LearnClassView");
    ~LearnClassView() override;

    // Starts the lesson from its first slide and line: the slide table (per slide {picture,
    // video}) and the line table (per slide, per line {mp3, eSub, cSub, hasAdd}).
    void start(std::shared_ptr<tk::ListData> pvArray, std::shared_ptr<tk::ListData> msArray);
    // Stops all sound and timers, empties the pictures and subtitles, saves the favourites and
    // cancels a lesson load this step started. The subtitle mode and single-line repeat stay.
    void cleanAll() override;
    // Shows the favourites and key-points panel if hidden, else hides it.
    void showMessageEvent();
    // Cancels both waits and silences the line, also one still loading.
    void stopMp3();

    // True while the step is covered (another lesson loading, the network-error panel): its host
    // keeps its own controls still meanwhile.
    tk::Observable<bool> isCovered{false};

    // Whether a slide's video may be streamed now: the connectivity monitor's answer (false
    // before its first report).
    static bool isCanNet();
    // Whether a banner ad is on screen, which the end panel makes room for.
    static bool adShow();

    std::size_t allLength() const { return allLength_; }
    unsigned progressNum() const { return progressNum_; }
    unsigned playDialogueNum() const { return playDialogueNum_; }
    bool stopBoolean() const { return stopBoolean_; }
    bool isLoop() const { return isLoop_; }
    unsigned subNum() const { return subNum_; }
    bool isClickVideo() const { return isClickVideo_; }
    const std::vector<std::string>& pictureArray() const { return pictureArray_; }
    const std::shared_ptr<tk::ListData>& pvArray() const { return pvArray_; }
    const std::shared_ptr<tk::ListData>& msArray() const { return msArray_; }
    // True while a line's sound loads or plays.
    bool soundBusy() const { return lineSound_.get() != nullptr; }
    bool lineWaitPending() const { return clearTime_.active(); }
    bool startWaitPending() const { return delayPlayNum_.active(); }

    tk::Rect* background = nullptr;
    customMovePicture* movePictureGroup = nullptr;
    ProgressGroup* progressGroup = nullptr;
    ContolButtonView* controlBtn = nullptr;
    SubGroup* subGroup = nullptr;
    ChangeSubGroup* controlSub = nullptr;
    tk::Node* playOverGroup = nullptr;
    EndControlButtonGroup* endControlBtn = nullptr;
    tk::Picture* endClose = nullptr;
    tk::Picture* adPng = nullptr;
    MoreClassMessage* messageGroup = nullptr;
    tk::Rect* topMask = nullptr;
    PopUpGroup* popUpProgress = nullptr;
    tk::Node* netGroup = nullptr;
    // The slide's video over the whole screen; hidden until the video button asks for it.
    ExtendVideoCustomUi* videoUi = nullptr;

    // Works out the slide picture size once per run (the advanced lesson screen shares it).
    static void pictureSize();

protected:
    void onResize() override;

private:
    void layout();
    DownLoad& assetLoad() const;

    tk::Value slideLines(unsigned slide) const;
    std::size_t lineCount(unsigned slide) const;
    // Whether a slide after (before) this one has a line to play.
    bool linesAfter(unsigned slide) const;
    bool linesBefore(unsigned slide) const;
    tk::Value currentLine() const;
    void showHeart();
    void setStopBoolean(bool paused);
    void setCover(bool covered);
    void showSlideSubtitles();

    void playCurrent();
    void lineEnded();
    void goToLine(unsigned n);
    void passEmptySlide();
    void askForSlide(unsigned slide);
    void slideSettled(const CustomEvent& event);
    void endLesson();

    void swiped(int offset);
    void control(const std::string& what);
    void collect();
    void subtitleTapped(unsigned index);
    void subtitleMode(unsigned mode);
    void endControl(const std::string& what);
    void closeEndPanel();

    void loadAnotherLesson(const std::string& direction);
    void listenToDownLoad();
    void stopListeningToDownLoad();
    void lessonLoaded();
    void lessonFailed();
    void popUpClosed();
    void netPressed();
    void closeLesson();
    void saveFavourites();

    std::shared_ptr<tk::ListData> pvArray_;
    std::shared_ptr<tk::ListData> msArray_;
    std::size_t allLength_ = 0;
    unsigned progressNum_ = 0;
    unsigned playDialogueNum_ = 0;
    // The way the last change of slide went, which a slide without lines passes on.
    bool forward_ = true;
    bool stopBoolean_ = false;
    bool isLoop_ = false;
    unsigned subNum_ = 2;
    bool isClickVideo_ = false;
    tk::Subscription clearTime_;
    tk::Subscription delayPlayNum_;
    std::vector<std::string> pictureArray_;

    LineSound lineSound_;  // the line being loaded or played

    tk::Node* endCard_ = nullptr;
    tk::Rect* endBackdrop_ = nullptr;
    tk::Picture* endPicture_ = nullptr;
    // The card's words follow what its buttons offer.
    tk::Label* endTitle_ = nullptr;
    tk::Label* endHint_ = nullptr;
    tk::Subscription endHintNext_;
    tk::Subscription endHintPre_;
    tk::Rect* netBack_ = nullptr;
    tk::Picture* netPicture_ = nullptr;
    // Only while a lesson load started by this step runs.
    std::vector<tk::Subscription> downLoadListeners_;

    void openVideo();
    void videoClosed();
    // Over the whole screen, wherever the step stands on it.
    void placeVideoUi();
    tk::Subscription videoCloseListener_;
};
