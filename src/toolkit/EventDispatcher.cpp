#include "toolkit/EventDispatcher.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace tk {

namespace {

struct Entry {
    ListenerId id;
    EventDispatcher::Listener listener;
    bool dead = false;  // owner gone: never call again, not even for an event in flight
};

}  // namespace

struct EventDispatcher::Table {
    std::unordered_map<std::string, std::vector<std::shared_ptr<Entry>>> byType;
    ListenerId nextId = 1;

    void remove(ListenerId id, bool kill) {
        for (auto& [type, entries] : byType) {
            auto it = std::find_if(entries.begin(), entries.end(),
                                   [id](const auto& e) { return e->id == id; });
            if (it != entries.end()) {
                if (kill) {
                    (*it)->dead = true;
                }
                entries.erase(it);
                return;
            }
        }
    }

    void killAll() {
        alive = false;
        for (auto& [type, entries] : byType) {
            for (auto& e : entries) {
                e->dead = true;
            }
        }
        byType.clear();
    }

    bool alive = true;
};

EventDispatcher::EventDispatcher()
    : table_(std::make_shared<Table>()), life_(std::make_shared<char>(0)) {}

EventDispatcher::~EventDispatcher() {
    table_->killAll();
}

ListenerId EventDispatcher::addEventListener(const std::string& type, Listener listener) {
    ListenerId id = table_->nextId++;
    table_->byType[type].push_back(std::make_shared<Entry>(Entry{id, std::move(listener)}));
    return id;
}

void EventDispatcher::removeEventListener(ListenerId id) {
    table_->remove(id, false);
}

bool EventDispatcher::hasEventListener(const std::string& type) const {
    auto it = table_->byType.find(type);
    return it != table_->byType.end() && !it->second.empty();
}

Subscription EventDispatcher::listen(const std::string& type, Listener listener) {
    ListenerId id = addEventListener(type, std::move(listener));
    return Subscription(
        std::weak_ptr<Table>(table_),
        [](void* table, std::uint64_t listenerId) {
            static_cast<Table*>(table)->remove(listenerId, true);
        },
        id);
}

bool EventDispatcher::dispatchEvent(const std::string& type) {
    Event event(type);
    return dispatchEvent(event);
}

bool EventDispatcher::dispatchEvent(Event& event) {
    event.target_ = this;
    event.propagationStopped_ = false;
    event.defaultPrevented_ = false;

    // The chain is fixed before anything runs, and each step is checked for life, because a
    // listener may destroy nodes of the chain.
    std::vector<std::pair<EventDispatcher*, std::weak_ptr<Table>>> chain;
    chain.emplace_back(this, table_);
    if (event.bubbles()) {
        for (EventDispatcher* p = bubbleParent(); p != nullptr; p = p->bubbleParent()) {
            chain.emplace_back(p, p->table_);
        }
    }
    for (auto& [dispatcher, weakTable] : chain) {
        auto table = weakTable.lock();
        if (!table) {
            break;
        }
        auto it = table->byType.find(event.type());
        if (it == table->byType.end() || it->second.empty()) {
            continue;
        }
        event.currentTarget_ = dispatcher;
        std::vector<std::shared_ptr<Entry>> snapshot = it->second;
        for (auto& entry : snapshot) {
            if (!entry->dead) {
                entry->listener(event);
            }
        }
        // A dispatcher destroyed by its own listener ends the delivery: its enclosing nodes may
        // be gone as well.
        if (!table->alive || event.propagationStopped_) {
            break;
        }
    }
    event.currentTarget_ = nullptr;
    return !event.defaultPrevented_;
}

}  // namespace tk
