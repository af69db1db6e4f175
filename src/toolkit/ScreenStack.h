#pragma once

#include <memory>
#include <vector>

#include "toolkit/Screen.h"

namespace tk {

// The stack of screens, shown inside its own node. Only the top screen is on show and active.
// A covered screen is destroyed (after the current callback returns, since it may be the one
// pushing) and rebuilt from its class and data when it returns to the top.
class ScreenStack : public Node {
public:
    explicit ScreenStack(std::string name = "navigator") : Node(std::move(name)) {}
    ~ScreenStack() override;

    Screen* push(const ScreenClass& screenClass, Value data = {});
    // Pops the top screen; the bottom screen is never popped. Returns false when nothing popped.
    bool pop();

    Screen* top() const;
    const std::string& topClassName() const;
    std::size_t depth() const { return entries_.size(); }
    // The screen at `index` from the bottom when it is alive, else null.
    Screen* screenAt(std::size_t index) const;

protected:
    void onResize() override;

private:
    struct Entry {
        ScreenClass screenClass;
        Value data;
        Screen* screen = nullptr;  // null while destroyed under a covering screen
    };
    // Makes and builds the screen of entries_[index].
    Screen* build(std::size_t index);
    void cover(Entry& entry);

    std::vector<Entry> entries_;
};

}  // namespace tk
