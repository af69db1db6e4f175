/*
 * Keeps an event's type and flags, and accepts a listener's veto only if it is cancelable.
 */
#include "toolkit/Event.h"

namespace tk {

Event::Event(std::string type, bool bubbles, bool cancelable)
    : type_(std::move(type)), bubbles_(bubbles), cancelable_(cancelable) {}

void Event::preventDefault() {
    if (cancelable_) {
        defaultPrevented_ = true;
    }
}

}  // namespace tk
