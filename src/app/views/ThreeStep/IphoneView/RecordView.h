#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordingSession.h"
#include "app/views/ThreeStep/StepAs/ICleanAll.h"
#include "app/views/ThreeStep/StepAs/LineSound.h"
#include "toolkit/Node.h"
#include "toolkit/Value.h"

namespace tk {
class BytesData;
class Label;
class ListData;
class Picture;
class Rect;
}  // namespace tk

namespace practice {
class SpeedBadge;
}
class RecordControlGroup;
class RecordProgressGroup;
class SpeechPanel;

// The recording step of the lesson screen. It goes through every line of the lesson, one at a
// time: the slide's picture, the line's subtitles and the speaker's recording of it, played at
// once on every change of line. The learner holds the record button and speaks; on release the
// recording is stored under the line (the store keeps the latest one of each line) and played
// back. Every action that starts audio first stops all audio, so at most one thing plays.
class RecordView : public tk::Node, public ICleanAll {
public:
    explicit RecordView(std::string name = "RecordView");
    ~RecordView() override;

    // The slide table (per slide {picture, video}) and the line table (per slide, per line {mp3,
    // eSub, cSub}). Starts on the first line and plays it.
    void start(std::shared_ptr<tk::ListData> pictureArray, std::shared_ptr<tk::ListData> mp3Array);
    // Stops all audio and sets both play buttons idle (the first line then does not play).
    void fristCome();
    // Releases everything; nothing when the step was not started.
    void cleanAll() override;
    // "recordStart" or "recordStop": the record button pressed or released.
    void recordClick(const std::string& what);
    // Plays the current recording with its bar.
    void recordSoundPlay();

    // The store key of a line's recording in the current lesson. Indices of two digits would run
    // together ("1" "12" and "11" "2"), so then the two are kept apart by "_".
    static std::string recordKey(unsigned slide, unsigned line);

    std::size_t allLength() const { return allLength_; }
    unsigned progressNum() const { return progressNum_; }
    int playDialogueNum() const { return playDialogueNum_; }
    const std::string& clickWhat() const { return clickWhat_; }
    unsigned times() const { return session_.times(); }
    unsigned progressTimes() const { return session_.player().ticks(); }
    const std::shared_ptr<tk::BytesData>& recordByte() const { return session_.recordByte(); }
    bool hasStart() const { return hasStart_; }
    bool recording() const { return session_.taking(); }
    bool recordPlaying() const { return session_.player().soundPlaying(); }
    bool speakerBusy() const { return lineSound_.get() != nullptr; }

    tk::Rect* background = nullptr;
    tk::Picture* pictureGroup = nullptr;
    // The speed of the speaker's lines, when not 1.0x.
    practice::SpeedBadge* speedBadge = nullptr;
    tk::Label* subLabel = nullptr;
    tk::Picture* messageBtn = nullptr;
    tk::Node* playOverGroup = nullptr;
    RecordProgressGroup* progressGroup = nullptr;
    RecordControlGroup* controlGroup = nullptr;
    SpeechPanel* speechPanel = nullptr;

protected:
    void onResize() override;

private:
    void layout();
    std::size_t lineCount(unsigned slide) const;
    // The nearest slide after (before) this one that has lines.
    std::optional<unsigned> slideWithLinesAfter(unsigned slide) const;
    std::optional<unsigned> slideWithLinesBefore(unsigned slide) const;
    // No line of the lesson before (after) the current one.
    bool onFirstLine() const;
    bool onLastLine() const;
    tk::Value currentLine() const;
    void setProgressNum(unsigned slide);
    void setPlayDialogueNum(int n);
    void playLine();
    void speakerPlaying();
    void speakerFrame();
    void speakerEnded();
    void stopSpeaker();
    void stopAllAudio();
    void recordDown();
    void recordUp();
    void lineChange(const std::string& what);
    // The current line's stored recording becomes the current one, or an empty one.
    void takeStoredRecording();
    void showControls();
    void playControl(const std::string& what);
    // The speech panel's key of the current line's result.
    std::string speechKey() const;

    std::shared_ptr<tk::ListData> pictureArray_;
    std::shared_ptr<tk::ListData> mp3Array_;
    std::size_t allLength_ = 0;
    unsigned progressNum_ = 0;
    int playDialogueNum_ = 0;
    std::string clickWhat_ = "Next";
    // A line's recording is replaced only by a release that recorded something: it is stored.
    RecordingSession session_{RecordingSession::Replaces::AtRelease};
    bool hasStart_ = false;

    std::uint64_t frameCallback_ = 0;
    LineSound lineSound_{LineSound::Tempo::AtLearnerSpeed};  // the speaker's line
    bool replayBoth_ = false;  // the speech panel asked for the line, then the recording
};
