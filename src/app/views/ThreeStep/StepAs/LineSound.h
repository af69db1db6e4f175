#pragma once

#include <functional>
#include <memory>
#include <string>

#include "device/SoundService.h"
#include "toolkit/LifeToken.h"

// One dialogue line's sound, as every lesson screen plays it: loaded from a local file, played from
// its start once loaded. Whatever replaces or drops it also drops its notices, so a late load or
// end never reaches a screen that has moved on.
class LineSound {
public:
    // AtLearnerSpeed: the speaker's line at the speed the learner chose in the side menu.
    enum class Tempo { AsRecorded, AtLearnerSpeed };
    explicit LineSound(Tempo tempo = Tempo::AsRecorded) : tempo_(tempo) {}

    // Stops and drops the sound there was, then loads `localPath` and, once it is loaded, plays it:
    // `onPlaying()` right after it starts, `onEnd()` when it reaches its end. A file that cannot be
    // loaded stays silent and says nothing. False, and silent, without a sound service.
    bool start(const std::string& localPath, std::function<void()> onPlaying,
               std::function<void()> onEnd);
    // Stops the sound and drops it.
    void stop();
    // Drops a sound that has ended, without stopping it again.
    void release();

    // The sound being loaded or played, or nullptr.
    device::Sound* get() const { return sound_.get(); }

private:
    Tempo tempo_;
    std::unique_ptr<device::Sound> sound_;
    tk::LifeToken token_;  // renewed whenever the notices of `sound_` are no longer wanted
};
