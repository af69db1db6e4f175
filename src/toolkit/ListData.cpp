/*
 * A change attaches the values coming in to this list, alters the items, detaches the values going
 * out, then calls changed() and, last, notify(). Listeners therefore find the list already in its
 * new state. A plain list goes through the same steps but sends no event.
 */
#include "toolkit/ListData.h"

#include <utility>

namespace tk {

ListData::ListData(bool observable) : observable_(observable) {}

ListData::~ListData() {
    for (const Value& v : items_) {
        detach(v, this);
    }
}

ValueKind ListData::kind() const {
    return observable_ ? ValueKind::ObservableList : ValueKind::List;
}

Value ListData::at(std::size_t index) const {
    return index < items_.size() ? items_[index] : Value();
}

void ListData::push(Value value) {
    attach(value, this);
    items_.push_back(std::move(value));
    changed();
    notify(CollectionEvent::Kind::Add, static_cast<int>(items_.size() - 1));
}

void ListData::insert(std::size_t index, Value value) {
    // The clamped index is also the one reported: insert(9, v) on 3 items announces an Add at 3.
    if (index > items_.size()) {
        index = items_.size();
    }
    attach(value, this);
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
    changed();
    notify(CollectionEvent::Kind::Add, static_cast<int>(index));
}

void ListData::set(std::size_t index, Value value) {
    // On a list of 3 items, set(5, v) appends nulls at 3 and 4, then v at 5: three Adds and no
    // Replace.
    if (index >= items_.size()) {
        // Each slot filled with null counts as added; the last one is the value itself.
        while (items_.size() < index) {
            items_.emplace_back();
            changed();
            notify(CollectionEvent::Kind::Add, static_cast<int>(items_.size() - 1));
        }
        push(std::move(value));
        return;
    }
    attach(value, this);
    // Keep the old value alive until its link is gone.
    Value old = std::exchange(items_[index], std::move(value));
    detach(old, this);
    changed();
    notify(CollectionEvent::Kind::Replace, static_cast<int>(index));
}

Value ListData::removeAt(std::size_t index) {
    if (index >= items_.size()) {
        return Value();
    }
    // Moved out before the erase, which destroys the slot, because detach() and the caller still
    // need the value.
    Value old = std::move(items_[index]);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    detach(old, this);
    changed();
    notify(CollectionEvent::Kind::Remove, static_cast<int>(index));
    return old;
}

void ListData::clear() {
    // The items move aside first, so the list is already empty while the old values are detached.
    std::vector<Value> old = std::move(items_);
    items_.clear();
    for (const Value& v : old) {
        detach(v, this);
    }
    changed();
    notify(CollectionEvent::Kind::Reset, -1);
}

void ListData::assign(std::vector<Value> items) {
    for (const Value& v : items) {
        attach(v, this);
    }
    std::vector<Value> old = std::exchange(items_, std::move(items));
    for (const Value& v : old) {
        detach(v, this);
    }
    changed();
    notify(CollectionEvent::Kind::Reset, -1);
}

void ListData::notify(CollectionEvent::Kind kind, int index) {
    if (!observable_) {
        return;
    }
    CollectionEvent event(kind, index);
    // Listeners run inside this call, before the method that changed the list returns.
    dispatchEvent(event);
}

}  // namespace tk
