/*
 * Finds out whether a PulseAudio server answers and what its default input is, keeping one shared
 * outcome for the process. start(), restart() and result() launch a thread that calls run(). That
 * function drives a private main loop until the server has answered, failed or used up its time,
 * and the thread then publishes the outcome under the mutex and wakes the waiters. launch() needs
 * that mutex held and no probe running, which its three callers check first.
 */
#include "desktop/AudioServerProbe.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace desktop {

namespace {

struct ProcessProbe {
    std::mutex mutex;
    std::condition_variable done;
    // Guarded by the mutex, like result; leaving is atomic because run() reads it without the
    // lock.
    bool running = false;
    std::optional<AudioServerProbe::Result> result;
    std::thread thread;
    std::atomic<bool> leaving{false};

    // At exit a probe under way gives up, rather than hold the process up to its deadline.
    ~ProcessProbe() {
        // Set before the join: run() looks at it between passes, and a pass sleeps at most 50 ms,
        // so the wait is short.
        leaving = true;
        if (thread.joinable()) {
            thread.join();
        }
    }

    // With the mutex held and no probe running.
    void launch() {
        // Assigning to a thread that is still joinable would terminate the process. Joining under
        // the mutex cannot deadlock, since running turned false under that same mutex and the
        // thread takes it no more.
        if (thread.joinable()) {
            thread.join();  // it has published its result and is returning
        }
        result.reset();
        try {
            thread = std::thread([this] {
                AudioServerProbe::Result r =
                    AudioServerProbe::run(AudioServerProbe::kDeadlineMs, &leaving);
                std::lock_guard lock(mutex);
                result = std::move(r);
                running = false;
                done.notify_all();
            });
            // Not too late: the new thread needs the mutex the caller holds before it can set
            // running to false.
            running = true;
        } catch (const std::system_error&) {
            // No thread to be had: the probe runs on the caller's thread.
            result = AudioServerProbe::run(AudioServerProbe::kDeadlineMs);
        }
    }
};

ProcessProbe& processProbe() {
    static ProcessProbe probe;
    return probe;
}

}  // namespace

void AudioServerProbe::start() {
    ProcessProbe& p = processProbe();
    std::lock_guard lock(p.mutex);
    if (!p.running && !p.result) {
        p.launch();
    }
}

void AudioServerProbe::restart() {
    ProcessProbe& p = processProbe();
    std::lock_guard lock(p.mutex);
    if (!p.running) {
        p.launch();
    }
}

AudioServerProbe::Result AudioServerProbe::result() {
    ProcessProbe& p = processProbe();
    std::unique_lock lock(p.mutex);
    if (!p.running && !p.result) {
        p.launch();
    }
    // The probe's own deadline bounds the wait.
    p.done.wait(lock, [&p] { return p.result.has_value(); });
    return *p.result;
}

std::optional<AudioServerProbe::Result> AudioServerProbe::latest() {
    ProcessProbe& p = processProbe();
    std::lock_guard lock(p.mutex);
    return p.result;
}

AudioServerProbe::Result AudioServerProbe::run(int deadlineMs, const std::atomic<bool>* cancelled) {
    // How long one pass of the loop may sleep, so that a cancellation is seen soon.
    constexpr std::chrono::microseconds kSlice{50000};
    using Clock = std::chrono::steady_clock;
    const auto begun = Clock::now();
    const auto deadline = begun + std::chrono::milliseconds(deadlineMs);
    Result result;
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context =
        loop ? pa_context_new(pa_mainloop_get_api(loop), "corvan-english") : nullptr;
    if (context == nullptr) {
        result.answer = Answer::Failed;
        result.error = "libpulse could not make a context";
    } else if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        result.answer = Answer::Failed;
    } else {
        // Once connected, the server's default input is asked for too.
        pa_operation* info = nullptr;
        bool infoDone = false;
        // Lives only in this block, so the operation that points to it is cancelled before the
        // block ends.
        struct Asked {
            Result* result;
            bool* done;
        } asked{&result, &infoDone};
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            // Asked once. If no operation can be made, infoDone is set at once and the answer is
            // still Ready, with defaultSource empty.
            if (state == PA_CONTEXT_READY && info == nullptr) {
                info = pa_context_get_server_info(
                    context,
                    [](pa_context*, const pa_server_info* i, void* data) {
                        auto* a = static_cast<Asked*>(data);
                        if (i != nullptr && i->default_source_name != nullptr) {
                            a->result->defaultSource = i->default_source_name;
                        }
                        *a->done = true;
                    },
                    &asked);
                if (info == nullptr) {
                    infoDone = true;
                }
            }
            if (state == PA_CONTEXT_READY && infoDone) {
                result.answer = Answer::Ready;
                break;
            }
            // Failed, terminated and unconnected states end here; the stages of connecting count
            // as good and go on to the wait.
            if (!PA_CONTEXT_IS_GOOD(state)) {
                result.answer = Answer::Failed;
                break;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (left.count() <= 0 || (cancelled != nullptr && *cancelled)) {
                result.answer = Answer::NoAnswer;
                break;
            }
            // With 1480 of 1500 ms gone, 20000 microseconds are left and the pass sleeps no longer
            // than that; earlier it sleeps at most 50000, which also fits the int below.
            const auto sleep = std::min(left, kSlice);
            if (pa_mainloop_prepare(loop, static_cast<int>(sleep.count())) < 0 ||
                pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
                result.answer = Answer::Failed;
                result.error = "libpulse's main loop failed";
                break;
            }
        }
        if (info != nullptr) {
            pa_operation_cancel(info);
            pa_operation_unref(info);
        }
    }
    if (context != nullptr) {
        // The error and the server's name are copied into strings while the context still exists.
        if (result.answer == Answer::Failed && result.error.empty()) {
            result.error = pa_strerror(pa_context_errno(context));
        }
        if (const char* server = pa_context_get_server(context)) {
            result.server = server;
        }
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    if (result.answer == Answer::NoAnswer) {
        result.error = "no answer in " + std::to_string(deadlineMs) + " ms";
    }
    // Freed last, because the context was built on this loop's API.
    if (loop != nullptr) {
        pa_mainloop_free(loop);
    }
    result.ms = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
    return result;
}

}  // namespace desktop
