#pragma once

#include <cstdint>
#include <memory>

namespace tk {

// Owns one listener, timer or callback registration: destroying (or resetting) the subscription
// removes it for good, so no callback reaches an object that is gone. Safe to outlive the source.
class Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<void> source, void (*cancel)(void* source, std::uint64_t id),
                 std::uint64_t id);
    // A subscription that owns its registration outright (timers): `cancel` runs on reset.
    static Subscription owning(std::shared_ptr<void> registration,
                               void (*cancel)(void* registration, std::uint64_t id));
    ~Subscription() { reset(); }
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void reset();
    bool active() const { return cancel_ != nullptr && (owned_ || !source_.expired()); }

private:
    std::shared_ptr<void> owned_;
    std::weak_ptr<void> source_;
    void (*cancel_)(void*, std::uint64_t) = nullptr;
    std::uint64_t id_ = 0;
};

}  // namespace tk
