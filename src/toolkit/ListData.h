#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/CollectionEvent.h"
#include "toolkit/ContainerData.h"
#include "toolkit/EventDispatcher.h"
#include "toolkit/Value.h"

namespace tk {

// An ordered list of values. An observable list also tells its listeners about each change, with
// a CollectionEvent sent after the change is in. Iterators are those of a vector: a change of the
// list while iterating invalidates them.
class ListData : public ContainerData,
                 public EventDispatcher,
                 public std::enable_shared_from_this<ListData> {
public:
    using const_iterator = std::vector<Value>::const_iterator;

    explicit ListData(bool observable = false);
    ~ListData() override;

    ValueKind kind() const override;
    bool isObservable() const { return observable_; }

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    // Null when out of range.
    Value at(std::size_t index) const;
    const std::vector<Value>& items() const { return items_; }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

    void push(Value value);
    // An index past the end appends.
    void insert(std::size_t index, Value value);
    // An index past the end grows the list with nulls up to it.
    void set(std::size_t index, Value value);
    // Returns the removed value; null (and no change) when out of range.
    Value removeAt(std::size_t index);
    void clear();
    // Replaces every item at once, with one Reset notice.
    void assign(std::vector<Value> items);

    // How a store remembers the records that hold this list's items, one per item: their list
    // number and their places, with the items as the device has them (set once it took them).
    struct Kept {
        std::uint64_t store = 0;
        std::uint64_t id = 0;
        std::uint64_t save = 0;
        std::vector<std::int64_t> places;
        // A scalar item as it was; a container by reference, without keeping it.
        struct Item {
            Value scalar;
            std::weak_ptr<ContainerData> container;
        };
        std::vector<Item> items;
    };
    mutable Kept kept;

private:
    void notify(CollectionEvent::Kind kind, int index);

    bool observable_;
    std::vector<Value> items_;
};

}  // namespace tk
