#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "toolkit/Event.h"
#include "toolkit/LifeToken.h"
#include "toolkit/Subscription.h"

namespace tk {

using ListenerId = std::uint64_t;

// Listeners per event type, called in the order they were added.
//
// Delivery rules the application relies on:
// - a bubbling event goes to the target's listeners, then to each enclosing dispatcher's;
// - the listeners of every dispatcher on that path are fixed when the delivery starts: one removed
//   while the event is being delivered (removeEventListener, or its Subscription released) still
//   receives that event; one added during the delivery only receives later events;
// - a listener whose owner went away (its Subscription destroyed, or the dispatcher itself
//   destroyed) is never called again, not even for the event in flight.
class EventDispatcher {
public:
    using Listener = std::function<void(Event&)>;

    EventDispatcher();
    virtual ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    ListenerId addEventListener(const std::string& type, Listener listener);
    void removeEventListener(ListenerId id);
    bool hasEventListener(const std::string& type) const;

    // Adds a listener that lives as long as the returned subscription: the way for a component
    // to listen on a longer-lived object.
    [[nodiscard]] Subscription listen(const std::string& type, Listener listener);

    // Returns false when a listener prevented the default action of a cancelable event.
    bool dispatchEvent(Event& event);
    bool dispatchEvent(const std::string& type);

    // Expires when this dispatcher is destroyed: lets a holder of a plain pointer tell whether the
    // object is still there.
    std::weak_ptr<void> lifeToken() const { return life_.watch(); }

protected:
    // The enclosing dispatcher for bubbling (a node's parent).
    virtual EventDispatcher* bubbleParent() const { return nullptr; }

private:
    struct Table;
    void deliver(Event& event);
    std::shared_ptr<Table> table_;
    LifeToken life_;
};

// A plain pointer that knows whether its object still exists.
template <class T>
class WeakRef {
public:
    WeakRef() = default;
    WeakRef(T* object)
        : object_(object), life_(object ? object->lifeToken() : std::weak_ptr<void>()) {}
    T* get() const { return life_.expired() ? nullptr : object_; }
    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const { return get(); }

private:
    T* object_ = nullptr;
    std::weak_ptr<void> life_;
};

}  // namespace tk
