#pragma once

#include <functional>
#include <memory>
#include <string>

struct pa_context;
struct pa_glib_mainloop;
class QObject;
class QTimer;

namespace desktop {

// One connection to the audio server through libpulse's asynchronous API, run by libpulse's own
// adapter for the GLib main loop. Qt's event dispatcher runs that loop on the user-interface
// thread, so every libpulse callback comes on that thread, between Qt's events: there is no
// thread of libpulse's and no lock, and the connection ends by an ordinary disconnect in the
// destructor. (A threaded main loop would call back on its own thread, where the voices could
// not be pulled, and its teardown would race that thread.)
//
// An attempt never spawns a server and never blocks. A server that accepts but never answers
// (stopped, wedged) is given up at the deadline; libpulse itself would wait 30 s.
class PulseConnection {
public:
    enum class State { Idle, Connecting, Ready, Down };
    static constexpr int kDeadlineMs = 1500;

    // `onChange` is told of every change of state, later: never inside a call made to the
    // connection, nor inside libpulse. An attempt is given up after `deadlineMs`.
    explicit PulseConnection(std::function<void()> onChange, int deadlineMs = kDeadlineMs);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // A new attempt, unless one is under way or the connection stands.
    void connect();
    // Gives the connection up at once (its streams must be gone): the server stopped answering.
    void drop();

    State state() const { return state_; }
    // The last attempt had no answer by the deadline.
    bool timedOut() const { return timedOut_; }
    // The context while the connection stands, else null.
    pa_context* context() const { return state_ == State::Ready ? context_ : nullptr; }
    // The address tried last, when libpulse knows it, and why the connection is down.
    const std::string& server() const { return server_; }
    const std::string& error() const { return error_; }

private:
    void release();
    void goDown(std::string error);
    void changed();
    static void stateChanged(pa_context* context, void* self);

    std::function<void()> onChange_;
    int deadlineMs_;
    bool usable_ = false;  // Qt's event loop runs GLib here
    pa_glib_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    State state_ = State::Idle;
    bool timedOut_ = false;
    std::string server_;
    std::string error_;
    std::unique_ptr<QObject> receiver_;  // deleting it drops the notices still queued
    std::unique_ptr<QTimer> deadline_;
};

}  // namespace desktop
