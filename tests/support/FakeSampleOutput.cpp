/*
 * Hands samples from a generator to the test on demand. start() installs the callbacks, pull()
 * runs the generator, and a short fill or stop() drops them again; generation_ tells pull()
 * whether that happened during its call.
 */
#include "support/FakeSampleOutput.h"

#include <algorithm>

bool FakeSampleOutput::start(Pull pull, std::function<void()> onEnd) {
    if (failStart_ || !pull) {
        return false;
    }
    ++starts_;
    ++generation_;
    pull_ = std::move(pull);
    onEnd_ = std::move(onEnd);
    running_ = true;
    framesPulled_ = 0;
    return true;
}

void FakeSampleOutput::stop() {
    if (!running_) {
        return;
    }
    ++stops_;
    ++generation_;
    running_ = false;
    pull_ = nullptr;
    onEnd_ = nullptr;
}

std::vector<float> FakeSampleOutput::pull(std::size_t frames) {
    if (!running_) {
        return {};
    }
    std::vector<float> samples(frames * 2, 0.0f);
    // The generator may stop or restart the output from inside: keep what we call alive.
    const unsigned generation = generation_;
    Pull pull = pull_;
    // A generator that reports more than was asked for is capped.
    const std::size_t filled = std::min(frames, pull(samples.data(), frames));
    samples.resize(filled * 2);
    if (generation != generation_) {
        return samples;
    }
    framesPulled_ += filled;
    if (filled < frames) {
        // Clear the state before the notice, so that onEnd can call start() without its new
        // callbacks being wiped.
        auto onEnd = std::move(onEnd_);
        running_ = false;
        pull_ = nullptr;
        onEnd_ = nullptr;
        if (onEnd) {
            onEnd();
        }
    }
    return samples;
}
