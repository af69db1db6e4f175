/*
 * Stands in for an input device: push() measures a block's peak and hands the block synchronously
 * to the listener stored by start(). Blocks flow only while started; otherwise push() and fail()
 * return false. Notices run from copies, after the state has changed, so they may query the
 * microphone or replace the notice.
 */
#include "support/FakeMicrophone.h"

#include <algorithm>
#include <cmath>

double FakeMicrophone::activityLevel() const {
    // A fixed level wins even while stopped; a negative one restores measuring, where a peak of
    // 0.5 reads 50 and 1.5 is capped at 100.
    if (fixedLevel_ >= 0) {
        return fixedLevel_;
    }
    return started_ ? std::min(100.0, lastPeak_ * 100.0) : 0.0;
}

bool FakeMicrophone::start(Block onBlock) {
    if (!supported_ || failStart_ || !onBlock) {
        return false;
    }
    ++starts_;
    onBlock_ = std::move(onBlock);
    started_ = true;
    lastPeak_ = 0;
    return true;
}

void FakeMicrophone::stop() {
    if (!started_) {
        return;
    }
    ++stops_;
    started_ = false;
    onBlock_ = nullptr;
}

bool FakeMicrophone::push(const std::vector<float>& samples) {
    if (!started_) {
        return false;
    }
    double peak = 0;
    for (float s : samples) {
        peak = std::max(peak, static_cast<double>(std::fabs(s)));
    }
    // Stored before the listener runs, so activityLevel() asked from inside already reflects this
    // block.
    lastPeak_ = peak;
    // The listener may stop the microphone from inside.
    Block onBlock = onBlock_;
    onBlock(samples.data(), samples.size());
    return true;
}

bool FakeMicrophone::pushConstant(std::size_t count, float level) {
    return push(std::vector<float>(count, level));
}

void FakeMicrophone::setActivityLevel(double level) {
    fixedLevel_ = level;
}

bool FakeMicrophone::fail() {
    if (!started_) {
        return false;
    }
    stop();
    auto notice = onFailure_;
    if (notice) {
        notice();
    }
    return true;
}

void FakeMicrophone::answer(bool supported) {
    supported_ = supported;
    auto notice = onSupportChange_;
    if (notice) {
        notice();
    }
}
