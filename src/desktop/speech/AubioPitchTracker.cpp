#include "desktop/speech/AubioPitchTracker.h"

#include <aubio/aubio.h>

#include <cmath>

namespace desktop {

namespace {

// Below 60 Hz and above 500 Hz no speaking voice goes; aubio's answers there are noise.
constexpr float kLowestHz = 60;
constexpr float kHighestHz = 500;
// YIN's own confidence under which a step counts as unvoiced.
constexpr float kConfidence = 0.8f;
constexpr float kSilenceDb = -50;

}  // namespace

AubioPitchTracker::Track AubioPitchTracker::track(const std::vector<float>& samples) {
    Track out;
    aubio_pitch_t* pitch = new_aubio_pitch("yinfast", kWindow, kHop, kRate);
    fvec_t* in = new_fvec(kHop);
    fvec_t* hz = new_fvec(1);
    if (pitch == nullptr || in == nullptr || hz == nullptr) {
        if (pitch != nullptr) {
            del_aubio_pitch(pitch);
        }
        if (in != nullptr) {
            del_fvec(in);
        }
        if (hz != nullptr) {
            del_fvec(hz);
        }
        return out;
    }
    aubio_pitch_set_unit(pitch, "Hz");
    aubio_pitch_set_silence(pitch, kSilenceDb);
    aubio_pitch_set_tolerance(pitch, 0.2f);
    const std::size_t steps = samples.size() / kHop;
    out.hz.reserve(steps);
    out.level.reserve(steps);
    for (std::size_t step = 0; step < steps; ++step) {
        double energy = 0;
        for (int i = 0; i < kHop; ++i) {
            const float v = samples[step * kHop + static_cast<std::size_t>(i)];
            in->data[i] = v;
            energy += static_cast<double>(v) * v;
        }
        aubio_pitch_do(pitch, in, hz);
        const float f = hz->data[0];
        const bool voiced =
            aubio_pitch_get_confidence(pitch) >= kConfidence && f >= kLowestHz && f <= kHighestHz;
        out.hz.push_back(voiced ? f : 0);
        out.level.push_back(static_cast<float>(std::sqrt(energy / kHop)));
    }
    // aubio answers for the window that ends at each hop: the steps lag by the window's span
    // beyond the hop, which is taken back so that a step's pitch is of its own 10 ms.
    const std::size_t lag = (kWindow - kHop) / 2 / kHop;
    if (out.hz.size() > lag) {
        out.hz.erase(out.hz.begin(), out.hz.begin() + static_cast<std::ptrdiff_t>(lag));
        out.hz.insert(out.hz.end(), lag, 0.0f);
    }
    del_fvec(hz);
    del_fvec(in);
    del_aubio_pitch(pitch);
    return out;
}

}  // namespace desktop
