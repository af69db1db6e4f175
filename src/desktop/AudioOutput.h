#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAudioSink;
class QTimer;

namespace desktop {

// The one sound output of the application: a single long-lived pull-mode QAudioSink that mixes
// every voice playing, with the clock that says when each frame was really heard. It lives on
// the user-interface thread, like everything it calls back.
//
// The clock is the sink's processedUSecs(), counted in frames of one continuous output stream.
// A voice's first frame is heard when the clock passes the stream frame it was mixed into; its
// end comes when the clock passes its last frame, not when that frame was handed to the sink
// (which runs about 130 ms ahead).
//
// How the sink is fed (facts measured with PulseAudio on Qt 6.4):
// - While a voice plays, or its last frames are still on their way, the generator hands out
//   silence around the voices and never 0 bytes: a sink that runs dry goes Idle.
// - Once every voice has really ended it does return 0 bytes: the sink idles and PulseAudio's
//   buffer empties, and the next play() wakes it with readyRead(). A sound then starts about
//   20 ms after play() (Qt's 20 ms feeding period) instead of behind 130 ms of queued silence.
// - stop() of the last voice stops the sink's stream, dropping what is queued, so a stopped
//   sound falls silent at once; the next play() starts it again (about 1.5 ms).
// - On OpenError, FatalError or IOError, or when the clock stands still for a second while a
//   voice waits for it, the sink is dropped and a new one is made at the next play().
//
// Without a working sink (no audio server at all, or it went away) voices play silently on the
// monotonic clock: they are pulled at the rate they would be heard and end on time, so the
// application's timing goes on. Nothing here ever waits for the audio server.
class AudioOutput {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;

    // Fills up to `frames` interleaved stereo frames; fewer means the voice has no more. Called
    // on this thread, while mixing; it must not call back into the output.
    using Pull = std::function<std::size_t(float* interleaved, std::size_t frames)>;
    using VoiceId = std::uint64_t;

    struct Events {
        // The monotonic moment (ms, steady clock) its first frame was heard.
        std::function<void(double atMs)> started;
        // The moment its last frame was heard: the voice is over. Never after stop().
        std::function<void(double atMs)> ended;
    };

    AudioOutput();
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Starts mixing a voice. Its events come later, from the output's own timer, never inside a
    // call made to the output.
    VoiceId play(Pull pull, Events events);
    // Ends a voice without its end notice. Unknown or finished voices are ignored.
    void stop(VoiceId id);
    bool active(VoiceId id) const;
    // Milliseconds of the voice heard so far: 0 until its first frame is heard.
    double heardMs(VoiceId id) const;

    // True while there is no working sink: voices play silently on the monotonic clock.
    bool silent() const { return sink_ == nullptr; }
    // Milliseconds of the steady (monotonic) clock, the clock of the events.
    static double monotonicMs();

private:
    class Generator;
    struct Voice;

    bool wantsData() const;
    // Mixes the next `frames` stream frames of every voice into `out` (may be null: silently).
    void mix(float* out, std::size_t frames);
    double playedFrames() const;
    void openSink();
    void restartSink();
    void dropSink(const char* why);
    void goSilent();
    void renderSilently();
    void onTick();
    void scheduleTick();
    // How long the clock has stood still while voices waited for it.
    double stalledMs() const;
    Voice* find(VoiceId id) const;

    std::unique_ptr<Generator> generator_;
    QAudioSink* sink_ = nullptr;
    bool sinkFloat_ = true;        // the sink takes float samples (else 16-bit)
    bool sinkStopped_ = false;     // its stream was stopped after a stop(); started at next play
    std::int64_t head_ = 0;        // stream frames handed out so far
    std::int64_t sinkBase_ = 0;    // stream frame of the current sink stream's first frame
    double silentEpochMs_ = 0;     // silent clock: monotonic moment of stream frame 0
    mutable double lastPlayed_ = 0;       // the clock only moves forward
    mutable double lastAdvanceMs_ = 0;    // when it last moved
    double busySinceMs_ = 0;              // when the output last went from idle to playing
    bool warned_ = false;
    std::unique_ptr<QTimer> tick_;
    std::vector<std::unique_ptr<Voice>> voices_;
    std::vector<float> scratch_;
    std::vector<float> voiceBuffer_;
    VoiceId nextId_ = 1;
};

}  // namespace desktop
