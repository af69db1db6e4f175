/*
 * Captures mono samples from the default input and hands them to a listener as scaled float
 * blocks. start() opens the source and connects its stream to read(), which converts, scales,
 * measures and either drops or delivers each block. While a capture runs, a timer calls check(),
 * and both a stall and a source error end in fail(), which stops the capture and queues the
 * notice. A null source_ means idle, and the handlers test it first. Connections use context_ as
 * receiver, so dropping a source cuts its handlers and destroying context_ drops a notice still
 * queued.
 */
#include "desktop/QtMicrophone.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "desktop/AudioOutput.h"
#include "desktop/AudioServerProbe.h"

namespace desktop {

QtMicrophone::QtMicrophone()
    : watch_(std::make_unique<QTimer>()), context_(std::make_unique<QObject>()) {
    watch_->setInterval(250);
    QObject::connect(watch_.get(), &QTimer::timeout, context_.get(), [this] { check(); });
    // isSupported() answers no until the probe reports Ready, so the probe starts here, ahead of
    // the first start().
    AudioServerProbe::start();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, context_.get(), [this] { close(); });
    }
}

QtMicrophone::~QtMicrophone() {
    onFailure_ = nullptr;
    stop();
}

bool QtMicrophone::isSupported() const {
    if (closed_ || AudioServerProbe::result().answer != AudioServerProbe::Answer::Ready) {
        return false;
    }
    return !defaultInput().isNull();
}

QAudioDevice QtMicrophone::defaultInput() {
    // The server's own default, which Qt 6.4 does not always take for its default.
    const std::string wanted = AudioServerProbe::result().defaultSource;
    if (!wanted.empty()) {
        for (const QAudioDevice& d : QMediaDevices::audioInputs()) {
            if (d.id().toStdString() == wanted) {
                return d;
            }
        }
    }
    return QMediaDevices::defaultAudioInput();
}

void QtMicrophone::setSilenceLevel(double level, double timeoutMs) {
    // The level is on the scale of lastPeak_, 0 to 100; 0 lets every block through, and a timeout
    // of 0 never forces a silent one out.
    silenceLevel_ = std::clamp(level, 0.0, 100.0);
    silenceTimeoutMs_ = std::max(0.0, timeoutMs);
}

double QtMicrophone::activityLevel() const {
    return source_ ? lastPeak_ : 0;
}

bool QtMicrophone::start(Block onBlock) {
    // Checked before stop(), so a refused call leaves a running capture as it was.
    if (!onBlock || !isSupported()) {
        return false;
    }
    stop();
    const QAudioDevice device = defaultInput();
    QAudioFormat format;
    format.setSampleRate(kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    float_ = device.isFormatSupported(format);
    if (!float_) {
        format.setSampleFormat(QAudioFormat::Int16);
    }
    source_ = new QAudioSource(device, format);
    // bytesForDuration() takes microseconds: 10 ms is 441 frames, 1764 bytes as float or 882 as
    // 16-bit.
    source_->setBufferSize(format.bytesForDuration(kBlockMs * 1000));
    QObject::connect(source_, &QAudioSource::stateChanged, context_.get(), [this](QAudio::State s) {
        if (source_ && s == QAudio::StoppedState && source_->error() != QAudio::NoError) {
            fail();
        }
    });
    stream_ = source_->start();
    if (!stream_ || source_->state() == QAudio::StoppedState ||
        source_->error() == QAudio::OpenError || source_->error() == QAudio::FatalError) {
        std::fprintf(stderr, "sound: the microphone cannot be opened\n");
        release();
        return false;
    }
    QObject::connect(stream_, &QIODevice::readyRead, context_.get(), [this] { read(); });
    onBlock_ = std::move(onBlock);
    lastPeak_ = 0;
    // Both clocks start now, so the first block gets the full stall limit and the silence timeout
    // counts from the start.
    lastDataMs_ = lastDeliveredMs_ = AudioOutput::monotonicMs();
    watch_->start();
    return true;
}

void QtMicrophone::read() {
    if (!stream_ || !source_) {
        return;
    }
    // The source knows what it holds; its device says nothing of it.
    const qint64 available = source_ ? source_->bytesAvailable() : 0;
    const int sampleBytes = float_ ? 4 : 2;
    if (available < sampleBytes) {
        return;
    }
    // Whole samples only: of 1767 float bytes, 1764 are read and 3 wait for the next call.
    raw_.resize(static_cast<std::size_t>(available - available % sampleBytes));
    const qint64 got = stream_->read(raw_.data(), static_cast<qint64>(raw_.size()));
    if (got < sampleBytes) {
        return;
    }
    const auto n = static_cast<std::size_t>(got / sampleBytes);
    block_.resize(n);
    // Gain 50 leaves samples unchanged and 100 doubles them.
    const float scale = static_cast<float>(gain_ / 50.0);
    float peak = 0;
    for (std::size_t i = 0; i < n; ++i) {
        float v;
        if (float_) {
            std::memcpy(&v, raw_.data() + i * 4, 4);
        } else {
            std::int16_t s;
            std::memcpy(&s, raw_.data() + i * 2, 2);
            v = static_cast<float>(s) / 32768.0f;
        }
        v = std::clamp(v * scale, -1.0f, 1.0f);
        block_[i] = v;
        peak = std::max(peak, std::fabs(v));
    }
    const double now = AudioOutput::monotonicMs();
    // Set for silent blocks too, so that silence is not taken for a stall.
    lastDataMs_ = now;
    lastPeak_ = static_cast<double>(peak) * 100.0;
    // With level 10 and timeout 2000, blocks peaking at 5 are dropped until 2 s after the last
    // delivery; then one goes out and the wait restarts.
    const bool timedOut = silenceTimeoutMs_ > 0 && now - lastDeliveredMs_ >= silenceTimeoutMs_;
    if (silenceLevel_ > 0 && lastPeak_ < silenceLevel_ && !timedOut) {
        return;
    }
    lastDeliveredMs_ = now;
    // The listener may stop the microphone from inside.
    Block deliver = onBlock_;
    // stop() clears onBlock_, so the copy keeps the callable alive during its own call.
    deliver(block_.data(), n);
}

void QtMicrophone::check() {
    if (source_ && AudioOutput::monotonicMs() - lastDataMs_ > kStallMs) {
        fail();
    }
}

void QtMicrophone::fail() {
    // stop() below clears source_, so a second report of the same break ends here and gives no
    // second notice.
    if (!source_) {
        return;
    }
    std::fprintf(stderr, "sound: the microphone stopped delivering\n");
    stop();
    // Later, never inside the call that noticed.
    QMetaObject::invokeMethod(
        context_.get(),
        [this] {
            auto notice = onFailure_;
            if (notice) {
                notice();
            }
        },
        Qt::QueuedConnection);
}

void QtMicrophone::close() {
    // Set first: deleting the source turns the event loop, and a start() made from there must be
    // refused.
    closed_ = true;
    watch_->stop();
    onBlock_ = nullptr;
    if (!source_) {
        return;
    }
    QAudioSource* source = source_;
    source_ = nullptr;
    stream_ = nullptr;
    QObject::disconnect(source, nullptr, context_.get(), nullptr);
    source->stop();
    delete source;  // turns the event loop once, while everything it may call still stands
}

void QtMicrophone::stop() {
    watch_->stop();
    onBlock_ = nullptr;
    release();
}

void QtMicrophone::release() {
    if (!source_) {
        return;
    }
    QAudioSource* source = source_;
    // Cleared before the source stops, so a handler that still runs finds the microphone idle and
    // does not report a failure.
    source_ = nullptr;
    if (stream_) {
        QObject::disconnect(stream_, nullptr, context_.get(), nullptr);
    }
    stream_ = nullptr;
    QObject::disconnect(source, nullptr, context_.get(), nullptr);
    source->stop();
    // Not deleted here: this may run inside the source's own signal.
    source->deleteLater();
}

}  // namespace desktop
