#pragma once

#include "toolkit/Event.h"

// A screen that leaves by `goBackEvent`: called with the tap event by its own back control it
// releases the screen and pops it; called without an event (the device's back key) it only
// releases, and the stack pops the screen.
class BackKeyTarget {
public:
    virtual ~BackKeyTarget() = default;
    virtual void goBackEvent(tk::Event* event = nullptr) = 0;
    // What the back key calls before the stack pops the screen; the advanced lesson screen
    // releases differently.
    virtual void releaseForBackKey() { goBackEvent(nullptr); }
};
