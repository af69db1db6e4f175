/*
 * Keeps the history of screens as class-and-data entries and turns them into child nodes on
 * demand. A push covers the old top before building the new screen; a pop takes the top out, then
 * rebuilds or shows the one below. Removed screens go to the current Stage for later deletion, so
 * a Stage must exist. Since build() can re-enter the stack, push and pop check again what is on
 * top before activating.
 */
#include "toolkit/ScreenStack.h"

#include "toolkit/Stage.h"

namespace tk {

namespace {
const std::string noName;
}

ScreenStack::~ScreenStack() = default;

Screen* ScreenStack::build(std::size_t index) {
    Entry& entry = entries_[index];
    std::unique_ptr<Screen> made = entry.screenClass.make();
    made->data_ = entry.data;
    made->navigator_ = this;
    made->setSize(width(), height());
    auto* screen = static_cast<Screen*>(addChild(std::move(made)));
    // Recorded before build() runs, so a push from inside it finds this screen and covers it.
    entry.screen = screen;
    // build() may push or pop, which moves or drops the entries: nothing of them is held across.
    screen->build();
    return screen;
}

void ScreenStack::cover(Entry& entry) {
    Screen* screen = entry.screen;
    screen->deactivate();
    if (screen->staysAliveWhileCovered()) {
        screen->setVisible(false);
        return;
    }
    entry.screen = nullptr;
    Stage::current().deferDelete(removeChild(screen));
}

Screen* ScreenStack::push(const ScreenClass& screenClass, Value data) {
    if (!entries_.empty() && entries_.back().screen != nullptr) {
        cover(entries_.back());
    }
    entries_.push_back(Entry{screenClass, std::move(data), nullptr});
    std::size_t index = entries_.size() - 1;
    Screen* screen = build(index);
    // build() may have pushed again; only the screen still on top is activated.
    if (index + 1 == entries_.size() && entries_[index].screen == screen) {
        screen->activate();
    }
    return screen;
}

bool ScreenStack::pop() {
    if (entries_.size() <= 1) {
        return false;
    }
    // Taken off the list first: when deactivate() runs, depth() and top() already describe the
    // stack without it.
    Entry leaving = std::move(entries_.back());
    entries_.pop_back();
    if (leaving.screen != nullptr) {
        leaving.screen->deactivate();
        Stage::current().deferDelete(removeChild(leaving.screen));
    }
    std::size_t index = entries_.size() - 1;
    // Null means it was destroyed when covered: after pushing A, then B, popping B makes A anew
    // from its stored data.
    if (entries_[index].screen == nullptr) {
        build(index);
    } else {
        entries_[index].screen->setVisible(true);
    }
    // build() may have pushed again; only the screen still on top is activated.
    if (index + 1 == entries_.size() && entries_[index].screen != nullptr) {
        entries_[index].screen->activate();
    }
    return true;
}

Screen* ScreenStack::top() const {
    return entries_.empty() ? nullptr : entries_.back().screen;
}

const std::string& ScreenStack::topClassName() const {
    return entries_.empty() ? noName : entries_.back().screenClass.name;
}

Screen* ScreenStack::screenAt(std::size_t index) const {
    return index < entries_.size() ? entries_[index].screen : nullptr;
}

void ScreenStack::onResize() {
    for (const auto& c : children()) {
        // Reaches hidden screens that stayed alive too, since they are still children.
        c->setSize(width(), height());
    }
}

}  // namespace tk
