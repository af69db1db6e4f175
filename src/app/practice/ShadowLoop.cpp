/*
 * Runs the pause after a line as a chain of callbacks: a timer for the wait, then the playback of
 * the echo if there is one, then the caller's continuation. Recording runs beside the timer and
 * borrows the microphone's failure handler until it ends. Cancelling at any stage drops the
 * continuation.
 */
#include "app/practice/ShadowLoop.h"

#include <cmath>
#include <utility>

#include "app/practice/CountdownRing.h"
#include "app/practice/PracticeSettings.h"
#include "app/views/ThreeStep/StepAs/CustomMic.h"
#include "toolkit/BytesData.h"
#include "toolkit/Node.h"
#include "toolkit/Scheduler.h"

namespace practice {

namespace {

constexpr double kSampleRate = 44100;

}  // namespace

ShadowLoop::ShadowLoop() = default;

ShadowLoop::~ShadowLoop() {
    cancel();
}

// Moving to another control replaces the ring. The new one is not started here, so a wait under
// way shows no countdown on it.
void ShadowLoop::setRingHost(tk::Node* control) {
    if (control == host_) {
        return;
    }
    if (ring_ != nullptr && host_ != nullptr) {
        host_->removeChild(ring_);
    }
    ring_ = nullptr;
    host_ = control;
    if (host_ != nullptr) {
        ring_ = host_->add<CountdownRing>();
    }
}

// With a repeat count of 3 the calls give true, true, false. The count then stays up until
// lineChanged.
bool ShadowLoop::playAgain() {
    ++plays_;
    return plays_ < PracticeSettings::repeatCount.get();
}

bool ShadowLoop::wait(double heardMs, std::function<void()> then) {
    if (!PracticeSettings::shadowing.get()) {
        return false;
    }
    // Must come before the new continuation is stored, since cancel clears it, and before the
    // microphone's handler is borrowed again.
    cancel();
    waitMs_ = std::max(0.0, heardMs) * PracticeSettings::shadowFactor.get();
    then_ = std::move(then);
    if (ring_ != nullptr) {
        ring_->setSize(host_->width(), host_->height());
        ring_->start(waitMs_);
    }
    if (PracticeSettings::echo.get()) {
        mic_ = CustomMic::getInstance();
        echo_ = std::make_shared<tk::BytesData>();
        echoFailed_ = false;
        micFailure_ = mic_->onFailure;
        mic_->onFailure = [this] {
            // The capture broke off: this echo is skipped; whoever listened before hears it too.
            echoFailed_ = true;
            recording_ = false;
            if (auto before = micFailure_) {
                before();
            }
        };
        // If recording cannot start, the handler goes back at once and the wait runs on without an
        // echo.
        recording_ = mic_->startRecord(echo_);
        if (!recording_) {
            endRecording();
        }
    }
    timer_ = tk::Scheduler::current().setTimeout(waitMs_, [this] { waitOver(); });
    return true;
}

void ShadowLoop::waitOver() {
    timer_.reset();
    if (ring_ != nullptr) {
        ring_->stop();
    }
    const bool failed = echoFailed_ || !recording_;
    // Taken out before endRecording, which drops echo_.
    std::shared_ptr<tk::BytesData> echo = std::move(echo_);
    endRecording();
    const std::size_t samples = echo ? echo->size() / sizeof(float) : 0;
    if (!failed && samples > 0) {
        // Rounded up so that a last partial tick is played: 66150 samples are 1500 ms, or 15
        // ticks, and one sample more makes 16.
        const auto times = static_cast<unsigned>(
            std::ceil(static_cast<double>(samples) * 1000 / kSampleRate / kEchoTickMs));
        echoPlaying_ = true;
        player_.play(
            echo, times, kEchoTickMs, [](double) {}, [this] { echoOver(); });
        return;
    }
    echoOver();
}

void ShadowLoop::echoOver() {
    echoPlaying_ = false;
    player_.stop();
    // Emptied before the call, because the continuation may start a new wait that stores its own.
    auto then = std::exchange(then_, nullptr);
    if (then) {
        then();
    }
}

// mic_ is set only while the handler is borrowed, so a second call leaves the microphone alone.
// After a failure recording_ is already false and stopRecord is skipped.
void ShadowLoop::endRecording() {
    if (mic_) {
        if (recording_) {
            mic_->stopRecord();
        }
        mic_->onFailure = std::move(micFailure_);
        micFailure_ = nullptr;
        mic_.reset();
    }
    recording_ = false;
    echo_.reset();
}

void ShadowLoop::cancel() {
    timer_.reset();
    if (ring_ != nullptr) {
        ring_->stop();
    }
    endRecording();
    player_.stop();
    echoPlaying_ = false;
    then_ = nullptr;
}

}  // namespace practice
