#pragma once

#include <memory>

#include "desktop/MediaServices.h"

namespace desktop {

class PulseMicrophone;
class PulseSampleOutput;
class FfmpegPulseSoundService;

// The media module's services on PulseAudio: the sounds and the generated sound play through
// the sound service's one output; the microphone is a source of its own.
class PulseMediaServices : public MediaServices {
public:
    PulseMediaServices();
    ~PulseMediaServices() override;

    device::SoundService& sound() override;
    device::SampleOutput& sampleOutput() override;
    device::Microphone& microphone() override;

private:
    std::unique_ptr<FfmpegPulseSoundService> sound_;
    std::unique_ptr<PulseSampleOutput> sampleOutput_;
    std::unique_ptr<PulseMicrophone> microphone_;
};

}  // namespace desktop
