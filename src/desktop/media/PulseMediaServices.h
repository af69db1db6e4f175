#pragma once

#include <memory>

#include "desktop/media/MediaServices.h"

namespace desktop {

class PulseMicrophone;
class PulseSampleOutput;
class FfmpegPulseSoundService;

// The media module's services on PulseAudio, on three connections to the server: the sounds and
// the generated sound play through the sound service's one output, on its connection; the
// microphone records on one of its own and asks whether there is an input on a third.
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
