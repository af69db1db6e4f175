#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/LessonCovers.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/LessonEndPanel.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/LessonTimeline.h"
#include "app/views/ThreeStep/StepAs/ICleanAll.h"
#include "toolkit/Node.h"
#include "toolkit/Observable.h"
#include "toolkit/Subscription.h"
#include "toolkit/Value.h"

namespace tk {
class Label;
class ListData;
class Picture;
class Rect;
}  // namespace tk

namespace practice {
class SpeedBadge;
}
class ChangeSubGroup;
class ContolButtonView;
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

    std::size_t allLength() const { return timeline_.allLength(); }
    unsigned progressNum() const { return timeline_.progressNum(); }
    unsigned playDialogueNum() const { return timeline_.playDialogueNum(); }
    bool stopBoolean() const { return timeline_.stopBoolean(); }
    bool isLoop() const { return timeline_.isLoop(); }
    unsigned subNum() const { return subNum_; }
    bool isClickVideo() const { return isClickVideo_; }
    const std::vector<std::string>& pictureArray() const { return timeline_.pictureArray(); }
    const std::shared_ptr<tk::ListData>& pvArray() const { return timeline_.pvArray(); }
    const std::shared_ptr<tk::ListData>& msArray() const { return timeline_.msArray(); }
    // True while a line's sound loads or plays.
    bool soundBusy() const { return timeline_.sound() != nullptr; }
    bool lineWaitPending() const { return timeline_.lineWaitPending(); }
    bool startWaitPending() const { return timeline_.startWaitPending(); }

    tk::Rect* background = nullptr;
    customMovePicture* movePictureGroup = nullptr;
    // The speed of the speaker's lines, when not 1.0x.
    practice::SpeedBadge* speedBadge = nullptr;
    ProgressGroup* progressGroup = nullptr;
    ContolButtonView* controlBtn = nullptr;
    SubGroup* subGroup = nullptr;
    ChangeSubGroup* controlSub = nullptr;
    LessonEndPanel* playOverGroup = nullptr;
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
    LessonTimeline::Hooks timelineHooks();
    void layout();
    DownLoad& assetLoad() const;

    tk::Value currentLine() const;
    void showHeart();
    void setCover(bool covered);
    void showSlideSubtitles();
    void started();
    void lessonEnded();
    void releasing();

    void control(const std::string& what);
    void collect();
    void subtitleTapped(unsigned index);
    void subtitleMode(unsigned mode);
    void closeLesson();
    void saveFavourites();

    // The lesson's lines and slides in their order, 1000 ms apart.
    LessonTimeline timeline_;
    unsigned subNum_ = 2;
    bool isClickVideo_ = false;

    LessonCovers covers_;

    void openVideo();
    void videoClosed();
    // Over the whole screen, wherever the step stands on it.
    void placeVideoUi();
    tk::Subscription videoCloseListener_;
};
