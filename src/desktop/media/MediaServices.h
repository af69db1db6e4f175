#pragma once

namespace device {
class Microphone;
class SampleOutput;
class SoundService;
}  // namespace device

namespace desktop {

// What the media module gives the application: the MP3 sounds, the generated sound and the
// microphone.
class MediaServices {
public:
    virtual ~MediaServices() = default;
    virtual device::SoundService& sound() = 0;
    virtual device::SampleOutput& sampleOutput() = 0;
    virtual device::Microphone& microphone() = 0;
};

}  // namespace desktop
