/*
 * Asks a PulseAudio server to describe itself over a separate connection and stores the outcome.
 * start() connects, connectionChanged() sends the question once the connection is ready, and
 * serverInfo() queues the handling of the reply through receiver_. Replies, failures and timeouts
 * meet in finish(), which ends the probe through stop() before storing the result and notifying.
 */
#include "desktop/media/AudioServerProbe.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "desktop/media/AudioOutput.h"
#include "desktop/media/PulseConnection.h"

namespace desktop {

AudioServerProbe::AudioServerProbe(std::function<void()> onAnswer, int deadlineMs)
    : onAnswer_(std::move(onAnswer)),
      deadlineMs_(deadlineMs),
      receiver_(std::make_unique<QObject>()),
      deadline_(std::make_unique<QTimer>()) {
    deadline_->setSingleShot(true);
    deadline_->setTimerType(Qt::PreciseTimer);  // a coarse one may give up 5% early
    QObject::connect(deadline_.get(), &QTimer::timeout, receiver_.get(), [this] {
        finish(Answer::NoAnswer, "no answer in " + std::to_string(deadlineMs_) + " ms");
    });
    // The connection's own deadline bounds the connect; ours, what is left of it, the question.
    connection_ = std::make_unique<PulseConnection>([this] { connectionChanged(); }, deadlineMs_);
}

// The receiver goes first, so no queued reply or timeout reaches a half-destroyed probe; the
// operation is released before the connection it was started on.
AudioServerProbe::~AudioServerProbe() {
    receiver_.reset();
    deadline_.reset();
    releaseInfo();
    connection_.reset();
}

void AudioServerProbe::start() {
    if (running_) {
        return;
    }
    running_ = true;
    probe_.renew();
    begunMs_ = AudioOutput::monotonicMs();
    defaultSource_.clear();
    connection_->connect();
}

void AudioServerProbe::stop() {
    if (!running_) {
        return;
    }
    running_ = false;
    // Expires the token a queued reply carries; otherwise, if start() ran again first, running_
    // would be true and the old reply would finish the new probe.
    probe_.renew();
    deadline_->stop();
    releaseInfo();
    connection_->drop();
}

void AudioServerProbe::connectionChanged() {
    if (!running_) {
        return;
    }
    switch (connection_->state()) {
        case PulseConnection::State::Ready:
            // A non-null info_ means the question is already out, so a repeated Ready neither asks
            // twice nor restarts the deadline.
            if (info_ == nullptr) {
                info_ = pa_context_get_server_info(connection_->context(),
                                                   &AudioServerProbe::serverInfo, this);
                if (info_ == nullptr) {
                    finish(Answer::Failed, pa_strerror(pa_context_errno(connection_->context())));
                    return;
                }
                // With a 1500 ms deadline and 400 ms spent connecting, 1100 ms remain; with
                // nothing left, the 1 ms floor still lets the timer end the probe.
                const double left = begunMs_ + deadlineMs_ - AudioOutput::monotonicMs();
                deadline_->start(std::max(1, static_cast<int>(left)));
            }
            break;
        case PulseConnection::State::Down:
            finish(connection_->timedOut() ? Answer::NoAnswer : Answer::Failed,
                   connection_->error());
            break;
        case PulseConnection::State::Idle:
        case PulseConnection::State::Connecting:
            break;
    }
}

void AudioServerProbe::serverInfo(pa_context*, const pa_server_info* info, void* self) {
    auto* probe = static_cast<AudioServerProbe*>(self);
    if (info != nullptr && info->default_source_name != nullptr) {
        probe->defaultSource_ = info->default_source_name;
    }
    // Later, outside libpulse's callback, and only for the probe it belonged to.
    std::weak_ptr<void> own = probe->probe_.watch();
    // libpulse's info is valid only during this callback, so the queued call gets a flag instead
    // of the pointer.
    const bool answered = info != nullptr;
    QMetaObject::invokeMethod(
        probe->receiver_.get(),
        [probe, own, answered] {
            if (probe->running_ && !own.expired()) {
                probe->finish(answered ? Answer::Ready : Answer::Failed,
                              answered ? "" : "the server refused to describe itself");
            }
        },
        Qt::QueuedConnection);
}

void AudioServerProbe::finish(Answer answer, std::string error) {
    if (!running_) {
        return;
    }
    Result result;
    result.answer = answer;
    result.error = std::move(error);
    result.server = connection_->server();
    if (answer == Answer::Ready) {
        result.defaultSource = defaultSource_;
    }
    // Drops the connection, so the server address is read before this; with running_ cleared, the
    // notice may call start() again.
    stop();
    result.ms = AudioOutput::monotonicMs() - begunMs_;
    latest_ = std::move(result);
    if (onAnswer_) {
        // The local copy keeps the function alive even if the notice destroys the probe.
        auto notice = onAnswer_;
        notice();
    }
}

void AudioServerProbe::releaseInfo() {
    if (info_ == nullptr) {
        return;
    }
    // Cancelling a running operation keeps its callback from firing later with this probe's
    // pointer; our reference is dropped in either state.
    if (pa_operation_get_state(info_) == PA_OPERATION_RUNNING) {
        pa_operation_cancel(info_);
    }
    pa_operation_unref(info_);
    info_ = nullptr;
}

}  // namespace desktop
