#pragma once

#include <memory>

#include "desktop/MediaServices.h"

namespace desktop {

class QtMicrophone;
class QtSampleOutput;
class QtSoundService;

// The media module's services on PulseAudio: the sounds and the generated sound play through
// the sound service's one output; the microphone is a source of its own.
class QtMediaServices : public MediaServices {
public:
    QtMediaServices();
    ~QtMediaServices() override;

    device::SoundService& sound() override;
    device::SampleOutput& sampleOutput() override;
    device::Microphone& microphone() override;

private:
    std::unique_ptr<QtSoundService> sound_;
    std::unique_ptr<QtSampleOutput> sampleOutput_;
    std::unique_ptr<QtMicrophone> microphone_;
};

}  // namespace desktop
