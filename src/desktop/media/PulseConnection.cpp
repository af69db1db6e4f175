/*
 * Drives one libpulse context through connecting, ready and down. connect() starts an attempt,
 * which stateChanged() or the deadline timer then settles, whichever comes first. Failures go
 * through goDown(), and notices are queued by changed(), so the listener may call back into this
 * object freely. A failed context can outlive its failure: release() frees it at the next
 * connect(), at drop() or in the destructor.
 */
#include "desktop/media/PulseConnection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/glib-mainloop.h>

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <utility>

namespace desktop {

PulseConnection::PulseConnection(std::function<void()> onChange, int deadlineMs)
    : onChange_(std::move(onChange)),
      deadlineMs_(deadlineMs),
      receiver_(std::make_unique<QObject>()),
      deadline_(std::make_unique<QTimer>()) {
    // libpulse's sources go to GLib's default context, which only a GLib dispatcher runs.
    QAbstractEventDispatcher* dispatcher =
        QAbstractEventDispatcher::instance(QThread::currentThread());
    // Without a GLib dispatcher loop_ stays null, and connect() reports that as an ordinary
    // failure.
    usable_ = dispatcher != nullptr && dispatcher->inherits("QEventDispatcherGlib");
    if (usable_) {
        loop_ = pa_glib_mainloop_new(nullptr);
    }
    deadline_->setSingleShot(true);
    deadline_->setTimerType(Qt::PreciseTimer);  // a coarse one may give up 5% early
    QObject::connect(deadline_.get(), &QTimer::timeout, receiver_.get(), [this] {
        if (state_ != State::Connecting) {
            return;
        }
        // The server name belongs to the context, so it is copied before release() frees it.
        if (const char* server = pa_context_get_server(context_)) {
            server_ = server;
        }
        timedOut_ = true;
        release();
        goDown("no answer in " + std::to_string(deadlineMs_) + " ms");
    });
}

PulseConnection::~PulseConnection() {
    // Dropping the receiver first cuts off queued notices and the timer's handler. The context
    // goes before loop_, whose API it runs on.
    receiver_.reset();
    deadline_.reset();
    release();
    if (loop_ != nullptr) {
        pa_glib_mainloop_free(loop_);
    }
}

void PulseConnection::connect() {
    if (state_ == State::Connecting || state_ == State::Ready) {
        return;
    }
    release();
    timedOut_ = false;
    error_.clear();
    if (loop_ == nullptr) {
        goDown(usable_ ? "libpulse has no main loop" : "Qt's event loop does not run GLib here");
        return;
    }
    context_ = pa_context_new(pa_glib_mainloop_get_api(loop_), "corvan-english");
    if (context_ == nullptr) {
        goDown("libpulse could not make a context");
        return;
    }
    // Set before connecting, because libpulse may call stateChanged() from within
    // pa_context_connect(), and that ignores calls in other states.
    state_ = State::Connecting;
    pa_context_set_state_callback(context_, &PulseConnection::stateChanged, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        // If the callback has already reported the failure, the state is Down and a second notice
        // is avoided.
        if (state_ == State::Connecting) {
            if (const char* server = pa_context_get_server(context_)) {
                server_ = server;
            }
            goDown(pa_strerror(pa_context_errno(context_)));
        }
        return;
    }
    deadline_->start(deadlineMs_);
}

void PulseConnection::drop() {
    deadline_->stop();
    release();
    // A connection never tried stays Idle. No notice is queued here.
    if (state_ != State::Idle) {
        state_ = State::Down;
    }
}

void PulseConnection::stateChanged(pa_context* context, void* self) {
    auto* c = static_cast<PulseConnection*>(self);
    // A context that has failed keeps its callback until release(), so late calls are ignored
    // here.
    if (c->state_ != State::Connecting && c->state_ != State::Ready) {
        return;
    }
    const pa_context_state_t state = pa_context_get_state(context);
    if (const char* server = pa_context_get_server(context)) {
        c->server_ = server;
    }
    // Steps in between, such as authorizing, match neither branch and leave the deadline running.
    if (state == PA_CONTEXT_READY && c->state_ == State::Connecting) {
        c->deadline_->stop();
        c->state_ = State::Ready;
        c->changed();
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        // The context is freed later, outside its own callback.
        c->goDown(pa_strerror(pa_context_errno(context)));
    }
}

void PulseConnection::goDown(std::string error) {
    deadline_->stop();
    state_ = State::Down;
    error_ = std::move(error);
    changed();
}

void PulseConnection::changed() {
    // The listener finds the state as it is on delivery, which may be newer than the change that
    // queued the notice.
    QMetaObject::invokeMethod(
        receiver_.get(),
        [this] {
            if (onChange_) {
                onChange_();
            }
        },
        Qt::QueuedConnection);
}

void PulseConnection::release() {
    if (context_ == nullptr) {
        return;
    }
    // Disconnecting changes the context's state, so the callback is removed first to keep a
    // deliberate release from being reported as a failure.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

}  // namespace desktop
