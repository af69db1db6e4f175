#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAudioSink;
class QIODevice;
class QTimer;

namespace desktop {

// The one sound output of the application: a single long-lived QAudioSink that mixes every
// voice playing, with the clock that says when each frame was really heard. It lives on the
// user-interface thread, like everything it calls back.
//
// The clock is the sink's processedUSecs(), counted in frames of one continuous output stream.
// A voice's first frame is heard when the clock passes the stream frame it was mixed into; its
// end comes when the clock passes its last frame, not when that frame was handed to the sink
// (which runs up to 145 ms ahead). processedUSecs() already leaves out the sink's latency: the
// moments agree within a few milliseconds with the sink's monitor. It may leap ahead by up to a
// buffer for a moment (a new stream, an underrun), so the clock never runs faster than real
// time.
//
// How the sink is fed (facts measured with PulseAudio on Qt 6.4):
// - In push mode, by our own timer every 10 ms and at once on play(): Qt's pull mode asks only
//   on its own 20 ms timer, so a sound on an idle sink started 21 ms after play(); pushed, it
//   starts within 2 ms.
// - While any voice plays or its last frames are still on their way, the buffer is kept full,
//   with silence around the voices; a sink that runs dry mid-sound stumbles. Once every voice
//   has really ended nothing more is written, and the buffer drains.
// - A play() while the buffer still holds only silence (just after an end), and a stop() of
//   the last voice, start the stream afresh (about 1.5 ms): the new sound does not wait behind
//   the silence, and a stopped one falls silent at once.
// - On OpenError, FatalError or IOError, or when the clock stands still for a second while a
//   voice waits for it, the sink is dropped and a new one is made at the next play().
//
// Without a working sink (no audio server at all, or it went away) voices play silently on the
// monotonic clock: they are pulled at the rate they would be heard and end on time, so the
// application's timing goes on. Nothing here waits for the audio server, except the first open
// for AudioServerProbe's answer (a few ms, asked on a thread since the output was made, so
// usually in already; at most its deadline). Qt would wait for a server that does not answer
// (30 s at its first connection, for ever in a new sink's start), so such a server is never
// handed to Qt: sounds play silently, and before each later sink the server is asked again in
// the background, as after a sink that stood still; a sink is made only once it has answered.
//
// Deleting a QAudioSink turns the event loop once (Qt's PulseAudio sink processes events in its
// destructor). After exec() has returned, while main() tears the application down, that turn
// would run tasks and timers of objects already destroyed. So the sink goes when the application
// is about to quit, while everything still stands; sounds still playing then, or started later,
// play silently.
class AudioOutput {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;

    // Fills up to `frames` interleaved stereo frames; fewer means the voice has no more. Called
    // on this thread, while mixing; it must not call back into the output.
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
    // The moment its first frame was heard, or -1 while it was not. Right after a stream starts
    // Qt's clock runs ahead by the sink's latency for a few periods and then waits for the
    // audio to catch up; an estimate made then is early, never late, so the latest estimate
    // is kept. When a voice ends, its start is settled.
    double startedAtMs(VoiceId id) const;

    // True while there is no working sink: voices play silently on the monotonic clock.
    bool silent() const { return sink_ == nullptr; }
    // Milliseconds of the steady (monotonic) clock, the clock of the moments above.
    static double monotonicMs();

private:
    struct Voice;

    // Mixes the next `frames` stream frames of every voice into `out` (may be null: silently).
    void mix(float* out, std::size_t frames);
    // Writes what the sink has room for.
    void feed();
    double playedFrames() const;
    void openSink();
    void startStream();
    void stopStream();
    // Takes the sink out of use, the clock going on silently; the caller deletes it.
    QAudioSink* detachSink();
    void dropSink(const char* why);
    // At the application's quit: see the class comment.
    void close();
    void goSilent();
    void renderSilently();
    void onTick();
    void scheduleTick();
    // How long the clock has stood still while voices waited for it.
    double stalledMs() const;
    Voice* find(VoiceId id) const;

    QAudioSink* sink_ = nullptr;
    QIODevice* stream_ = nullptr;       // the sink's push device, while its stream runs
    bool sinkFloat_ = true;             // the sink takes float samples (else 16-bit)
    bool sinkStopped_ = false;          // its stream was stopped; started again at the next play
    std::int64_t head_ = 0;             // stream frames mixed so far
    std::int64_t sinkBase_ = 0;         // stream frame of the current sink stream's first frame
    double silentEpochMs_ = 0;          // silent clock: monotonic moment of stream frame 0
    mutable double lastPlayed_ = 0;     // the clock only moves forward
    mutable double lastAdvanceMs_ = 0;  // when it last moved
    mutable double lastReadingMs_ = 0;  // when the sink's clock was last read
    double busySinceMs_ = 0;            // when the output last went from idle to playing
    bool warned_ = false;
    bool closed_ = false;         // the application quits: no sink any more
    bool recheckServer_ = false;  // a sink stood still: a fresh probe must answer before the next
    std::unique_ptr<QTimer> tick_;
    std::vector<std::unique_ptr<Voice>> voices_;
    std::vector<float> mixed_;
    std::vector<std::int16_t> mixed16_;  // the same, for a sink that takes 16-bit samples
    std::vector<float> voiceBuffer_;
    std::vector<char> pending_;  // mixed bytes the sink did not take yet, written first
    VoiceId nextId_ = 1;
};

}  // namespace desktop
