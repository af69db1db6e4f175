#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/BackKeyTarget.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordingSession.h"
#include "app/views/ThreeStep/StepAs/LineSound.h"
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

    std::size_t allLength() const { return allLength_; }
    unsigned progressNum() const { return progressNum_; }
    unsigned playDialogueNum() const { return playDialogueNum_; }
    bool stopBoolean() const { return stopBoolean_; }
    bool isFristCome() const { return isFristCome_; }
    unsigned times() const { return session_.times(); }
    const std::shared_ptr<tk::BytesData>& recordByte() const { return session_.recordByte(); }
    bool soundBusy() const { return lineSound_.get() != nullptr; }
    bool recording() const { return session_.taking(); }
    bool recordPlaying() const { return session_.player().barRunning(); }
    bool waitPending() const { return clearTime_.active() || delayPlayTime_.active(); }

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
    tk::Node* playOverGroup = nullptr;
    CustomItem::FifthJpView::EndControlButtonGroup* endControlBtn = nullptr;
    tk::Picture* endClose = nullptr;
    tk::Rect* topMask = nullptr;
    PopUpGroup* popUpProgress = nullptr;
    tk::Node* netGroup = nullptr;
    SlideBar* slideBar = nullptr;

private:
    void layout();
    void layoutKeyText();
    DownLoad& assetLoad() const;
    tk::Value currentLine() const;
    std::size_t lineCount(unsigned slide) const;
    // Whether a slide after (before) this one has a line to play.
    bool linesAfter(unsigned slide) const;
    bool linesBefore(unsigned slide) const;
    void setStopBoolean(bool paused);
    void setControlsEnabled(bool enabled);
    void showKeyPoints();
    void playCurrent();
    void speakerFrame();
    void stopSpeakerFrames();
    void lineEnded();
    void goToLine(unsigned n);
    void passEmptySlide();
    void askForSlide(unsigned slide);
    void slideSettled(const CustomEvent& event);
    void endLesson();
    void swiped(int offset);
    void recordDown();
    void playControl(const std::string& what);
    void messageTapped();
    void endControl(const std::string& what);
    void closeEndPanel();
    void loadAnotherLesson(const std::string& direction);
    void lessonLoaded();
    void lessonFailed();
    void popUpClosed();
    void netPressed();
    void leave();

    bool isFristCome_ = true;
    bool released_ = false;
    std::shared_ptr<tk::ListData> pvArray_;
    std::shared_ptr<tk::ListData> msArray_;
    std::size_t allLength_ = 0;
    unsigned progressNum_ = 0;
    unsigned playDialogueNum_ = 0;
    // The way the last change of slide went, which a slide without lines passes on.
    bool forward_ = true;
    bool stopBoolean_ = false;
    std::vector<std::string> pictureArray_;
    tk::Subscription clearTime_;
    tk::Subscription delayPlayTime_;
    LineSound lineSound_;  // the speaker's line
    std::uint64_t frameCallback_ = 0;

    // The screen's one recording, which every press starts afresh; it is kept across lessons.
    RecordingSession session_{RecordingSession::Replaces::AtPress};

    std::vector<tk::Subscription> downLoadListeners_;
    tk::Subscription titleFollows_;
    tk::Node* endCard_ = nullptr;
    tk::Rect* endBackdrop_ = nullptr;
    tk::Picture* endPicture_ = nullptr;
    tk::Label* endTitle_ = nullptr;
    tk::Rect* keyBack_ = nullptr;
    tk::Rect* keyCard_ = nullptr;
    tk::Rect* netBack_ = nullptr;
    tk::Picture* netPicture_ = nullptr;
};
