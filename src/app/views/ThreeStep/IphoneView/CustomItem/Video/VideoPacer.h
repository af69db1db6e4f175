#pragma once

#include <deque>
#include <memory>

#include "device/RtmpStream.h"

// When each picture of a stream shows: when a clock of the stream reaches its time. The clock is
// the sound's, where the ear is, while the stream's sound plays; the wall clock while there is no
// sound, or while the sound's clock stands still. The first picture after a start or a seek shows
// at once and waits there for the sound to begin. A picture whose time has passed by the time it
// could show is skipped for a later one.
class VideoPacer {
public:
    using Frame = std::shared_ptr<const device::VideoFrame>;

    // How long the first picture waits for the sound to be heard before the wall clock goes on.
    static constexpr double kSoundWaitMs = 500;
    // The sound's clock standing still this long: the wall clock goes on from there.
    static constexpr double kStallMs = 250;
    // The longest time between two looks at the clocks while a picture waits.
    static constexpr double kLookMs = 10;
    // A picture this close to the clock is due: the stream's times are rounded to milliseconds.
    static constexpr double kSlack = 0.0005;
    // A picture this far behind the wall clock comes after a stall: the clock starts again there.
    static constexpr double kBehind = 0.5;

    void add(Frame frame);
    // The picture to show at `nowMs` on the wall clock, or none. `heard` is the stream time at
    // the ear, below 0 while none of its sound is heard; `soundComing`, that the stream's sound
    // is playing or about to.
    Frame take(double nowMs, double heard, bool soundComing);
    // Milliseconds to the next look; below 0 while nothing waits (the next add() asks for one).
    double nextLookMs(double nowMs) const;
    void pause(double nowMs);
    void resume(double nowMs);
    // A seek or a new play: nothing waits, and the next picture shows at once.
    void restart();
    // Timed pictures wait to be shown.
    bool waiting() const { return !queue_.empty() && shown_ >= 0; }
    // The time of the timed picture on show; below 0 before the first.
    double shownTime() const { return shown_; }

private:
    enum class Mode { Start, SoundWait, Sound, Wall };

    void goWall(double nowMs, double at);
    double wallClock(double nowMs) const { return wallAt_ + (nowMs - wallMs_) / 1000; }
    double clockAt(double nowMs, double heard, bool soundComing);

    std::deque<Frame> queue_;
    Mode mode_ = Mode::Start;
    bool paused_ = false;
    double shown_ = -1;
    double waitSinceMs_ = 0;          // when the first picture showed
    double wallMs_ = 0, wallAt_ = 0;  // the wall clock stood at wallAt_ at wallMs_
    double lastHeard_ = -1;
    double heardMovedMs_ = 0;
    double pausedAt_ = 0;  // the wall clock at the pause
};
