/*
 * Ends registrations in two separate steps: releasing one through its source or owner, and
 * silencing it so that it is not called again. reset() does the first and keeps a weak handle to a
 * registration that something still holds. The destructor calls reset() and then silences the kept
 * handles, so that order matters.
 */
#include "toolkit/Subscription.h"

#include <algorithm>

namespace tk {

void Subscription::Handle::operator()() const {
    // The locked pointer keeps the registration alive while silence runs on it.
    if (auto r = registration.lock(); r && silence != nullptr) {
        silence(r.get());
    }
}

Subscription::Subscription(std::weak_ptr<void> source, Release release, std::uint64_t id,
                           std::weak_ptr<void> registration, Silence silence)
    : source_(std::move(source)),
      release_(release),
      id_(id),
      handle_{std::move(registration), silence} {}

// source_ and handle_ stay empty here, so the destructor has nothing to silence; release gets the
// owned pointer and id 0.
Subscription Subscription::owning(std::shared_ptr<void> registration, Release release) {
    Subscription s;
    s.owned_ = std::move(registration);
    s.release_ = release;
    return s;
}

Subscription::~Subscription() {
    reset();  // the current registration joins the released ones
    for (const Handle& h : released_) {
        h();
    }
}

// Clearing release_ in the source object makes its later reset() a no-op, so the registration is
// released once.
Subscription::Subscription(Subscription&& other) noexcept
    : owned_(std::move(other.owned_)),
      source_(std::move(other.source_)),
      release_(std::exchange(other.release_, nullptr)),
      id_(other.id_),
      handle_(std::exchange(other.handle_, Handle{})),
      released_(std::move(other.released_)) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        owned_ = std::move(other.owned_);
        source_ = std::move(other.source_);
        release_ = std::exchange(other.release_, nullptr);
        id_ = other.id_;
        handle_ = std::exchange(other.handle_, Handle{});
        // Handles released earlier by the other subscription move too, since this destructor must
        // now silence them.
        for (Handle& h : other.released_) {
            released_.push_back(std::move(h));
        }
        other.released_.clear();
    }
    return *this;
}

void Subscription::reset() {
    if (release_ == nullptr) {
        return;
    }
    // Cleared before the call, so a release that leads back into reset() returns at once.
    auto release = std::exchange(release_, nullptr);
    if (owned_) {
        auto owned = std::move(owned_);
        release(owned.get(), id_);
    } else if (auto source = source_.lock()) {
        release(source.get(), id_);
    }
    source_.reset();
    // Dropping expired handles keeps the list from growing when one subscription is reused many
    // times.
    std::erase_if(released_, [](const Handle& h) { return h.registration.expired(); });
    if (!handle_.registration.expired()) {
        released_.push_back(std::move(handle_));
    }
    handle_ = Handle{};
}

}  // namespace tk
