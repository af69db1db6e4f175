#pragma once

#include <memory>
#include <string>

#include "toolkit/Node.h"
#include "toolkit/Subscription.h"

namespace tk {
class Picture;
}

class CustomEvent;

// The record button, held down while the learner speaks, between the previous-line and
// next-line controls. Everything it does is sent as "recordControl" (bubbling): "recordDown" on
// the press, "recordUp" when the finger lifts or leaves the button, "preRecord", "nextRecord".
class RecordControlGroup : public tk::Node {
public:
    static constexpr const char* assetSource = "Asset/RecordAsset/";

    explicit RecordControlGroup(std::string name = "controlGroup");
    ~RecordControlGroup() override;

    // What a screen's recordClick takes for the press ("recordStart") and for the release
    // ("recordStop") sent as `what`; "" for the line controls.
    static std::string clickOf(const std::string& what);

    // The record button back to its first picture; a press under way is forgotten.
    void clean();
    // "frist" (previous hidden), "last" (next hidden), "normal" (both shown) or "only" (the
    // lesson's one line: both hidden).
    void setControlVisible(const std::string& which);
    // A recorder to press for: without one the button is dimmed and takes no press.
    void setRecordEnabled(bool enabled);
    // Ends a press under way as a release would (the recording's time is up).
    void release();
    // The picture the button had before the last press comes back (nothing was recorded).
    void restorePicture();

    // "", "recordDown" or "recordUp".
    const std::string& controlState() const { return controlState_; }
    // "startRecordPng", "recordingPng" or "reRecordPng": the one picture shown.
    std::string shownPicture() const;

    tk::Node* record = nullptr;
    tk::Picture* startRecordPng = nullptr;
    tk::Picture* recordingPng = nullptr;
    tk::Picture* reRecordPng = nullptr;
    tk::Picture* preRecord = nullptr;
    tk::Picture* nextRecord = nullptr;

protected:
    void onResize() override;

private:
    void show(tk::Picture* picture);
    void pressed();
    void moved(double stageX, double stageY);
    void send(const std::string& what);
    void lineTapped(const std::string& what);

    std::string controlState_;
    tk::Picture* beforePress_ = nullptr;
    // While the button is held: the finger's moves and its lift, wherever on the stage.
    tk::Subscription moveWatch_;
    tk::Subscription upWatch_;
    std::unique_ptr<CustomEvent> event_;
};
