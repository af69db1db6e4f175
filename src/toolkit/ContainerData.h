#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/ValueOwner.h"

namespace tk {

enum class ValueKind;
class Value;

// The shared part of every container value (list, object, XML document, bytes): it knows who holds
// it, so that a change made in place deep inside a stored value reaches the store keys above it.
//
// A change marks the container for the current save epoch and goes up to its owners; a container
// already marked in this epoch stops the walk, because everything above it was told already. This
// keeps the cost of a change proportional to the depth, stops cycles, and needs no walk of the
// store when saving. Every link from a child to a new owner is made by a change of that owner, so
// "marked in this epoch" always implies "everything above is marked" too.
class ContainerData : public ValueOwner {
public:
    ContainerData() = default;
    ~ContainerData() override = default;
    ContainerData(const ContainerData&) = delete;
    ContainerData& operator=(const ContainerData&) = delete;

    virtual ValueKind kind() const = 0;

    // Link `child` (if it is a container) to `owner`, or undo one such link. An owner holding the
    // same container twice links it twice.
    static void attach(const Value& child, ValueOwner* owner);
    static void detach(const Value& child, ValueOwner* owner);

    // Called by a store once a save has written every key marked so far: later changes must walk
    // up again.
    static void advanceEpoch();
    static std::uint64_t epoch();
    // Changed in place since the epoch last advanced.
    bool changedThisEpoch() const;

protected:
    // To be called after every change of this container's own content.
    void changed();

private:
    void childChanged() override { changed(); }

    struct OwnerLink {
        ValueOwner* owner;
        std::uint32_t count;
    };
    // Usually one or two owners: a small vector beats a map here.
    std::vector<OwnerLink> owners_;
    std::uint64_t markedEpoch_ = 0;
};

}  // namespace tk
