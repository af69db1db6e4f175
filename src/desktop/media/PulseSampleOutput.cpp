#include "desktop/media/PulseSampleOutput.h"

#include <memory>
#include <utility>

#include "desktop/media/AudioOutput.h"

namespace desktop {

PulseSampleOutput::~PulseSampleOutput() {
    for (Handle voice : voices_) {
        output_.stop(voice);
    }
}

PulseSampleOutput::Handle PulseSampleOutput::start(Pull pull, std::function<void()> onEnd) {
    if (!pull) {
        return 0;
    }
    // The id is known only once play() returns; the notice comes later.
    auto id = std::make_shared<AudioOutput::VoiceId>(0);
    *id = output_.play(std::move(pull), [this, id, onEnd = std::move(onEnd)](double, double) {
        if (voices_.erase(*id) == 0) {
            return;
        }
        // The notice may start another sound: call a copy.
        auto notice = onEnd;
        if (notice) {
            notice();
        }
    });
    voices_.insert(*id);
    return *id;
}

void PulseSampleOutput::stop(Handle sound) {
    if (voices_.erase(sound) != 0) {
        output_.stop(sound);
    }
}

bool PulseSampleOutput::running(Handle sound) const {
    return voices_.count(sound) != 0 && output_.active(sound);
}

double PulseSampleOutput::playedMs(Handle sound) const {
    return running(sound) ? output_.heardMs(sound) : -1;
}

}  // namespace desktop
