#pragma once

#include <memory>
#include <string>

#include "device/SoundService.h"

namespace desktop {

class AudioOutput;

// device::SoundService on the desktop: FFmpeg decodes each file whole (FfmpegDecoder), and every
// sound plays through the one shared AudioOutput. Create it on the user-interface thread, after
// the Qt application; its sounds and their callbacks live on that thread.
//
// A load reads and decodes the whole file before it answers, on the user-interface thread, later.
// A line (up to some 20 s) is decoded right away on this thread: a six-second line takes about
// 4.5 ms, half of it on a helper thread, and a hop to a worker thread made it 1.5 ms slower
// (waking idle threads). A longer file would hold up the frames and is decoded on a worker.
// Positions and the end notice follow the output's clock: the end comes when the last sample has
// been heard, once, and never after stop(). With no audio output at all, sounds still load and
// play silently on the monotonic clock, so the application's timing is the same.
//
// With CE_SOUND_LOG=FILE in the environment, the moments each sound was really heard to start
// and end, or was stopped, are appended to FILE, on the steady clock in milliseconds:
//   start <ms> <path>
//   end <ms> <path>      or      stop <ms> <path>
// A start is written with the end or stop that follows it, once the output's clock has settled
// on it (see AudioOutput::startedAtMs); a sound stopped before it was heard has no start line.
class FfmpegPulseSoundService : public device::SoundService {
public:
    enum class Decoding {
        BySize,    // inline up to kInlineBytes, else on the worker
        OnWorker,  // always on the worker
        Inline     // always on this thread
    };
    static constexpr long kInlineBytes = 160 * 1024;  // 20 s of speech at 64 kb/s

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
