/*
 * Runs two independent things for one playback: an output callback that copies samples from the
 * buffer, and a timer that drives the bar and decides when playback is over. The sound running out
 * only clears its handle; onOver comes from the last tick.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordingPlayer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "device/SampleOutput.h"
#include "device/Services.h"
#include "toolkit/Scheduler.h"

RecordingPlayer::~RecordingPlayer() {
    stop();
}

bool RecordingPlayer::play(std::shared_ptr<tk::BytesData> bytes, unsigned times, double tickMs,
                           std::function<void(double)> onTick, std::function<void()> onOver) {
    stop();
    ticks_ = 0;
    // Division drops a partial sample: 10 bytes give 2 samples.
    const std::size_t samples = bytes ? bytes->size() / sizeof(float) : 0;
    if (times == 0 || samples == 0) {
        onOver();
        return false;
    }
    next_ = 0;
    if (device::SampleOutput* out = device::Services::current().sampleOutput) {
        sound_ = out->start(
            [this, bytes, samples](float* interleaved, std::size_t frames) {
                // The inner min keeps the unsigned subtraction from wrapping; at the end n is 0.
                const std::size_t n = std::min(frames, samples - std::min(samples, next_));
                for (std::size_t i = 0; i < n; ++i) {
                    float v = 0;
                    std::memcpy(&v, bytes->data() + (next_ + i) * sizeof(float), sizeof v);
                    interleaved[2 * i] = v;
                    interleaved[2 * i + 1] = v;
                }
                next_ += n;
                return n;
            },
            [this] { sound_ = 0; });
    }
    times_ = times;
    onTick_ = std::move(onTick);
    onOver_ = std::move(onOver);
    bar_ = tk::Scheduler::current().setTimer(tickMs, static_cast<int>(times), [this](int) {
        ++ticks_;
        onTick_(static_cast<double>(ticks_) / times_);
        if (ticks_ >= times_) {
            // Reset before the call, or it would cancel the timer of a playback started there. The
            // copy keeps the running function alive when play() assigns onOver_ anew.
            bar_.reset();
            auto over = onOver_;  // it may start the next playback
            over();
        }
    });
    return true;
}

void RecordingPlayer::stop() {
    if (sound_ != 0) {
        if (device::SampleOutput* out = device::Services::current().sampleOutput) {
            out->stop(sound_);
        }
        sound_ = 0;
    }
    bar_.reset();
}
