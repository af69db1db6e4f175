#pragma once

#include <functional>
#include <utility>

#include "toolkit/EventDispatcher.h"

namespace tk {

// A value that tells the nodes bound to it when it changes ("change", after the new value is in).
template <class T>
class Observable {
public:
    Observable() = default;
    Observable(T initial) : value_(std::move(initial)) {}
    Observable& operator=(const T& v) {
        set(v);
        return *this;
    }

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    // Notifies only when the value really changes.
    void set(T v) {
        if (!(v == value_)) {
            value_ = std::move(v);
            changed_.dispatchEvent("change");
        }
    }

    // Calls `fn` with the new value on every change, for as long as the subscription lives.
    [[nodiscard]] Subscription subscribe(std::function<void(const T&)> fn) {
        return changed_.listen("change", [this, fn = std::move(fn)](Event&) { fn(value_); });
    }
    // Calls `fn` now and on every change.
    [[nodiscard]] Subscription bind(std::function<void(const T&)> fn) {
        fn(value_);
        return subscribe(std::move(fn));
    }

private:
    T value_{};
    EventDispatcher changed_;
};

}  // namespace tk
