#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "device/Microphone.h"
#include "toolkit/LifeToken.h"

struct pa_stream;
class QObject;
class QTimer;

namespace desktop {

class AudioServerProbe;
class PulseConnection;

// device::Microphone on the desktop: a PulseAudio record stream on the server's default input,
// mono 32-bit float at 44.1 kHz (the server converts), delivered on the user-interface thread as
// blocks arrive (libpulse's callbacks come on that thread: PulseConnection). Gain and silence
// level are ours: the samples are scaled by gain / 50 and held to [-1, 1]; a block whose peak
// (0-100) stays below the silence level is not delivered.
//
// Whether there is a microphone is answered at once from the last AudioServerProbe: the server
// is asked when the microphone is made, again on recheck(), and again when a capture breaks off
// or cannot open (the server may have gone, or come back), never waiting for it. A capture that
// breaks off (the stream or the server fails, or no sample arrives for a second) stops and says
// so once, later, through the failure notice. At the application's quit the capture ends and
// the connections go.
class PulseMicrophone : public device::Microphone {
public:
    static constexpr int kSampleRate = 44100;
    // The server is asked for blocks of this length; shorter means more wake-ups.
    static constexpr int kBlockMs = 10;
    static constexpr int kStallMs = 1000;

    PulseMicrophone();
    ~PulseMicrophone() override;
    PulseMicrophone(const PulseMicrophone&) = delete;
    PulseMicrophone& operator=(const PulseMicrophone&) = delete;

    bool isSupported() const override;
    void recheck() override;
    void setOnSupportChange(std::function<void()> onChange) override {
        onSupportChange_ = std::move(onChange);
    }
    void setGain(double gain) override { gain_ = gain; }
    void setSilenceLevel(double level, double timeoutMs) override;
    double activityLevel() const override;
    bool start(Block onBlock) override;
    void stop() override;
    void setOnFailure(std::function<void()> onFailure) override {
        onFailure_ = std::move(onFailure);
    }

private:
    void probed();
    void serverChanged();
    bool openStream();
    void read();
    void deliver();
    void check();
    void fail();
    void release();
    // At the application's quit.
    void close();
    static void streamStateChanged(pa_stream* stream, void* self);
    static void streamReadable(pa_stream* stream, std::size_t bytes, void* self);

    double gain_ = 50;
    double silenceLevel_ = 10;
    double silenceTimeoutMs_ = 0;
    double lastPeak_ = 0;
    double lastDeliveredMs_ = 0;
    double lastDataMs_ = 0;
    bool capturing_ = false;
    bool closed_ = false;
    bool reading_ = false;   // inside the stream's read callback
    tk::LifeToken capture_;  // renewed per capture, so that a late failure finds its own
    pa_stream* stream_ = nullptr;
    pa_stream* doomed_ = nullptr;  // let go once its read callback returns
    std::unique_ptr<QObject> context_;
    std::unique_ptr<QTimer> watch_;
    std::unique_ptr<PulseConnection> server_;
    std::unique_ptr<AudioServerProbe> probe_;
    Block onBlock_;
    std::function<void()> onFailure_;
    std::function<void()> onSupportChange_;
    std::vector<float> block_;
};

}  // namespace desktop
