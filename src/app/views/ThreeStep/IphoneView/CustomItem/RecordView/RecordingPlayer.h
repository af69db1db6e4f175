#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "device/SampleOutput.h"
#include "toolkit/BytesData.h"
#include "toolkit/Subscription.h"

// Plays a learner's recording (mono 32-bit float samples) on the generated-sound output, the same
// sample on both channels, with a bar that follows the recording's ticks rather than the sound.
// It stops only its own sound, and stops it when it goes.
class RecordingPlayer {
public:
    RecordingPlayer() = default;
    ~RecordingPlayer();
    RecordingPlayer(const RecordingPlayer&) = delete;
    RecordingPlayer& operator=(const RecordingPlayer&) = delete;

    // Stops what plays, then plays `bytes` from its start: `onTick(rate)` after each of `times`
    // ticks of `tickMs`, and `onOver()` after the last. Only whole samples are played (a stored
    // buffer may end in part of one). Nothing to play (no ticks or no whole sample): `onOver()` at
    // once, and false.
    bool play(std::shared_ptr<tk::BytesData> bytes, unsigned times, double tickMs,
              std::function<void(double)> onTick, std::function<void()> onOver);
    // Silences the sound and stops the bar.
    void stop();

    bool soundPlaying() const { return sound_ != 0; }
    bool barRunning() const { return bar_.active(); }
    unsigned ticks() const { return ticks_; }

private:
    device::SampleOutput::Handle sound_ = 0;
    std::size_t next_ = 0;  // the next sample to play
    unsigned ticks_ = 0;
    unsigned times_ = 0;
    std::function<void(double)> onTick_;
    std::function<void()> onOver_;
    tk::Subscription bar_;
};
