#pragma once

#include <functional>
#include <memory>
#include <string>

namespace device {

// One MP3 sound: the whole file is read and decoded by load() before it can play.
class Sound {
public:
    // Once destroyed it calls nothing: neither a load's `done` still on its way nor `onEnd`.
    // Its owner may let it go at any moment without guarding its callbacks.
    virtual ~Sound() = default;
    // `done(true)` once decoded; `done(false)` when the file cannot be read or decoded.
    virtual void load(const std::string& localPath, std::function<void(bool ok)> done) = 0;
    virtual bool loaded() const = 0;
    virtual void play(double startMs = 0) = 0;
    virtual void stop() = 0;
    virtual bool playing() const = 0;
    virtual double positionMs() const = 0;
    virtual double lengthMs() const = 0;
    // Called once when playback reaches the end (not after stop()).
    virtual void setOnEnd(std::function<void()> onEnd) = 0;
    // Loads from now on play `tempo` times as fast (0.5 to 1 for a learner), at the same pitch;
    // position and length are then those of the stretched sound. 1, the default, plays the file
    // as it is.
    virtual void setTempo(double tempo) = 0;
};

class SoundService {
public:
    virtual ~SoundService() = default;
    virtual std::unique_ptr<Sound> createSound() = 0;
};

}  // namespace device
