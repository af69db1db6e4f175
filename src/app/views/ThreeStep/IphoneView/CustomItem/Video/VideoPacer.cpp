/*
 * Decides which queued picture of a stream shows at a given moment. Pictures wait in arrival
 * order; take() asks clockAt() for the stream's time and hands over the latest one due, and
 * nextLookMs() tells the caller how soon to ask again. The first timed picture leads from Start to
 * SoundWait or straight to Wall, and after that the mode goes between Sound and Wall as the heard
 * time moves or stands still. restart() brings everything back to Start.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/Video/VideoPacer.h"

#include <algorithm>

void VideoPacer::add(Frame frame) {
    if (frame) {
        queue_.push_back(std::move(frame));
    }
}

void VideoPacer::goWall(double nowMs, double at) {
    mode_ = Mode::Wall;
    wallMs_ = nowMs;
    wallAt_ = at;
}

// Needs a queue that is not empty, as the Wall case reads its front; take() sees to that.
double VideoPacer::clockAt(double nowMs, double heard, bool soundComing) {
    const bool hearing = soundComing && heard >= 0;
    bool moved = false;
    if (hearing && heard != lastHeard_) {
        moved = true;
        lastHeard_ = heard;
        heardMovedMs_ = nowMs;
    }
    switch (mode_) {
        case Mode::SoundWait:
            if (hearing) {
                mode_ = Mode::Sound;
                return heard;
            }
            if (!soundComing || nowMs - waitSinceMs_ >= kSoundWaitMs) {
                goWall(nowMs, shown_);
            }
            return shown_;
        case Mode::Sound:
            if (hearing && nowMs - heardMovedMs_ < kStallMs) {
                return heard;
            }
            // The larger of the two keeps the clock from falling back behind the picture on show.
            goWall(nowMs, std::max(lastHeard_, shown_));
            return wallAt_;
        case Mode::Wall:
            if (moved) {
                mode_ = Mode::Sound;
                return heard;
            }
            // With the wall clock at 10.0 and the next picture at 9.4, the gap of 0.6 restarts the
            // clock at 9.4, so that picture shows now and those after it keep their spacing.
            if (wallClock(nowMs) - queue_.front()->time > kBehind) {
                goWall(nowMs, queue_.front()->time);
            }
            return wallClock(nowMs);
        case Mode::Start:
            break;
    }
    return shown_;
}

VideoPacer::Frame VideoPacer::take(double nowMs, double heard, bool soundComing) {
    if (paused_ || queue_.empty()) {
        return nullptr;
    }
    Frame due;
    // A picture without a time goes out at once and leaves the mode and shown_ as they were.
    if (queue_.front()->time < 0) {
        due = std::move(queue_.front());
        queue_.pop_front();
        return due;
    }
    if (mode_ == Mode::Start) {
        due = std::move(queue_.front());
        queue_.pop_front();
        shown_ = due->time;
        waitSinceMs_ = nowMs;
        lastHeard_ = -1;
        if (soundComing) {
            mode_ = Mode::SoundWait;
        } else {
            goWall(nowMs, shown_);
        }
    } else {
        const double clock = clockAt(nowMs, heard, soundComing);
        // At clock 1.0, pictures at 0.96, 1.0004 and 1.04 give the second: the first is dropped
        // and the third waits.
        while (!queue_.empty() && queue_.front()->time <= clock + kSlack) {
            due = std::move(queue_.front());
            queue_.pop_front();
        }
        if (due && due->time >= 0) {
            shown_ = due->time;
        }
    }
    return due;
}

double VideoPacer::nextLookMs(double nowMs) const {
    if (paused_ || queue_.empty()) {
        return -1;
    }
    const double next = queue_.front()->time;
    if (next < 0 || mode_ == Mode::Start) {
        return 0;
    }
    double ms = kLookMs;
    if (mode_ == Mode::Sound) {
        ms = (next - lastHeard_) * 1000;
    } else if (mode_ == Mode::Wall) {
        ms = (next - wallClock(nowMs)) * 1000;
    }
    // Not sooner than a millisecond: a difference lost in rounding would look again at once.
    return std::clamp(ms, 1.0, kLookMs);
}

void VideoPacer::pause(double nowMs) {
    if (paused_) {
        return;
    }
    paused_ = true;
    pausedAt_ = mode_ == Mode::Wall ? wallClock(nowMs) : shown_;
}

void VideoPacer::resume(double nowMs) {
    if (!paused_) {
        return;
    }
    paused_ = false;
    if (mode_ == Mode::Wall) {
        goWall(nowMs, pausedAt_);
    }
    // The sound stood still during the pause, by no fault of its own.
    waitSinceMs_ = nowMs;
    // Otherwise a pause longer than kStallMs would count as a stall.
    heardMovedMs_ = nowMs;
}

void VideoPacer::restart() {
    queue_.clear();
    mode_ = Mode::Start;
    shown_ = -1;
    lastHeard_ = -1;
}
