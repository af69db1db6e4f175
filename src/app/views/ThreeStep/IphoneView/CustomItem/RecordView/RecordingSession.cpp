/*
 * Carries a take from press to playback: press() records into a fresh buffer and counts ticks,
 * lift() ends the capture and either plays the result or treats it as nothing. held_ marks a take
 * under way, and each way of ending one clears it. replaces_ decides whether the earlier recording
 * is set aside at the press, to be given back if the take fails.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordingSession.h"

#include <utility>

#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordControlGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordProgressGroup.h"
#include "app/views/ThreeStep/StepAs/CustomMic.h"
#include "toolkit/BytesData.h"
#include "toolkit/Scheduler.h"

RecordingSession::RecordingSession(Replaces replaces)
    : replaces_(replaces), recordByte_(std::make_shared<tk::BytesData>()) {}

RecordingSession::~RecordingSession() {
    close();
}

void RecordingSession::open(RecordControlGroup& button, RecordProgressGroup& bars) {
    button_ = &button;
    bars_ = &bars;
    if (!mic_) {
        mic_ = CustomMic::getInstance();
    }
    listening_ = true;
    // Set before recheck, so an answer that arrives during the call is heard too.
    mic_->onAvailableChange = [this] { answered(); };
    mic_->recheck();
    button_->setRecordEnabled(mic_->available());
}

void RecordingSession::close() {
    abandon();
    // The recorder is shared: another screen may listen to it by now.
    if (mic_ && listening_) {
        mic_->onFailure = nullptr;
        mic_->onAvailableChange = nullptr;
    }
    listening_ = false;
}

void RecordingSession::releaseRecorder() {
    close();
    if (mic_) {
        mic_->cleanAll();
        mic_.reset();
    }
}

void RecordingSession::answered() {
    // A hold under way ends by its own release or failure.
    if (mic_ && button_->controlState() != "recordDown") {
        button_->setRecordEnabled(mic_->available());
    }
}

void RecordingSession::setRecording(std::shared_ptr<tk::BytesData> bytes, unsigned times) {
    recordByte_ = bytes ? std::move(bytes) : std::make_shared<tk::BytesData>();
    times_ = times;
    keptByte_.reset();
    keptTimes_ = 0;
}

bool RecordingSession::press() {
    if (!mic_ || taking()) {
        return false;
    }
    // Kept local until the recorder has started, so a failed start leaves the recording and its
    // ticks untouched.
    auto buffer = std::make_shared<tk::BytesData>();
    // Whoever records hears of the capture's failure.
    mic_->onFailure = [this] { brokeOff(); };
    if (!mic_->startRecord(buffer)) {
        // clean() shows the first picture, so the restore has to follow it.
        button_->clean();
        button_->restorePicture();
        button_->setRecordEnabled(false);
        return false;
    }
    player_.stop();
    bars_->changeBtnState("recordStart");
    if (replaces_ == Replaces::AtRelease) {
        keptByte_ = std::move(recordByte_);
        keptTimes_ = times_;
    }
    recordByte_ = std::move(buffer);
    times_ = 0;
    held_ = true;
    counting_ = true;
    // After a stop the take still ends at the cap, though its ticks no longer count.
    tickTimer_ = tk::Scheduler::current().setTimer(kTickMs, 0, [this](int ticks) {
        if (counting_) {
            ++times_;
        }
        // Uses the timer's own count, not times_, which stands still after a stop: 600 ticks of
        // 100 ms make 60 s.
        if (static_cast<unsigned>(ticks) >= kMaxTimes) {
            button_->release();  // as if the finger had lifted
        }
    });
    bars_->setRecordVisiable(true);
    return true;
}

RecordingSession::Lift RecordingSession::lift() {
    if (!taking()) {
        return Lift::None;
    }
    endCapture();
    // A release before the first tick counts as nothing even if samples have arrived, since
    // playback needs at least one tick.
    if (times_ == 0 || recordByte_->empty()) {
        cameToNothing();
        button_->restorePicture();
        return Lift::Nothing;
    }
    keptByte_.reset();
    keptTimes_ = 0;
    bars_->changeBtnState("recordOver");
    play();
    return Lift::Recorded;
}

void RecordingSession::stop() {
    player_.stop();
    // The take stays held here, so lift() still ends it; if the stop came before the first tick,
    // lift() finds times_ at 0 and gives the earlier recording back.
    if (replaces_ == Replaces::AtRelease) {
        counting_ = false;
    } else if (taking()) {
        endCapture();
    }
}

void RecordingSession::abandon() {
    player_.stop();
    if (!taking()) {
        return;
    }
    endCapture();
    if (replaces_ == Replaces::AtRelease) {
        cameToNothing();
        button_->clean();
        button_->restorePicture();
    }
}

void RecordingSession::endCapture() {
    held_ = false;
    tickTimer_.reset();
    if (mic_) {
        mic_->stopRecord();
    }
}

void RecordingSession::brokeOff() {
    // Ignores a failure reported once the take has already ended.
    if (!taking()) {
        return;
    }
    held_ = false;
    tickTimer_.reset();  // the recorder has stopped by itself
    cameToNothing();
    button_->clean();
    button_->restorePicture();
    button_->setRecordEnabled(mic_ && mic_->available());
}

void RecordingSession::cameToNothing() {
    if (replaces_ == Replaces::AtPress) {
        // The buffer stays, but with no ticks the player treats it as nothing to play.
        times_ = 0;
        return;
    }
    recordByte_ = keptByte_ ? std::move(keptByte_) : std::make_shared<tk::BytesData>();
    times_ = keptTimes_;
    keptTimes_ = 0;
    // The recording given back shows a full bar, replacing what the broken take left there.
    if (times_ > 0 && !recordByte_->empty()) {
        bars_->setRecordNum(1);
    }
}

void RecordingSession::play() {
    if (bars_ == nullptr) {
        return;  // never opened: no bar to follow it
    }
    // With nothing to play, the player calls the second function at once, so the buttons still
    // leave their playing state.
    player_.play(
        recordByte_, times_, kTickMs, [this](double rate) { bars_->setRecordNum(rate); },
        [this] { bars_->changeBtnState("recordPlayOver"); });
}
