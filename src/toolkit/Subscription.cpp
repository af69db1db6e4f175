#include "toolkit/Subscription.h"

#include <utility>

namespace tk {

Subscription::Subscription(std::weak_ptr<void> source, void (*cancel)(void*, std::uint64_t),
                           std::uint64_t id)
    : source_(std::move(source)), cancel_(cancel), id_(id) {}

Subscription Subscription::owning(std::shared_ptr<void> registration,
                                  void (*cancel)(void*, std::uint64_t)) {
    Subscription s;
    s.owned_ = std::move(registration);
    s.cancel_ = cancel;
    return s;
}

Subscription::Subscription(Subscription&& other) noexcept
    : owned_(std::move(other.owned_)),
      source_(std::move(other.source_)),
      cancel_(std::exchange(other.cancel_, nullptr)),
      id_(other.id_) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        owned_ = std::move(other.owned_);
        source_ = std::move(other.source_);
        cancel_ = std::exchange(other.cancel_, nullptr);
        id_ = other.id_;
    }
    return *this;
}

void Subscription::reset() {
    if (cancel_ == nullptr) {
        return;
    }
    auto cancel = std::exchange(cancel_, nullptr);
    if (owned_) {
        auto owned = std::move(owned_);
        cancel(owned.get(), id_);
    } else if (auto source = source_.lock()) {
        cancel(source.get(), id_);
    }
    source_.reset();
}

}  // namespace tk
