#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace desktop {

// Decodes a whole sound file (MP3, or anything else FFmpeg reads) into interleaved 32-bit float
// samples at the file's own rate. A mono file stays mono; more than two channels are mixed to
// stereo. Resampling to the output's rate is left to playback (PcmReader): done here it added
// some 40% to a load, which the learner waits for, for work that playback spreads thinly.
//
// The length is exact when the file says how much encoder delay and padding it carries (a
// LAME/Info or Xing tag): FFmpeg's MP3 demuxer passes the tag on as skip-samples side data and the
// decoder trims by it, so nothing is trimmed here. Without a tag the padding is unknown and stays.
//
// Thread-safe: every call has its own FFmpeg contexts, so loads may run on worker threads. The
// second half of a long file is decoded on Qt's global thread pool.
class FfmpegDecoder {
public:
    struct Pcm {
        int sampleRate = 0;
        int channels = 0;
        std::vector<float> samples;  // interleaved, frames() * channels values

        std::size_t frames() const {
            return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
        }
        double lengthMs() const {
            return sampleRate > 0 ? static_cast<double>(frames()) * 1000.0 / sampleRate : 0.0;
        }
    };

    struct Result {
        std::shared_ptr<const Pcm> pcm;  // null on failure
        std::string error;               // why, on failure
        bool ok() const { return pcm != nullptr; }
    };

    // Reads and decodes `path` whole. A file that cannot be opened, holds no audio stream, or
    // yields no sound is a failure; so is one where most packets fail to decode (not a sound file
    // at all), while an odd damaged frame in a real file is skipped.
    //
    // With `threads` above 1, a file long enough is decoded as two halves at once.
    //
    // A header may claim any length and a table any packets: the room set aside ahead and the
    // packets read are bounded by the file's size, the sound grows as packets decode, up to
    // `maxSamples`; a file beyond, or a decode that runs out of memory, is a failure like any.
    static Result decodeFile(const std::string& path, int maxChannels = 2, int threads = 2,
                             std::size_t maxSamples = kMaxSamples);

    // The most a sound may hold: 512 MB, 23 minutes of 48 kHz stereo; a line is seconds.
    static constexpr std::size_t kMaxSamples = std::size_t{1} << 27;
    // The largest single block FFmpeg may allocate while reading a sound (its frames and packets
    // are far smaller).
    static constexpr std::size_t kMaxFfmpegBlockBytes = std::size_t{64} << 20;
    // Room set aside ahead per byte of packets, at most: MP3 decodes to 16 samples a byte or
    // fewer, speech codecs at their lowest rates to some 50; beyond, the sound grows as it
    // decodes.
    static constexpr std::size_t kReservedSamplesPerByte = 64;

    // Below this many packets (about 2.6 s of MP3) a file is decoded in one go.
    static constexpr std::size_t kPacketsToSplit = 100;
    // Frames the second half decodes ahead of its start and drops: a frame's bits may begin up
    // to 511 bytes back (some five frames at the lowest MPEG-1 rates), and its sound overlaps
    // the frame before.
    static constexpr std::size_t kSettlePackets = 10;
};

}  // namespace desktop
