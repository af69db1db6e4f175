/*
 * Runs parec as a child process and passes what it writes to standard output through a pipe to a
 * callback. start() makes the pipe, spawns the child and launches the reader thread; stop(), also
 * run by the destructor, ends the child first, which ends the thread's read loop. The callback
 * runs on the reader thread, so whatever it shares with the caller needs synchronising. Call
 * stop() before a second start(), since assigning to a joinable std::thread terminates the
 * program.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop/media/AudioOutput.h"

extern char** environ;

// The default sink's monitor, read by parec (5 ms latency, mono float samples at 44.1 kHz) on a
// thread of its own. Each read is handed on with the moment it arrived on the steady clock of
// AudioOutput::monotonicMs(): its last sample has just arrived, the earlier ones before it.
class ParecMonitor {
public:
    using Reads = std::function<void(const float* samples, std::size_t count, double arrivedMs)>;

    // The default of 256 samples is 1024 bytes, about 5.8 ms of sound at 44.1 kHz; a read may
    // return fewer.
    explicit ParecMonitor(std::size_t samplesPerRead = 256) : buffer_(samplesPerRead) {}
    ~ParecMonitor() { stop(); }
    ParecMonitor(const ParecMonitor&) = delete;
    ParecMonitor& operator=(const ParecMonitor&) = delete;

    bool start(Reads onRead) {
        int fds[2];
        if (pipe(fds) != 0) {
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        char* argv[] = {const_cast<char*>("parec"),
                        const_cast<char*>("--device=@DEFAULT_MONITOR@"),
                        const_cast<char*>("--latency-msec=5"),
                        const_cast<char*>("--format=float32le"),
                        const_cast<char*>("--channels=1"),
                        const_cast<char*>("--rate=44100"),
                        const_cast<char*>("--raw"),
                        nullptr};
        const int rc = posix_spawnp(&pid_, "parec", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its write end, or the reader would never see end of file once parec
        // exits.
        close(fds[1]);
        if (rc != 0) {
            pid_ = -1;
            close(fds[0]);
            return false;
        }
        fd_ = fds[0];
        reader_ = std::thread([this, onRead = std::move(onRead)] {
            for (;;) {
                const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size() * sizeof(float));
                if (got <= 0) {
                    return;
                }
                onRead(buffer_.data(), static_cast<std::size_t>(got) / sizeof(float),
                       desktop::AudioOutput::monotonicMs());
            }
        });
        return true;
    }

    void stop() {
        // The order matters: the child's death closes the pipe's write end, read() returns 0 and
        // the thread can be joined. Only then is the descriptor closed, so it is never closed
        // under a running read.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (reader_.joinable()) {
            reader_.join();
            close(fd_);
        }
    }

private:
    std::vector<float> buffer_;
    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
};
