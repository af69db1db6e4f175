#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/BackKeyTarget.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/LessonCovers.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/LessonEndPanel.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/LessonTimeline.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordingSession.h"
#include "toolkit/Screen.h"
#include "toolkit/Subscription.h"
#include "toolkit/Value.h"

namespace tk {
class BytesData;
class Label;
class ListData;
class Picture;
class Rect;
class Scroller;
}  // namespace tk
namespace CustomItem::FifthJpView {
class EndControlButtonGroup;
class ProgressGroup;
class RecordControlGroup;
class RecordProgressGroup;
class customMovePicture;
}  // namespace CustomItem::FifthJpView

class CustomEvent;
class DownLoad;
class PopUpGroup;
class SlideBar;
class SpeechPanel;

// The screen of the advanced lessons. It plays a lesson as the listening step does, slide
// pictures in a carousel and the lines one after another (2000 ms apart), and the learner may
// record their own voice at any moment and hear it back. The one recording is not stored.
class FifthJpView : public tk::Screen, public BackKeyTarget {
public:
    static constexpr const char* kClassName = "FifthJpView";
    static constexpr std::uint32_t kBackgroundColor = 0x41C4F4;
    static constexpr double kStartDelay = 1000;
    static constexpr double kLineGap = 2000;
    static constexpr double kLessonEndDelay = 3000;
    static tk::ScreenClass screenClass();

    FifthJpView();
    ~FifthJpView() override;

    void build() override;
    void onResize() override;

    // The slide table (per slide {picture, video}) and the line table (per slide, per line {mp3,
    // eSub, cSub}); plays the first line 1000 ms later.
    void start(std::shared_ptr<tk::ListData> pvArray, std::shared_ptr<tk::ListData> msArray);
    // Cancels the waits and silences the line, the recording's playback and the bars' timers.
    void stopMp3();
    // Releases the screen; the recorder and the recording stay.
    void cleanAll();
    // "recordStart" or "recordStop": the record button pressed or released.
    void recordClick(const std::string& what);
    // Plays the recording with its bar.
    void recordSoundPlay();

    // The back button's tap pops the screen too; the back key leaves that to the stack.
    void goBackEvent(tk::Event* event = nullptr) override;

    std::size_t allLength() const { return timeline_.allLength(); }
    unsigned progressNum() const { return timeline_.progressNum(); }
    unsigned playDialogueNum() const { return timeline_.playDialogueNum(); }
    bool stopBoolean() const { return timeline_.stopBoolean(); }
    bool isFristCome() const { return isFristCome_; }
    unsigned times() const { return session_.times(); }
    const std::shared_ptr<tk::BytesData>& recordByte() const { return session_.recordByte(); }
    bool soundBusy() const { return timeline_.sound() != nullptr; }
    bool recording() const { return session_.taking(); }
    bool recordPlaying() const { return session_.player().barRunning(); }
    bool waitPending() const { return timeline_.lineWaitPending() || timeline_.startWaitPending(); }

    tk::Rect* background = nullptr;
    tk::Picture* backBtn = nullptr;
    tk::Picture* menuBtn = nullptr;
    tk::Label* titleLabel = nullptr;
    CustomItem::FifthJpView::customMovePicture* movePictureGroup = nullptr;
    CustomItem::FifthJpView::ProgressGroup* progressGroup = nullptr;
    tk::Label* subLabel = nullptr;
    CustomItem::FifthJpView::RecordProgressGroup* ReprogressGroup = nullptr;
    CustomItem::FifthJpView::RecordControlGroup* controlGroup = nullptr;
    tk::Picture* messageBtn = nullptr;
    tk::Node* keySubGroup = nullptr;
    tk::Scroller* keyScroller = nullptr;
    tk::Label* keyText = nullptr;
    LessonEndPanel* playOverGroup = nullptr;
    CustomItem::FifthJpView::EndControlButtonGroup* endControlBtn = nullptr;
    tk::Picture* endClose = nullptr;
    tk::Rect* topMask = nullptr;
    PopUpGroup* popUpProgress = nullptr;
    tk::Node* netGroup = nullptr;
    SlideBar* slideBar = nullptr;
    SpeechPanel* speechPanel = nullptr;

private:
    LessonTimeline::Hooks timelineHooks();
    void buildKeyPointsPanel();
    void layout();
    void layoutKeyText();
    DownLoad& assetLoad() const;
    void setControlsEnabled(bool enabled);
    void showKeyPoints();
    void started();
    void showLine(const tk::Value& line);
    void speakerFrame();
    void stopSpeakerFrames();
    void silenceRecording();
    void recordDown();
    void playControl(const std::string& what);
    void messageTapped();
    void leave();

    bool isFristCome_ = true;
    bool released_ = false;
    // The lesson's lines and slides in their order, 2000 ms apart.
    LessonTimeline timeline_;
    std::uint64_t frameCallback_ = 0;

    // The screen's one recording, which every press starts afresh; it is kept across lessons.
    RecordingSession session_{RecordingSession::Replaces::AtPress};

    tk::Subscription titleFollows_;
    tk::Value shownLine_;  // the line whose subtitles show: a recording is of it
    tk::Rect* keyBack_ = nullptr;
    tk::Rect* keyCard_ = nullptr;
    LessonCovers covers_;
};
