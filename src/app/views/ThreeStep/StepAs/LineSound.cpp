/*
 * Plays one local sound at a time, using a renewed token to silence the callbacks of whatever
 * sound came before.
 */
#include "app/views/ThreeStep/StepAs/LineSound.h"

#include <utility>

#include "app/practice/PracticeSettings.h"
#include "device/Services.h"

bool LineSound::start(const std::string& localPath, std::function<void()> onPlaying,
                      std::function<void()> onEnd) {
    stop();
    device::SoundService* service = device::Services::current().sound;
    if (service == nullptr) {
        return false;
    }
    sound_ = service->createSound();
    if (tempo_ == Tempo::AtLearnerSpeed) {
        sound_->setTempo(practice::PracticeSettings::speed);
    }
    // Renewed before it is watched, so that this load holds the current token; a later start, stop
    // or release makes it expire.
    token_.renew();
    std::weak_ptr<void> token = token_.watch();
    sound_->load(localPath, [this, token, onPlaying = std::move(onPlaying),
                             onEnd = std::move(onEnd)](bool ok) mutable {
        // The token is tested before any member is touched, as the object may be gone by now.
        if (token.expired() || !ok) {
            return;
        }
        sound_->setOnEnd([token, onEnd = std::move(onEnd)] {
            if (!token.expired()) {
                auto end = onEnd;  // the screen may drop this sound, and with it this notice
                end();
            }
        });
        sound_->play(0);
        // Called from a local because it may stop this sound, which can destroy the callback being
        // run.
        auto playing = std::move(onPlaying);
        playing();
    });
    return true;
}

void LineSound::stop() {
    token_.renew();
    if (sound_) {
        sound_->stop();
        sound_.reset();
    }
}

void LineSound::release() {
    token_.renew();
    sound_.reset();
}
