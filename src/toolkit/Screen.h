#pragma once

#include <functional>
#include <memory>
#include <string>

#include "toolkit/Node.h"
#include "toolkit/Value.h"

namespace tk {

class ScreenStack;

// A screen of the stack. It is built from its class and its data object each time it becomes the
// top after having been covered (unless it stays alive while covered).
class Screen : public Node {
public:
    explicit Screen(std::string name) : Node(std::move(name)) { setMouseEnabled(true); }

    const Value& data() const { return data_; }
    ScreenStack* navigator() const { return navigator_; }

    // The set-up: runs once per build, after the data is in and the screen has its size.
    virtual void build() {}
    // Every time the screen becomes the top of the stack, its first display included.
    virtual void activate() {}
    // When another screen covers it or it is popped.
    virtual void deactivate() {}
    // A screen that stays alive while covered is not rebuilt on return.
    virtual bool staysAliveWhileCovered() const { return false; }

private:
    friend class ScreenStack;
    Value data_;
    ScreenStack* navigator_ = nullptr;
};

// A screen class: its name and how to make one.
struct ScreenClass {
    std::string name;
    std::function<std::unique_ptr<Screen>()> make;

    template <class T>
    static ScreenClass of(std::string name) {
        return ScreenClass{std::move(name), [] { return std::make_unique<T>(); }};
    }
};

}  // namespace tk
