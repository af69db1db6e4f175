#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "device/Microphone.h"

class QAudioDevice;
class QAudioSource;
class QTimer;

namespace desktop {

// device::Microphone on the desktop: a QAudioSource on the default input, mono 32-bit float at
// 44.1 kHz (16-bit converted when the input takes no float), read in push mode as blocks
// arrive. Gain and silence level are ours: the samples are scaled by gain / 50 and held to
// [-1, 1]; a block whose peak (0-100) stays below the silence level is not delivered.
//
// Qt waits without limit for a server that accepts but never answers, so the server is asked
// first (AudioServerProbe). A capture that breaks off (the server went away: Qt reports an error,
// or no sample arrives for a second) stops and says so once, later, through the failure notice.
// Sources go when the application is about to quit, while everything they may call still stands
// (deleting one turns the event loop).
class QtMicrophone : public device::Microphone {
public:
    static constexpr int kSampleRate = 44100;
    // Qt's source is asked for blocks of this length; shorter means more wake-ups.
    static constexpr int kBlockMs = 10;
    static constexpr int kStallMs = 1000;

    QtMicrophone();
    ~QtMicrophone() override;
    QtMicrophone(const QtMicrophone&) = delete;
    QtMicrophone& operator=(const QtMicrophone&) = delete;

    bool isSupported() const override;
    void setGain(double gain) override { gain_ = gain; }
    void setSilenceLevel(double level, double timeoutMs) override;
    double activityLevel() const override;
    bool start(Block onBlock) override;
    void stop() override;
    void setOnFailure(std::function<void()> onFailure) override {
        onFailure_ = std::move(onFailure);
    }

private:
    static QAudioDevice defaultInput();
    void read();
    void check();
    void fail();
    void release();
    // At the application's quit: see the class comment.
    void close();

    double gain_ = 50;
    double silenceLevel_ = 10;
    double silenceTimeoutMs_ = 0;
    double lastPeak_ = 0;
    double lastDeliveredMs_ = 0;
    double lastDataMs_ = 0;
    bool float_ = true;
    bool closed_ = false;
    QAudioSource* source_ = nullptr;
    QPointer<QIODevice> stream_;  // Qt deletes it itself when the stream breaks
    std::unique_ptr<QTimer> watch_;
    std::unique_ptr<QObject> context_;
    Block onBlock_;
    std::function<void()> onFailure_;
    std::vector<char> raw_;
    std::vector<float> block_;
};

}  // namespace desktop
