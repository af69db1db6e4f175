/*
 * Records from the server's default input and passes scaled float blocks to a listener. A capture
 * begins in start(), which opens a stream at once or leaves that to serverChanged() when the
 * connection is still on its way. From then on libpulse calls back into read(), while a timer
 * watches for a stream that has gone quiet. Trouble met during a capture ends in fail(), which
 * stops the capture first and reports later through the event loop.
 */
#include "desktop/media/PulseMicrophone.h"

#include <pulse/context.h>
#include <pulse/stream.h>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "desktop/media/AudioOutput.h"
#include "desktop/media/AudioServerProbe.h"
#include "desktop/media/PulseConnection.h"

namespace desktop {

namespace {

// The callbacks are cleared before the disconnect, so that ending a stream ourselves is not
// reported back as a failure.
void letGo(pa_stream* stream) {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

}  // namespace

PulseMicrophone::PulseMicrophone()
    : context_(std::make_unique<QObject>()), watch_(std::make_unique<QTimer>()) {
    watch_->setInterval(250);
    QObject::connect(watch_.get(), &QTimer::timeout, context_.get(), [this] { check(); });
    probe_ = std::make_unique<AudioServerProbe>([this] { probed(); });
    probe_->start();
    server_ = std::make_unique<PulseConnection>([this] { serverChanged(); });
    server_->connect();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, context_.get(), [this] { close(); });
    }
}

// The order matters: stop() gives up the stream while its connection still exists, and deleting
// context_ discards queued calls that hold this object's address.
PulseMicrophone::~PulseMicrophone() {
    onFailure_ = nullptr;
    stop();
    context_.reset();
    probe_.reset();
    server_.reset();
}

bool PulseMicrophone::isSupported() const {
    if (closed_) {
        return false;
    }
    const auto& server = probe_->latest();
    return server && server->answer == AudioServerProbe::Answer::Ready &&
           !server->defaultSource.empty();
}

void PulseMicrophone::recheck() {
    if (!closed_) {
        probe_->start();
    }
}

void PulseMicrophone::probed() {
    auto notice = onSupportChange_;
    if (notice) {
        notice();
    }
}

void PulseMicrophone::setSilenceLevel(double level, double timeoutMs) {
    silenceLevel_ = std::clamp(level, 0.0, 100.0);
    silenceTimeoutMs_ = std::max(0.0, timeoutMs);
}

double PulseMicrophone::activityLevel() const {
    return capturing_ ? lastPeak_ : 0;
}

bool PulseMicrophone::start(Block onBlock) {
    if (!onBlock || !isSupported()) {
        return false;
    }
    // Ends a capture already running. It also clears capturing_, so serverChanged() does nothing
    // if connect() below calls it at once.
    stop();
    if (server_->state() == PulseConnection::State::Down ||
        server_->state() == PulseConnection::State::Idle) {
        server_->connect();
    }
    // A stream is made now, or as soon as the connection on its way stands.
    if (server_->state() == PulseConnection::State::Down ||
        (server_->state() == PulseConnection::State::Ready && !openStream())) {
        std::fprintf(stderr, "sound: the microphone cannot be opened\n");
        recheck();
        return false;
    }
    capture_.renew();
    capturing_ = true;
    onBlock_ = std::move(onBlock);
    lastPeak_ = 0;
    // Both clocks start now, so a connection that takes more than kStallMs to bring its first
    // samples counts as a stall.
    lastDataMs_ = lastDeliveredMs_ = AudioOutput::monotonicMs();
    watch_->start();
    return true;
}

void PulseMicrophone::serverChanged() {
    if (!capturing_) {
        return;
    }
    if (server_->state() == PulseConnection::State::Ready && stream_ == nullptr) {
        if (!openStream()) {
            fail();
        }
    } else if (server_->state() == PulseConnection::State::Down) {
        fail();
    }
}

bool PulseMicrophone::openStream() {
    pa_context* context = server_->context();
    if (context == nullptr) {
        return false;
    }
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, kSampleRate, 1};
    stream_ = pa_stream_new(context, "microphone", &format, nullptr);
    if (stream_ == nullptr) {
        return false;
    }
    pa_stream_set_state_callback(stream_, &PulseMicrophone::streamStateChanged, this);
    pa_stream_set_read_callback(stream_, &PulseMicrophone::streamReadable, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // 10 ms is 10000 microseconds, or 441 frames at 44100 Hz; with 4 bytes each that asks for 1764
    // bytes.
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kBlockMs * 1000, &format));
    // The server's default input: no device named.
    if (pa_stream_connect_record(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
        release();
        return false;
    }
    return true;
}

void PulseMicrophone::streamStateChanged(pa_stream* stream, void* self) {
    auto* mic = static_cast<PulseMicrophone*>(self);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        return;
    }
    // Later, outside libpulse's callback, and only for the capture it belonged to.
    std::weak_ptr<void> capture = mic->capture_.watch();
    QMetaObject::invokeMethod(
        mic->context_.get(),
        [mic, capture] {
            if (!capture.expired()) {
                mic->fail();
            }
        },
        Qt::QueuedConnection);
}

void PulseMicrophone::streamReadable(pa_stream*, std::size_t, void* self) {
    auto* mic = static_cast<PulseMicrophone*>(self);
    // While this is set, release() parks the stream in doomed_ instead of dropping it, because
    // read() may lead to stop() through the listener.
    mic->reading_ = true;
    mic->read();
    mic->reading_ = false;
    if (mic->doomed_ != nullptr) {
        letGo(mic->doomed_);
        mic->doomed_ = nullptr;
    }
}

void PulseMicrophone::read() {
    // Everything the server has sent is taken first; the listener hears it in one block, and
    // may stop the microphone from inside.
    block_.clear();
    // A gain of 50 leaves samples as they are. At 100 a sample of 0.6 becomes 1.2 and is held to
    // 1.0, which makes the peak 100.
    const float scale = static_cast<float>(gain_ / 50.0);
    float peak = 0;
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        // Zero bytes means the queue is empty and there is nothing to drop. A hole has a size but
        // no data, so it adds no samples, and a block made of holes alone does not reset the stall
        // clock.
        if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) {
            break;
        }
        if (data != nullptr) {
            const std::size_t n = bytes / sizeof(float);
            const std::size_t at = block_.size();
            block_.resize(at + n);
            for (std::size_t i = 0; i < n; ++i) {
                float v;
                std::memcpy(&v, static_cast<const char*>(data) + i * sizeof(float), sizeof v);
                v = std::clamp(v * scale, -1.0f, 1.0f);
                block_[at + i] = v;
                peak = std::max(peak, std::fabs(v));
            }
        }
        pa_stream_drop(stream_);  // a hole in the stream is dropped just the same
    }
    if (block_.empty()) {
        return;
    }
    const double now = AudioOutput::monotonicMs();
    // Set before the silence test, so a quiet room is not taken for a stall.
    lastDataMs_ = now;
    lastPeak_ = static_cast<double>(peak) * 100.0;
    // With level 10 and timeout 2000, a block peaking at 0.05 scores 5 and is held back until 2000
    // ms have passed since the last delivery; then one goes through and the wait starts again. A
    // timeout of 0 turns this off.
    const bool timedOut = silenceTimeoutMs_ > 0 && now - lastDeliveredMs_ >= silenceTimeoutMs_;
    if (silenceLevel_ > 0 && lastPeak_ < silenceLevel_ && !timedOut) {
        return;
    }
    lastDeliveredMs_ = now;
    // stop() clears onBlock_, which would destroy the function while it runs; the copy keeps it
    // alive.
    Block deliver = onBlock_;
    if (deliver) {
        deliver(block_.data(), block_.size());
    }
}

void PulseMicrophone::check() {
    if (capturing_ && AudioOutput::monotonicMs() - lastDataMs_ > kStallMs) {
        fail();
    }
}

void PulseMicrophone::fail() {
    if (!capturing_) {
        return;
    }
    std::fprintf(stderr, "sound: the microphone stopped delivering\n");
    // Clearing capturing_ here makes further calls return early, so one broken capture gives one
    // notice.
    stop();
    recheck();  // the input, or the whole server, may have gone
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

void PulseMicrophone::close() {
    closed_ = true;
    stop();
    probe_->stop();
    server_->drop();
}

void PulseMicrophone::stop() {
    watch_->stop();
    onBlock_ = nullptr;
    capturing_ = false;
    // Expires the token that queued failures watch, so a late one cannot end the next capture.
    capture_.renew();
    release();
}

void PulseMicrophone::release() {
    if (stream_ == nullptr) {
        return;
    }
    pa_stream* stream = stream_;
    stream_ = nullptr;
    if (reading_) {
        // Inside its own read callback: it goes once the callback returns.
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        doomed_ = stream;
        return;
    }
    letGo(stream);
}

}  // namespace desktop
