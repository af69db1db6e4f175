/*
 * Mixes the started sounds whenever the test calls pull(), which stands in for the sink's clock.
 * Sounds are known by handle, because callbacks may start or stop others and so move or remove
 * entries of sounds_. A sound leaves through stop(), which is counted and gives no end notice, or
 * by filling too few frames in pull(), which gives the notice and is not counted.
 */
#include "support/FakeSampleOutput.h"

#include <algorithm>

FakeSampleOutput::Handle FakeSampleOutput::start(Pull pull, std::function<void()> onEnd) {
    if (failStart_ || !pull) {
        return 0;
    }
    ++starts_;
    sounds_.push_back({next_, std::move(pull), std::move(onEnd)});
    // Handles count up from 1, which leaves 0 to mean that the start failed.
    return next_++;
}

// The pointer holds only until sounds_ changes, so look the handle up again after running any
// callback.
FakeSampleOutput::Sound* FakeSampleOutput::find(Handle sound) {
    auto it = std::find_if(sounds_.begin(), sounds_.end(),
                           [sound](const Sound& s) { return s.handle == sound; });
    return it == sounds_.end() ? nullptr : &*it;
}

void FakeSampleOutput::stop(Handle sound) {
    if (Sound* s = find(sound)) {
        ++stops_;
        sounds_.erase(sounds_.begin() + (s - sounds_.data()));
    }
}

bool FakeSampleOutput::running(Handle sound) const {
    return std::any_of(sounds_.begin(), sounds_.end(),
                       [sound](const Sound& s) { return s.handle == sound; });
}

double FakeSampleOutput::playedMs(Handle sound) const {
    auto it = std::find_if(sounds_.begin(), sounds_.end(),
                           [sound](const Sound& s) { return s.handle == sound; });
    if (clockless_ || it == sounds_.end()) {
        return -1;
    }
    // With 44100 frames pulled and a latency of 4410 this gives 900 ms. The comparison keeps the
    // unsigned subtraction from wrapping while less than the latency has been pulled.
    return static_cast<double>(it->pulled > latency_ ? it->pulled - latency_ : 0) * 1000 / 44100;
}

std::vector<float> FakeSampleOutput::pull(std::size_t frames) {
    std::vector<float> mix;
    // A snapshot of handles: a sound started from inside a callback is first asked at the next
    // pull.
    std::vector<Handle> playing;
    for (const Sound& s : sounds_) {
        playing.push_back(s.handle);
    }
    std::size_t longest = 0;
    for (Handle handle : playing) {
        Sound* sound = find(handle);
        if (sound == nullptr) {
            continue;  // stopped by another sound's generator or notice
        }
        // The generator may stop or start sounds from inside: keep what we call alive.
        Pull pull = sound->pull;
        std::vector<float> samples(frames * 2, 0.0f);
        const std::size_t filled = std::min(frames, pull(samples.data(), frames));
        if (Sound* s = find(handle)) {
            s->pulled += filled;
        }
        longest = std::max(longest, filled);
        // The mix grows to the longest fill so far: fills of 4 and 2 frames give 8 floats, and the
        // shorter sound adds to the first 4 only.
        mix.resize(std::max(mix.size(), filled * 2), 0.0f);
        for (std::size_t i = 0; i < filled * 2; ++i) {
            mix[i] += samples[i];
        }
        sound = find(handle);
        if (sound == nullptr || filled == frames) {
            continue;
        }
        // Taken out first because erasing destroys the entry. The sound is gone before its notice
        // runs, so running() is already false for it there.
        auto onEnd = std::move(sound->onEnd);
        sounds_.erase(sounds_.begin() + (sound - sounds_.data()));
        if (onEnd) {
            onEnd();
        }
    }
    mix.resize(longest * 2);
    return mix;
}
