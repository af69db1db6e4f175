/*
 * Owns the three PulseAudio services and hands out references that stay valid for as long as this
 * object lives.
 */
#include "desktop/media/PulseMediaServices.h"

#include "desktop/media/FfmpegPulseSoundService.h"
#include "desktop/media/PulseMicrophone.h"
#include "desktop/media/PulseSampleOutput.h"

namespace desktop {

// The sample output borrows the sound service's output, so sound_ must be built first; the
// header's declaration order ensures that, not this list.
PulseMediaServices::PulseMediaServices()
    : sound_(std::make_unique<FfmpegPulseSoundService>()),
      sampleOutput_(std::make_unique<PulseSampleOutput>(sound_->output())),
      microphone_(std::make_unique<PulseMicrophone>()) {}

PulseMediaServices::~PulseMediaServices() {
    // The generated sound is a voice of the sound service's output: it goes first.
    sampleOutput_.reset();
    microphone_.reset();
    sound_.reset();
}

device::SoundService& PulseMediaServices::sound() {
    return *sound_;
}

device::SampleOutput& PulseMediaServices::sampleOutput() {
    return *sampleOutput_;
}

device::Microphone& PulseMediaServices::microphone() {
    return *microphone_;
}

}  // namespace desktop
