#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct pa_stream;
class QTimer;

namespace desktop {

class PulseConnection;

// The one sound output: a PulseAudio stream that mixes every voice, with a clock of the frame at
// the ear, so that positions and ends follow what was heard, not what was written. Without a
// stream, voices play silently on the monotonic clock, so the application's timing goes on. All of
// it, libpulse's callbacks included, runs on the user-interface thread (PulseConnection).
class AudioOutput {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;
    // How long a sound waits for a connection or stream on its way before it plays silently.
    static constexpr int kWaitMs = 250;

    // Fills up to `frames` interleaved stereo frames; fewer means the voice has no more. Called
    // while mixing; it must not call back into the output.
    using Pull = std::function<std::size_t(float* interleaved, std::size_t frames)>;
    using VoiceId = std::uint64_t;

    // Called once its last frame has been heard: the voice is over. Never after stop(). With
    // the moments (ms, steady clock) its first and last frames were heard.
    using Ended = std::function<void(double startedAtMs, double endedAtMs)>;

    AudioOutput();
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Starts mixing a voice. Its end notice comes later, from the output's own timer, never
    // inside a call made to the output.
    VoiceId play(Pull pull, Ended ended);
    // Ends a voice without its end notice. Unknown or finished voices are ignored.
    void stop(VoiceId id);
    bool active(VoiceId id) const;
    // Milliseconds of the voice heard so far: 0 until its first frame is heard.
    double heardMs(VoiceId id) const;
    // The moment its first frame was heard, or -1 while it was not. The stream's clock is an
    // estimate until the server's first timing answers are in; the latest estimate is kept,
    // and when a voice ends its start is settled.
    double startedAtMs(VoiceId id) const;

    // True while voices play (or would play) silently: no stream, and none on its way.
    bool silent() const;
    // Milliseconds of the steady (monotonic) clock, the clock of the moments above.
    static double monotonicMs();

private:
    struct Voice;

    // Mixes the next `frames` stream frames of every voice into `out` (may be null: silently).
    void mix(float* out, std::size_t frames);
    // Writes what the stream has room for, with silence around the voices while any plays.
    void feed();
    double playedFrames() const;
    void serverChanged();
    void openStream();
    void streamReady();
    // Lets the stream go; what it holds is dropped, and the clock goes on silently from there.
    void closeStream();
    void dropStream(const char* why);
    void askTiming();
    // Voices waiting for a connection or stream play silently from their start instead.
    void stopWaiting();
    // At the application's quit: the stream and the connection go while everything still stands;
    // sounds still playing, or started later, play silently.
    void close();
    void goSilent();
    // From head_ on, rather than from the clock, when `fromHead`.
    void renderSilently(bool fromHead = false);
    // Feeds, asks for timing and tells the ends heard; a stream that failed or whose timing
    // answers stopped goes, and the server is asked again.
    void onTick();
    void scheduleTick();
    // How long the clock has stood still while voices waited for it.
    double stalledMs() const;
    Voice* find(VoiceId id) const;
    static void streamStateChanged(pa_stream* stream, void* self);
    static void streamWritable(pa_stream* stream, std::size_t bytes, void* self);

    std::unique_ptr<PulseConnection> server_;
    pa_stream* stream_ = nullptr;
    bool streamReady_ = false;
    bool streamFailed_ = false;         // seen in its callback, dealt with on the next tick
    bool waiting_ = false;              // voices wait for a connection or stream on its way
    bool everDown_ = false;             // the server failed to answer since it last answered
    bool timingAsked_ = false;          // a timing question is on its way
    double lastTimingMs_ = 0;           // when the server last answered one
    std::int64_t head_ = 0;             // stream frames mixed so far
    std::int64_t streamBase_ = 0;       // frame of the current stream's first frame
    double silentEpochMs_ = 0;          // silent clock: monotonic moment of frame 0
    mutable double lastPlayed_ = 0;     // the clock only moves forward
    mutable double lastAdvanceMs_ = 0;  // when it last moved
    mutable double lastReadingMs_ = 0;  // when the stream's clock was last read
    double busySinceMs_ = 0;            // when the output last went from idle to playing
    bool warned_ = false;
    bool closed_ = false;  // the application quits: no stream any more
    std::unique_ptr<QTimer> tick_;
    std::vector<std::unique_ptr<Voice>> voices_;
    std::vector<float> mixed_;
    std::vector<float> voiceBuffer_;
    VoiceId nextId_ = 1;
};

}  // namespace desktop
