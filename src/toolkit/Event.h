#pragma once

#include <memory>
#include <string>

namespace tk {

class EventDispatcher;

// An event travelling to listeners. Listeners get it by reference; senders usually create their
// event once and reuse it, so delivery resets the per-delivery state itself.
class Event {
public:
    explicit Event(std::string type, bool bubbles = false, bool cancelable = false);
    virtual ~Event() = default;
    Event(const Event&) = default;
    Event& operator=(const Event&) = default;

    const std::string& type() const { return type_; }
    void setType(std::string type) { type_ = std::move(type); }
    bool bubbles() const { return bubbles_; }
    bool cancelable() const { return cancelable_; }

    EventDispatcher* target() const { return target_; }
    EventDispatcher* currentTarget() const { return currentTarget_; }

    void stopPropagation() { propagationStopped_ = true; }
    bool isPropagationStopped() const { return propagationStopped_; }
    void preventDefault();
    bool isDefaultPrevented() const { return defaultPrevented_; }

    virtual std::unique_ptr<Event> clone() const { return std::make_unique<Event>(*this); }

private:
    friend class EventDispatcher;
    std::string type_;
    bool bubbles_;
    bool cancelable_;
    EventDispatcher* target_ = nullptr;
    EventDispatcher* currentTarget_ = nullptr;
    bool propagationStopped_ = false;
    bool defaultPrevented_ = false;
};

}  // namespace tk
