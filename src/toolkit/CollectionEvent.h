#pragma once

#include <memory>

#include "toolkit/Event.h"

namespace tk {

// Sent by an observable list ("collectionChange") after each change of its items.
class CollectionEvent : public Event {
public:
    enum class Kind { Add, Remove, Replace, Reset };

    static constexpr const char* kType = "collectionChange";

    CollectionEvent(Kind kind, int index);

    std::unique_ptr<Event> clone() const override {
        return std::make_unique<CollectionEvent>(*this);
    }

    Kind kind;
    // The item added, removed or replaced; -1 for Reset.
    int index;
};

}  // namespace tk
