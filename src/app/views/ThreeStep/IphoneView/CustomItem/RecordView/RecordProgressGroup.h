#pragma once

#include <memory>
#include <string>

#include "toolkit/Node.h"

namespace tk {
class Picture;
class Rect;
}  // namespace tk

class CustomEvent;

// The two play buttons of the recording step, the speaker's line (`musicPlay`) and the learner's
// recording (`recordPlay`), each with an icon that says whether a tap starts or stops it and a
// bar of how far it has played. A tap swaps the icons and sends "recordPlayControl" (not
// bubbling) with what the step is to do.
class RecordProgressGroup : public tk::Node {
public:
    static constexpr const char* kIdle = "Asset/RecordAsset/musicPlay.png";
    static constexpr const char* kPlaying = "Asset/RecordAsset/musicStop.png";
    static constexpr std::uint32_t kBarColor = 0x32B9F6;
    static constexpr std::uint32_t kRecordBarColor = 0xFF8A3D;
    static constexpr std::uint32_t kTrackColor = 0xE6EEF3;

    explicit RecordProgressGroup(std::string name = "progressGroup");
    ~RecordProgressGroup() override;

    // "recordStart", "recordOver", "recordPlayOver" or "musicPlayOver".
    void changeBtnState(const std::string& state);
    // The recording's button and row hidden, the speaker's icon playing, both bars empty.
    void cleanAll();
    void setRecordVisiable(bool visible);

    double playNum() const { return playNum_; }
    double recordNum() const { return recordNum_; }
    void setPlayNum(double fraction);
    void setRecordNum(double fraction);
    double playLength() const { return playLength_; }
    double recordLength() const { return recordLength_; }

    bool musicPlaying() const;
    bool recordPlaying() const;

    tk::Node* musicPlay = nullptr;
    tk::Picture* musicPlayImg = nullptr;
    tk::Node* recordPlay = nullptr;
    tk::Picture* recordPlayImg = nullptr;
    tk::Node* playProgressGroup = nullptr;
    tk::Node* recordProgressGroup = nullptr;
    tk::Rect* playBar = nullptr;
    tk::Rect* recordBar = nullptr;

protected:
    void onResize() override;

private:
    void musicTapped();
    void recordTapped();
    void send(const std::string& what);
    void layoutBars();

    double playNum_ = 0;
    double recordNum_ = 0;
    double playLength_ = 0;
    double recordLength_ = 0;
    std::unique_ptr<CustomEvent> event_;
};
