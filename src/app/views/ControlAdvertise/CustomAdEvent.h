#pragma once

#include <memory>
#include <string>

#include "toolkit/Event.h"

// What the ad controller tells the application: a banner arrived or went away (height 0), or a
// banner failed to load.
class CustomAdEvent : public tk::Event {
public:
    static constexpr const char* AD_RECEIVE = "adReceive";
    static constexpr const char* AD_FAIL = "adFail";

    explicit CustomAdEvent(std::string type, bool bubbles = false, bool cancelable = false)
        : tk::Event(std::move(type), bubbles, cancelable) {}

    std::unique_ptr<tk::Event> clone() const override {
        return std::make_unique<CustomAdEvent>(*this);
    }

    double adHeight = 0;
};
