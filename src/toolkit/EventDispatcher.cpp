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
    bool alive = true;

    void remove(ListenerId id) {
        for (auto& [type, entries] : byType) {
            auto it = std::find_if(entries.begin(), entries.end(),
                                   [id](const auto& e) { return e->id == id; });
            if (it != entries.end()) {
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
};

EventDispatcher::EventDispatcher() : table_(std::make_shared<Table>()) {}

EventDispatcher::~EventDispatcher() {
    table_->killAll();
}

ListenerId EventDispatcher::addEventListener(const std::string& type, Listener listener) {
    ListenerId id = table_->nextId++;
    table_->byType[type].push_back(std::make_shared<Entry>(Entry{id, std::move(listener)}));
    return id;
}

void EventDispatcher::removeEventListener(ListenerId id) {
    table_->remove(id);
}

bool EventDispatcher::hasEventListener(const std::string& type) const {
    auto it = table_->byType.find(type);
    return it != table_->byType.end() && !it->second.empty();
}

Subscription EventDispatcher::listen(const std::string& type, Listener listener) {
    ListenerId id = addEventListener(type, std::move(listener));
    std::weak_ptr<Entry> entry = table_->byType[type].back();
    return Subscription(
        std::weak_ptr<Table>(table_),
        [](void* table, std::uint64_t listenerId) {
            static_cast<Table*>(table)->remove(listenerId);
        },
        id, std::move(entry), [](void* e) { static_cast<Entry*>(e)->dead = true; });
}

bool EventDispatcher::dispatchEvent(const std::string& type) {
    Event event(type);
    return dispatchEvent(event);
}

bool EventDispatcher::dispatchEvent(Event& event) {
    event.target_ = this;
    event.propagationStopped_ = false;
    event.defaultPrevented_ = false;

    // The path and every listener on it are fixed before anything runs, so that the delivery
    // rules hold on each node of the path alike: a listener added anywhere during the delivery
    // waits for the next event, one removed still gets this one. Each node is checked for life
    // as delivery reaches it, because a listener may destroy nodes of the path.
    struct Stop {
        EventDispatcher* dispatcher;
        std::weak_ptr<Table> table;
        std::vector<std::shared_ptr<Entry>> listeners;
    };
    std::vector<Stop> path;
    for (EventDispatcher* d = this; d != nullptr;
         d = event.bubbles() ? d->bubbleParent() : nullptr) {
        auto it = d->table_->byType.find(event.type());
        path.push_back(Stop{d, d->table_, {}});
        if (it != d->table_->byType.end()) {
            path.back().listeners = it->second;
        }
    }
    for (Stop& stop : path) {
        auto table = stop.table.lock();
        if (!table) {
            break;
        }
        if (stop.listeners.empty()) {
            continue;
        }
        event.currentTarget_ = stop.dispatcher;
        for (auto& entry : stop.listeners) {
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
