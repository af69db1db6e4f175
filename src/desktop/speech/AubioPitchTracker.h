#pragma once

#include <vector>

namespace desktop {

// The melody and loudness of 16 kHz speech in 10 ms steps, by aubio's fast YIN.
class AubioPitchTracker {
public:
    static constexpr int kRate = 16000;
    static constexpr int kHop = 160;      // 10 ms
    static constexpr int kWindow = 1024;  // two periods of 30 Hz

    struct Track {
        std::vector<float> hz;     // 0 where there is no voice
        std::vector<float> level;  // RMS of each step
    };
    static Track track(const std::vector<float>& samples);
};

}  // namespace desktop
