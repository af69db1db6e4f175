/*
 * Holds the practice choices as process-wide observables and keeps them in step with the store.
 * Restoring fills the observables from stored values, and nothing is written back at that point. A
 * setter changes the observable first, so listeners hear of it even when no store is left to write
 * to, and then saves.
 */
#include "app/practice/PracticeSettings.h"

#include <algorithm>
#include <cmath>

#include "toolkit/Store.h"
#include "toolkit/Value.h"

namespace practice {

namespace {

// The comparison is strict, so on a tie the earlier choice stays: a repeat count of 4 lies between
// 3 and 5 and becomes 3. `choices` must not be empty.
template <class Choices>
typename Choices::value_type nearest(const Choices& choices, double v) {
    auto best = choices.front();
    for (auto c : choices) {
        if (std::abs(static_cast<double>(c) - v) < std::abs(static_cast<double>(best) - v)) {
            best = c;
        }
    }
    return best;
}

// Compares with a small tolerance because the choices are fractions. A stored speed of 0.8 matches
// none, so restore takes the fallback instead of rounding as the setters do.
template <class Choices>
bool isChoice(const Choices& choices, double v) {
    return std::any_of(choices.begin(), choices.end(),
                       [v](auto c) { return std::abs(static_cast<double>(c) - v) < 1e-9; });
}

}  // namespace

tk::Observable<double> PracticeSettings::speed{1.0};
tk::Observable<bool> PracticeSettings::shadowing{false};
tk::Observable<double> PracticeSettings::shadowFactor{PracticeSettings::kDefaultShadowFactor};
tk::Observable<bool> PracticeSettings::echo{false};
tk::Observable<unsigned> PracticeSettings::repeatCount{1};
std::weak_ptr<tk::Store> PracticeSettings::store_;

// With a null store every choice gets its default, and later writes do nothing.
void PracticeSettings::restore(std::shared_ptr<tk::Store> store) {
    store_ = store;
    auto number = [&](const char* key, const auto& choices, double fallback) {
        const std::optional<double> v = store ? store->get(key).asNumber() : std::nullopt;
        return v && isChoice(choices, *v) ? *v : fallback;
    };
    auto flag = [&](const char* key) { return store && store->get(key).boolean(false); };
    speed = number(kSpeedKey, kSpeeds, 1.0);
    shadowing = flag(kShadowKey);
    shadowFactor = number(kShadowFactorKey, kShadowFactors, kDefaultShadowFactor);
    echo = flag(kEchoKey);
    repeatCount = static_cast<unsigned>(number(kRepeatKey, kRepeats, 1));
}

void PracticeSettings::setSpeed(double tempo) {
    speed = nearest(kSpeeds, tempo);
    write(kSpeedKey, speed.get());
}

void PracticeSettings::setShadowing(bool on) {
    shadowing = on;
    write(kShadowKey, on);
}

void PracticeSettings::setShadowFactor(double factor) {
    shadowFactor = nearest(kShadowFactors, factor);
    write(kShadowFactorKey, shadowFactor.get());
}

void PracticeSettings::setEcho(bool on) {
    echo = on;
    write(kEchoKey, on);
}

// The cast picks the number overload of write; an unsigned argument would be ambiguous between
// double and bool.
void PracticeSettings::setRepeatCount(unsigned times) {
    repeatCount = nearest(kRepeats, times);
    write(kRepeatKey, static_cast<double>(repeatCount.get()));
}

// The store is held weakly, so it is locked for the length of the write, and the write is dropped
// once its owner has let it go.
void PracticeSettings::write(const char* key, double value) {
    if (auto store = store_.lock()) {
        store->set(key, tk::Value(value));
        store->save();
    }
}

void PracticeSettings::write(const char* key, bool value) {
    if (auto store = store_.lock()) {
        store->set(key, tk::Value(value));
        store->save();
    }
}

}  // namespace practice
