#pragma once

#include <atomic>
#include <optional>
#include <string>

namespace desktop {

// Asks the audio server whether it answers, with libpulse and a deadline, before Qt's audio is
// touched at all.
//
// Qt's PulseAudio backend waits for its first connection with no limit of its own: libpulse gives
// up on a server that accepted the connection but never answers (stopped, wedged) only after
// 30 s, and the first QMediaDevices call waits that long on the user-interface thread. The probe
// connects to the same server Qt will (PULSE_SERVER or the client configuration) with a main loop
// and context of its own, never spawning a server, until the connection is ready, fails, or the
// deadline passes. Against a server that answers it costs about 2 ms, on a thread of its own.
//
// The result is the process's: Qt's audio connects once per process. While the server gives no
// answer, and after a sink stood still (it may have stopped answering in the middle), the output
// asks again before it makes a sink.
class AudioServerProbe {
public:
    enum class Answer {
        Ready,    // the server answered: Qt may connect
        Failed,   // no server there (refused, no socket): Qt fails as fast
        NoAnswer  // connected or connecting, but no answer by the deadline
    };
    struct Result {
        Answer answer = Answer::NoAnswer;
        std::string server;         // the address tried last, when libpulse knows it
        std::string error;          // libpulse's reason, when it failed
        std::string defaultSource;  // the server's default input, when it answered
        double ms = 0;              // how long the probe took
    };
    static constexpr int kDeadlineMs = 1500;

    // Starts the process's probe on a thread of its own, unless it is under way or done.
    static void start();
    // Asks again, on a thread of its own, unless a probe is under way: the earlier result is
    // forgotten.
    static void restart();
    // The latest probe's result, waiting for it (no longer than its deadline) and starting it
    // first if need be.
    static Result result();
    // The latest probe's result if it is in, without waiting.
    static std::optional<Result> latest();
    // One probe, on the calling thread; given up early (as no answer) once `cancelled` is set.
    static Result run(int deadlineMs, const std::atomic<bool>* cancelled = nullptr);
};

}  // namespace desktop
