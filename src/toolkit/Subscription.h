#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tk {

// Owns one listener, timer or callback registration, so that no callback reaches an object that
// is gone. Safe to outlive the source.
//
// Releasing it (reset(), or assigning another subscription over it) ends the registration the
// ordinary way: a listener released while its event is being delivered still receives that event.
// Destroying it is what its owner going away looks like, so that silences at once: neither the
// current registration nor one released earlier is called again, not even by an event in flight.
class Subscription {
public:
    using Release = void (*)(void* source, std::uint64_t id);
    using Silence = void (*)(void* registration);

    Subscription() = default;
    // A registration `id` held by `source`: `release` takes it out of the source; `silence`, given
    // `registration`, makes sure it is never called again.
    Subscription(std::weak_ptr<void> source, Release release, std::uint64_t id,
                 std::weak_ptr<void> registration = {}, Silence silence = nullptr);
    // A subscription that owns its registration outright (timers): `release` runs on reset.
    static Subscription owning(std::shared_ptr<void> registration, Release release);
    ~Subscription();
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void reset();
    bool active() const { return release_ != nullptr && (owned_ || !source_.expired()); }

private:
    struct Handle {
        std::weak_ptr<void> registration;
        Silence silence = nullptr;
        void operator()() const;
    };

    std::shared_ptr<void> owned_;
    std::weak_ptr<void> source_;
    Release release_ = nullptr;
    std::uint64_t id_ = 0;
    Handle handle_;
    // Released registrations that an event in flight may still reach; they expire by themselves
    // once no delivery holds them.
    std::vector<Handle> released_;
};

}  // namespace tk
