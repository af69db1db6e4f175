#include "toolkit/ContainerData.h"

#include <algorithm>

#include "toolkit/Value.h"

namespace tk {

namespace {

// Shared by every store: advancing it only makes later changes walk up once more, which is always
// safe.
std::uint64_t currentEpoch = 1;

}  // namespace

void ContainerData::attach(const Value& child, ValueOwner* owner) {
    ContainerData* c = child.container();
    if (c == nullptr) {
        return;
    }
    auto it = std::find_if(c->owners_.begin(), c->owners_.end(),
                           [owner](const OwnerLink& l) { return l.owner == owner; });
    if (it != c->owners_.end()) {
        ++it->count;
    } else {
        c->owners_.push_back(OwnerLink{owner, 1});
    }
}

void ContainerData::detach(const Value& child, ValueOwner* owner) {
    ContainerData* c = child.container();
    if (c == nullptr) {
        return;
    }
    auto it = std::find_if(c->owners_.begin(), c->owners_.end(),
                           [owner](const OwnerLink& l) { return l.owner == owner; });
    if (it != c->owners_.end() && --it->count == 0) {
        c->owners_.erase(it);
    }
}

void ContainerData::advanceEpoch() {
    ++currentEpoch;
}

std::uint64_t ContainerData::epoch() {
    return currentEpoch;
}

bool ContainerData::changedThisEpoch() const {
    return markedEpoch_ == currentEpoch;
}

void ContainerData::changed() {
    if (markedEpoch_ == currentEpoch) {
        return;
    }
    markedEpoch_ = currentEpoch;
    // Owners only take note here; none changes links while being told.
    for (const OwnerLink& l : owners_) {
        l.owner->childChanged();
    }
}

}  // namespace tk
