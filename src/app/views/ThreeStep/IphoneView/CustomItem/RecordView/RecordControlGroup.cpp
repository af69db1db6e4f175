/*
 * Turns holding the record button into a "recordDown" and "recordUp" pair, and taps on the line
 * controls into messages of their own, all sent through one event object. A press marks
 * controlState_, shows the recording picture and then listens on the whole stage, so a lift or a
 * move outside the button is noticed wherever it happens. controlState_ guards both ends: a second
 * press or a second release does nothing. Cleaning or disabling drops a hold silently, so whoever
 * records must end the take itself.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordControlGroup.h"

#include <algorithm>
#include <utility>

#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "toolkit/Picture.h"
#include "toolkit/PointerEvent.h"
#include "toolkit/Stage.h"

RecordControlGroup::RecordControlGroup(std::string name) : tk::Node(std::move(name)) {
    record = add<tk::Node>("record");
    record->setMouseEnabled(true);
    auto face = [this](const char* name, const char* file) {
        auto* p = record->add<tk::Picture>(name, std::string(assetSource) + file);
        p->setScaleMode(tk::ScaleMode::Letterbox);
        p->setMouseEnabled(false);
        return p;
    };
    startRecordPng = face("startRecordPng", "startRecord.png");
    recordingPng = face("recordingPng", "recording.png");
    reRecordPng = face("reRecordPng", "reRecord.png");
    record->addEventListener("mouseDown", [this](tk::Event&) { pressed(); });

    preRecord = add<tk::Picture>("preRecord", std::string(assetSource) + "preRecord.png");
    preRecord->setScaleMode(tk::ScaleMode::Letterbox);
    preRecord->addEventListener("click", [this](tk::Event&) { lineTapped("preRecord"); });
    nextRecord = add<tk::Picture>("nextRecord", std::string(assetSource) + "nextRecord.png");
    nextRecord->setScaleMode(tk::ScaleMode::Letterbox);
    nextRecord->addEventListener("click", [this](tk::Event&) { lineTapped("nextRecord"); });

    show(startRecordPng);
    setControlVisible("frist");
    // Comes last, since the layout in onResize uses the children made above.
    setSize(750, 260);
}

RecordControlGroup::~RecordControlGroup() = default;

std::string RecordControlGroup::clickOf(const std::string& what) {
    return what == "recordDown" ? "recordStart" : what == "recordUp" ? "recordStop" : "";
}

void RecordControlGroup::show(tk::Picture* picture) {
    for (tk::Picture* p : {startRecordPng, recordingPng, reRecordPng}) {
        p->setVisible(p == picture);
    }
}

std::string RecordControlGroup::shownPicture() const {
    for (tk::Picture* p : {startRecordPng, recordingPng, reRecordPng}) {
        if (p->visible()) {
            return p->name();
        }
    }
    return "";
}

// Leaves beforePress_ alone, so restorePicture can still follow and bring back the picture from
// before the press.
void RecordControlGroup::clean() {
    moveWatch_.reset();
    upWatch_.reset();
    controlState_.clear();
    show(startRecordPng);
}

void RecordControlGroup::setControlVisible(const std::string& which) {
    preRecord->setVisible(which == "last" || which == "normal");
    nextRecord->setVisible(which == "frist" || which == "normal");
}

void RecordControlGroup::setRecordEnabled(bool enabled) {
    // Clearing the state matters as much as dropping the watches: pressed() refuses while it reads
    // "recordDown", so a button enabled again later would take no press.
    if (!enabled && controlState_ == "recordDown") {
        moveWatch_.reset();
        upWatch_.reset();
        controlState_.clear();
    }
    record->setEnabled(enabled);
}

void RecordControlGroup::pressed() {
    if (!record->enabled() || controlState_ == "recordDown") {
        return;
    }
    // Must run before show(recordingPng), which would otherwise be the picture remembered.
    for (tk::Picture* p : {startRecordPng, recordingPng, reRecordPng}) {
        if (p->visible()) {
            beforePress_ = p;
        }
    }
    show(recordingPng);
    controlState_ = "recordDown";
    if (tk::Stage* s = stage()) {
        moveWatch_ = s->listen("mouseMove", [this](tk::Event& e) {
            const auto& p = static_cast<tk::PointerEvent&>(e);
            moved(p.stageX, p.stageY);
        });
        upWatch_ = s->listen("mouseUp", [this](tk::Event&) { release(); });
    }
    // Sent last, so a handler that cleans or disables the button finds the watches already set and
    // can drop them.
    send("recordDown");
}

void RecordControlGroup::moved(double stageX, double stageY) {
    // Stage position to button position. The far edges count as outside: on a button 234 wide, x =
    // 233 still holds and x = 234 releases.
    const double x = stageX - record->stageX(), y = stageY - record->stageY();
    if (x < 0 || y < 0 || x >= record->width() || y >= record->height()) {
        release();  // the finger left the button
    }
}

void RecordControlGroup::release() {
    if (controlState_ != "recordDown") {
        return;
    }
    moveWatch_.reset();
    upWatch_.reset();
    show(reRecordPng);
    // Set before sending, so a handler that calls release() again returns at the check above.
    controlState_ = "recordUp";
    send("recordUp");
}

void RecordControlGroup::restorePicture() {
    show(beforePress_ ? beforePress_ : startRecordPng);
}

void RecordControlGroup::lineTapped(const std::string& what) {
    show(startRecordPng);
    send(what);
}

void RecordControlGroup::send(const std::string& what) {
    // Made on the first send and reused, so a listener must read recordControlWhat during the
    // dispatch; the next send overwrites it.
    if (!event_) {
        event_ = std::make_unique<CustomEvent>(CustomEvent::RECORD_CONTROL, true);
    }
    event_->recordControlWhat = what;
    dispatchEvent(*event_);
}

void RecordControlGroup::onResize() {
    // The round record button in the middle, the line controls on either side of it.
    const double w = width(), h = height();
    // At 750 x 260 this is min(234, 255) = 234, so the button sits at (258, 13), and the line
    // controls are 128.7 wide, centred at x = 120 and x = 630.
    const double button = std::min(h * 0.9, w * 0.34);
    record->move((w - button) / 2, (h - button) / 2);
    record->setSize(button, button);
    for (tk::Picture* p : {startRecordPng, recordingPng, reRecordPng}) {
        p->setSize(button, button);
    }
    const double side = button * 0.55;
    preRecord->move(w * 0.16 - side / 2, (h - side) / 2);
    preRecord->setSize(side, side);
    nextRecord->move(w * 0.84 - side / 2, (h - side) / 2);
    nextRecord->setSize(side, side);
}
