/*
 * Stands in for the media module's microphone: calls pass through real(), which fetches it and on
 * first contact hands over the support-change listener. Only isSupported(), recheck() and start()
 * may load the module. The setters store their value and forward it only if the module is loaded,
 * and start() sends the stored settings again.
 */
#include "desktop/loaders/LazyMicrophone.h"

#include "desktop/loaders/LazySoundService.h"

namespace desktop {

device::Microphone* LazyMicrophone::real() const {
    MediaServices* media = module_.media();
    if (!media) {
        return nullptr;
    }
    device::Microphone* mic = &media->microphone();
    if (!handedOn_) {
        // Its first probe may answer later, and the listener asked to hear it.
        handedOn_ = true;
        mic->setOnSupportChange(onSupportChange_);
    }
    return mic;
}

bool LazyMicrophone::isSupported() const {
    device::Microphone* mic = real();
    return mic && mic->isSupported();
}

void LazyMicrophone::recheck() {
    if (device::Microphone* mic = real()) {
        mic->recheck();
    }
}

void LazyMicrophone::setOnSupportChange(std::function<void()> onChange) {
    onSupportChange_ = onChange;
    // loaded() is asked first because real() would load the module. It can be true while real()
    // still gives null, when the library opened but made no service.
    if (device::Microphone* mic = module_.loaded() ? real() : nullptr) {
        mic->setOnSupportChange(std::move(onChange));
    }
}

void LazyMicrophone::setGain(double gain) {
    gain_ = gain;
    if (device::Microphone* mic = module_.loaded() ? real() : nullptr) {
        mic->setGain(gain);
    }
}

void LazyMicrophone::setSilenceLevel(double level, double timeoutMs) {
    silenceLevel_ = level;
    silenceTimeoutMs_ = timeoutMs;
    if (device::Microphone* mic = module_.loaded() ? real() : nullptr) {
        mic->setSilenceLevel(level, timeoutMs);
    }
}

double LazyMicrophone::activityLevel() const {
    device::Microphone* mic = module_.loaded() ? real() : nullptr;
    return mic ? mic->activityLevel() : 0;
}

bool LazyMicrophone::start(Block onBlock) {
    device::Microphone* mic = real();
    if (!mic) {
        return false;
    }
    // Values set before the load reached only the fields, so they are sent here: after an early
    // setGain(70) the microphone gets 70, otherwise the default 50.
    mic->setGain(gain_);
    mic->setSilenceLevel(silenceLevel_, silenceTimeoutMs_);
    mic->setOnFailure(onFailure_);
    return mic->start(std::move(onBlock));
}

void LazyMicrophone::stop() {
    if (device::Microphone* mic = module_.loaded() ? real() : nullptr) {
        mic->stop();
    }
}

void LazyMicrophone::setOnFailure(std::function<void()> onFailure) {
    onFailure_ = onFailure;
    if (device::Microphone* mic = module_.loaded() ? real() : nullptr) {
        mic->setOnFailure(std::move(onFailure));
    }
}

}  // namespace desktop
