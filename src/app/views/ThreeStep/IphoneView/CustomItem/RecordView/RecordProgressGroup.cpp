/*
 * Shows two progress bars with a play button each, and keeps at most one button in the playing
 * state. That state has no field of its own: it is the source of the button's picture, which
 * musicPlaying and recordPlaying compare with kPlaying. A tap changes the pictures first and then
 * sends the matching command, while changeBtnState and cleanAll change them without sending
 * anything. Progress is kept as fractions, from which the bar lengths are worked out again on
 * every resize.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordProgressGroup.h"

#include <algorithm>
#include <utility>

#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"

namespace {

// A bar's row: the track, and the filled part over it.
tk::Rect* addRow(tk::Node* row, std::uint32_t color) {
    row->setMouseEnabled(false);
    // The track has to be the first child: the bar is drawn over it, and onResize finds the track
    // as children().front().
    auto* track = row->add<tk::Rect>("track", RecordProgressGroup::kTrackColor);
    track->setMouseEnabled(false);
    auto* bar = row->add<tk::Rect>("bar", color);
    bar->setMouseEnabled(false);
    return bar;
}

tk::Picture* addButton(tk::Node* button) {
    button->setMouseEnabled(true);
    // The icon is the button's only child, and onResize sizes it through children().front().
    auto* icon = button->add<tk::Picture>(button->name() + "Img", RecordProgressGroup::kIdle);
    icon->setScaleMode(tk::ScaleMode::Letterbox);
    icon->setMouseEnabled(false);
    return icon;
}

}  // namespace

RecordProgressGroup::RecordProgressGroup(std::string name) : tk::Node(std::move(name)) {
    playProgressGroup = add<tk::Node>("playProgressGroup");
    playBar = addRow(playProgressGroup, kBarColor);
    recordProgressGroup = add<tk::Node>("recordProgressGroup");
    recordBar = addRow(recordProgressGroup, kRecordBarColor);
    musicPlay = add<tk::Node>("musicPlay");
    musicPlayImg = addButton(musicPlay);
    recordPlay = add<tk::Node>("recordPlay");
    recordPlayImg = addButton(recordPlay);
    musicPlay->addEventListener("click", [this](tk::Event&) { musicTapped(); });
    recordPlay->addEventListener("click", [this](tk::Event&) { recordTapped(); });
    setSize(750, 240);
    // Runs after the children exist and sets their starting state, with the second row hidden and
    // the music button showing as playing.
    cleanAll();
}

RecordProgressGroup::~RecordProgressGroup() = default;

bool RecordProgressGroup::musicPlaying() const {
    return musicPlayImg->source() == kPlaying;
}

bool RecordProgressGroup::recordPlaying() const {
    return recordPlayImg->source() == kPlaying;
}

void RecordProgressGroup::changeBtnState(const std::string& state) {
    // The music button goes idle for every state; only "recordOver" puts the record button into
    // playing.
    musicPlayImg->setSource(kIdle);
    recordPlayImg->setSource(state == "recordOver" ? kPlaying : kIdle);
}

void RecordProgressGroup::cleanAll() {
    setRecordVisiable(false);
    musicPlayImg->setSource(kPlaying);
    recordPlayImg->setSource(kIdle);
    setPlayNum(0);
    setRecordNum(0);
}

void RecordProgressGroup::setRecordVisiable(bool visible) {
    recordPlay->setVisible(visible);
    // Button and bar are siblings, not parent and child, so each has to be switched separately.
    recordProgressGroup->setVisible(visible);
}

void RecordProgressGroup::setPlayNum(double fraction) {
    // Values outside 0 to 1 are cut to that range, so the bar never outgrows its track. At width
    // 750 the full length is 375, and 0.4 gives 150.
    playNum_ = std::clamp(fraction, 0.0, 1.0);
    playLength_ = playNum_ * width() * 0.5;
    layoutBars();
}

void RecordProgressGroup::setRecordNum(double fraction) {
    recordNum_ = std::clamp(fraction, 0.0, 1.0);
    recordLength_ = recordNum_ * width() * 0.5;
    layoutBars();
}

void RecordProgressGroup::musicTapped() {
    if (!musicPlaying()) {
        musicPlayImg->setSource(kPlaying);
        // Starting one side sets the other idle without a stop event for it: the listener gets
        // "musicPlay" alone and must take it as the end of the recording's playback as well.
        recordPlayImg->setSource(kIdle);
        send("musicPlay");
    } else {
        musicPlayImg->setSource(kIdle);
        send("musicStop");
    }
}

void RecordProgressGroup::recordTapped() {
    if (!recordPlaying()) {
        recordPlayImg->setSource(kPlaying);
        musicPlayImg->setSource(kIdle);
        // Sent after both pictures have changed, so a listener asking recordPlaying gets the new
        // state.
        send("recordPlay");
    } else {
        recordPlayImg->setSource(kIdle);
        send("recordStop");
    }
}

void RecordProgressGroup::send(const std::string& what) {
    if (!event_) {
        event_ = std::make_unique<CustomEvent>(CustomEvent::RECORD_PLAY_CONTROL);
    }
    // One event object serves all four commands, so its value holds only until the next send.
    event_->recordPlayControl = what;
    dispatchEvent(*event_);
}

void RecordProgressGroup::onResize() {
    // The lengths depend on the width, so they are taken afresh from the stored fractions;
    // otherwise the bars would keep the old scale against a resized track.
    playLength_ = playNum_ * width() * 0.5;
    recordLength_ = recordNum_ * width() * 0.5;
    // Two rows, each a round button on the left and its bar; the bar's full length is half the
    // group's width, as the lengths say.
    const double w = width(), h = height();
    const double rowH = h / 2;
    const double button = rowH * 0.72;
    // The bars lie in the middle half; the buttons just left of them.
    const double left = w * 0.25;
    tk::Node* buttons[] = {musicPlay, recordPlay};
    tk::Node* rows[] = {playProgressGroup, recordProgressGroup};
    for (int i = 0; i < 2; ++i) {
        const double top = rowH * i;
        // At 750 x 240 a row is 120 high and a button 86.4 wide, so it starts at 187.5 - 86.4 - 30
        // = 71.1 and is centred in its row.
        buttons[i]->move(left - button - w * 0.04, top + (rowH - button) / 2);
        buttons[i]->setSize(button, button);
        buttons[i]->children().front()->setSize(button, button);
        // The 8 is half the bar's height of 16, which centres it in the row: the tops are 52 and
        // 172 at height 240.
        rows[i]->move(left, top + rowH / 2 - 8);
        rows[i]->setSize(w * 0.5, 16);
        rows[i]->children().front()->setSize(w * 0.5, 16);
        // The cast relies on addRow having made the track, a Rect, as the first child.
        static_cast<tk::Rect*>(rows[i]->children().front().get())->setCornerRadius(8);
    }
    playBar->setCornerRadius(8);
    recordBar->setCornerRadius(8);
    layoutBars();
}

void RecordProgressGroup::layoutBars() {
    // Only the filled parts change here, so a progress update leaves tracks and buttons alone.
    playBar->setSize(playLength_, 16);
    recordBar->setSize(recordLength_, 16);
}
