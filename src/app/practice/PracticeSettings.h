#pragma once

#include <array>
#include <memory>

#include "toolkit/Observable.h"

namespace tk {
class Store;
}

namespace practice {

// The learner's practice choices: the speed of the speaker's lines, the shadowing loop (a wait
// after each line sized by the line itself, optionally recording the learner and playing it back)
// and how often each line is heard before the next. Shared by every screen, kept in the store
// under keys of their own. The defaults leave every screen as it is without them.
class PracticeSettings {
public:
    static constexpr std::array<double, 5> kSpeeds{0.5, 0.6, 0.75, 0.9, 1.0};
    static constexpr std::array<double, 5> kShadowFactors{1.0, 1.3, 1.5, 1.8, 2.0};
    static constexpr std::array<unsigned, 4> kRepeats{1, 2, 3, 5};
    static constexpr double kDefaultShadowFactor = 1.3;

    static constexpr const char* kSpeedKey = "ce.practice.speed";
    static constexpr const char* kShadowKey = "ce.practice.shadow";
    static constexpr const char* kShadowFactorKey = "ce.practice.shadowFactor";
    static constexpr const char* kEchoKey = "ce.practice.echo";
    static constexpr const char* kRepeatKey = "ce.practice.repeat";

    // Tempo of the speaker's lines (1: as recorded).
    static tk::Observable<double> speed;
    static tk::Observable<bool> shadowing;
    // The wait after a line, in lengths of the line as heard.
    static tk::Observable<double> shadowFactor;
    // Record the learner during the wait and play it back before going on.
    static tk::Observable<bool> echo;
    // Plays of each line before the next (the single-line repeat of the control row still
    // repeats for ever).
    static tk::Observable<unsigned> repeatCount;

    // Reads the choices from `store` (defaults for what is missing or not one of the choices);
    // later changes through the setters are written to it.
    static void restore(std::shared_ptr<tk::Store> store);

    // Each keeps only one of the choices above (the nearest), stores it and saves.
    static void setSpeed(double tempo);
    static void setShadowing(bool on);
    static void setShadowFactor(double factor);
    static void setEcho(bool on);
    static void setRepeatCount(unsigned times);

private:
    static void write(const char* key, double value);
    static void write(const char* key, bool value);
    static std::weak_ptr<tk::Store> store_;
};

}  // namespace practice
