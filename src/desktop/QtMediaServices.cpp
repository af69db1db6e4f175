#include "desktop/QtMediaServices.h"

#include "desktop/QtMicrophone.h"
#include "desktop/QtSampleOutput.h"
#include "desktop/QtSoundService.h"

namespace desktop {

QtMediaServices::QtMediaServices()
    : sound_(std::make_unique<QtSoundService>()),
      sampleOutput_(std::make_unique<QtSampleOutput>(sound_->output())),
      microphone_(std::make_unique<QtMicrophone>()) {}

QtMediaServices::~QtMediaServices() {
    // The generated sound is a voice of the sound service's output: it goes first.
    sampleOutput_.reset();
    microphone_.reset();
    sound_.reset();
}

device::SoundService& QtMediaServices::sound() {
    return *sound_;
}

device::SampleOutput& QtMediaServices::sampleOutput() {
    return *sampleOutput_;
}

device::Microphone& QtMediaServices::microphone() {
    return *microphone_;
}

}  // namespace desktop
