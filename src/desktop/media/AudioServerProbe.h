#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/LifeToken.h"

struct pa_context;
struct pa_server_info;
struct pa_operation;
class QObject;
class QTimer;

namespace desktop {

class PulseConnection;

// Asks the audio server, with a deadline, whether it answers and which input is its default:
// what "is there a microphone?" is answered from.
//
// A probe is a connection of its own (PulseConnection, on the user-interface thread's GLib loop,
// never spawning a server) that asks for the server's facts once it stands and is closed as soon
// as they are in, it fails, or the deadline passes: a server that accepted the connection but
// never answers is given up then, not after libpulse's 30 s, and costs the thread nothing while
// it is waited for.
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
        std::string error;          // libpulse's reason, when it did not answer
        std::string defaultSource;  // the server's default input, when it answered
        double ms = 0;              // how long the probe took
    };
    static constexpr int kDeadlineMs = 1500;

    // `onAnswer` hears of each probe's answer, later: never inside a call made to the probe.
    explicit AudioServerProbe(std::function<void()> onAnswer, int deadlineMs = kDeadlineMs);
    ~AudioServerProbe();
    AudioServerProbe(const AudioServerProbe&) = delete;
    AudioServerProbe& operator=(const AudioServerProbe&) = delete;

    // Asks the server, unless a probe is under way; the last answer stands until the new one.
    void start();
    // Gives a probe under way up, with no answer.
    void stop();
    bool running() const { return running_; }
    // The last probe's answer; none before the first one is in.
    const std::optional<Result>& latest() const { return latest_; }

private:
    void connectionChanged();
    void finish(Answer answer, std::string error);
    void releaseInfo();
    static void serverInfo(pa_context* context, const pa_server_info* info, void* self);

    std::function<void()> onAnswer_;
    int deadlineMs_;
    bool running_ = false;
    tk::LifeToken probe_;  // renewed per probe, so that a late reply finds its own
    double begunMs_ = 0;
    std::string defaultSource_;
    pa_operation* info_ = nullptr;
    std::optional<Result> latest_;
    std::unique_ptr<QObject> receiver_;  // deleting it drops the notices still queued
    std::unique_ptr<QTimer> deadline_;
    std::unique_ptr<PulseConnection> connection_;
};

}  // namespace desktop
