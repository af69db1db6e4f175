#pragma once

#include <atomic>
#include <optional>
#include <string>

namespace desktop {

// Asks the audio server, with libpulse and a deadline, whether it answers and which input is its
// default: the one question about sound that must be answered at once (is there a microphone?),
// while the streams themselves connect asynchronously (PulseConnection).
//
// The probe connects to the server the streams will (PULSE_SERVER or the client configuration)
// with a main loop and context of its own, on a thread of its own, never spawning a server,
// until the connection is ready, fails, or the deadline passes: a server that accepted the
// connection but never answers is given up then, not after libpulse's 30 s. Against a server
// that answers it costs about 2 ms.
//
// The result is the process's; restart() asks again.
class AudioServerProbe {
public:
    enum class Answer {
        Ready,    // the server answered
        Failed,   // no server there (refused, no socket)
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
