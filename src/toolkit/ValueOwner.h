#pragma once

namespace tk {

// Something that holds values and wants to hear when a container it holds changes in place: a
// container holding another, or a key of the store. Links are plain back-pointers kept by the
// holder itself (see ContainerData), so an owner never keeps what it holds alive through them.
class ValueOwner {
public:
    virtual ~ValueOwner() = default;

    // A container held by this owner (directly or further down) changed in place. Must not add or
    // remove links while being told.
    virtual void childChanged() = 0;
};

}  // namespace tk
