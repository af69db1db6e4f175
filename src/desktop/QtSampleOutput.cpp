#include "desktop/QtSampleOutput.h"

#include <memory>
#include <utility>

#include "desktop/AudioOutput.h"

namespace desktop {

bool QtSampleOutput::start(Pull pull, std::function<void()> onEnd) {
    if (!pull) {
        return false;
    }
    stop();
    // The id is known only once play() returns; the notice comes later.
    auto id = std::make_shared<AudioOutput::VoiceId>(0);
    *id = voice_ =
        output_.play(std::move(pull), [this, id, onEnd = std::move(onEnd)](double, double) {
            if (*id != voice_) {
                return;
            }
            voice_ = 0;
            // The notice may start another sound: call a copy.
            auto notice = onEnd;
            if (notice) {
                notice();
            }
        });
    return true;
}

void QtSampleOutput::stop() {
    if (voice_ != 0) {
        output_.stop(voice_);
        voice_ = 0;
    }
}

bool QtSampleOutput::running() const {
    return voice_ != 0 && output_.active(voice_);
}

}  // namespace desktop
