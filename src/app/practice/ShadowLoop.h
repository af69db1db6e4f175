#pragma once

#include <functional>
#include <memory>

#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordingPlayer.h"
#include "toolkit/Subscription.h"

namespace tk {
class BytesData;
class Node;
}  // namespace tk

class CustomMic;

namespace practice {

class CountdownRing;

// What a lesson screen does after a line under the learner's practice choices: how often the line
// plays before the next, and, with shadowing on, the wait in its place of the screen's own pause:
// the line's length as heard times the factor, with a countdown ring on the play control, and with
// echo on the learner recorded meanwhile and played back before going on. Echo recordings live
// only until the wait is over or cancelled; nothing is stored.
class ShadowLoop {
public:
    // The recording plays back in ticks of this length, as the recording step's does.
    static constexpr double kEchoTickMs = 100;

    ShadowLoop();
    ~ShadowLoop();
    ShadowLoop(const ShadowLoop&) = delete;
    ShadowLoop& operator=(const ShadowLoop&) = delete;

    // The control the ring is laid over (it follows the control's size), or none.
    void setRingHost(tk::Node* control);

    // The line that just ended: true when it is to play again (fewer plays than the repeat
    // count); the play is counted.
    bool playAgain();
    // Another line became current, or the learner restarted one: the plays count afresh.
    void lineChanged() { plays_ = 0; }

    // With shadowing off: false, and nothing happens. Otherwise waits `heardMs` × the factor
    // (recording the learner with echo on and a microphone), plays the echo back if anything
    // was recorded, then calls `then`. A wait under way is replaced.
    bool wait(double heardMs, std::function<void()> then);
    // Ends the wait, the recording and the playback, without calling on.
    void cancel();

    bool waiting() const { return timer_.active(); }
    bool recording() const { return recording_; }
    bool echoPlaying() const { return echoPlaying_; }
    double waitMs() const { return waitMs_; }
    CountdownRing* ring() const { return ring_; }

private:
    void waitOver();
    void endRecording();
    void echoOver();

    tk::Node* host_ = nullptr;
    CountdownRing* ring_ = nullptr;
    unsigned plays_ = 0;
    double waitMs_ = 0;
    tk::Subscription timer_;
    std::function<void()> then_;

    std::shared_ptr<CustomMic> mic_;
    std::function<void()> micFailure_;  // the recorder's own notice, given back after the echo
    std::shared_ptr<tk::BytesData> echo_;
    bool recording_ = false;
    bool echoFailed_ = false;
    bool echoPlaying_ = false;
    RecordingPlayer player_;
};

}  // namespace practice
