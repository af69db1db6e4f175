#pragma once

#include <memory>
#include <string>

#include "device/SoundService.h"

namespace desktop {

class AudioOutput;

// device::SoundService on the desktop: FFmpeg decodes each file whole and every sound plays
// through the one AudioOutput, on PulseAudio. Made and used on the user-interface thread, after
// the Qt application; a load answers there, later. CE_SOUND_LOG=FILE logs when each sound was
// heard (Shared::note).
class FfmpegPulseSoundService : public device::SoundService {
public:
    enum class Decoding {
        BySize,    // inline up to kInlineBytes (half for a slowed sound), else on the worker
        OnWorker,  // always on the worker
        Inline     // always on this thread
    };
    // 20 s of speech at 64 kb/s. A line this short decodes sooner on this thread than a worker
    // wakes for it; a longer file would hold up the frames.
    static constexpr long kInlineBytes = 160 * 1024;

    explicit FfmpegPulseSoundService(Decoding decoding = Decoding::BySize);
    ~FfmpegPulseSoundService() override;
    FfmpegPulseSoundService(const FfmpegPulseSoundService&) = delete;
    FfmpegPulseSoundService& operator=(const FfmpegPulseSoundService&) = delete;

    std::unique_ptr<device::Sound> createSound() override;

    // True while there is no working audio output and sounds play silently.
    bool silent() const;
    // The one output every sound plays through.
    AudioOutput& output();

    class Clip;
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace desktop
