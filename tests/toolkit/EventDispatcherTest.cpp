/*
 * Pins down how an event reaches its listeners, on a single dispatcher and along a path of nodes.
 * A delivery works on the listeners that were there when it started, in the order they were added,
 * so what a listener adds, removes or resets shows with the next event. Destroying a subscription,
 * a node or the dispatcher itself is different and takes effect at once. Several tests let one
 * listener act in the middle of a delivery and compare the recorded calls with those of the next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/EventDispatcher.h"
#include "toolkit/Node.h"

using tk::Event;
using tk::EventDispatcher;
using tk::ListenerId;

TEST(EventDispatcher, ListenersRunInTheOrderAdded) {
    EventDispatcher d;
    std::vector<int> calls;
    for (int i = 0; i < 4; ++i) {
        d.addEventListener("go", [&calls, i](Event&) { calls.push_back(i); });
    }
    d.addEventListener("other", [&calls](Event&) { calls.push_back(99); });
    d.dispatchEvent("go");
    EXPECT_EQ(calls, (std::vector<int>{0, 1, 2, 3}));
}

// The lesson list removes a row's listener from inside the screen's listener of the same event,
// and the row must still get that event; the downloader relies on the same rule.
TEST(EventDispatcher, ListenerRemovedDuringDeliveryStillReceivesThatEvent) {
    EventDispatcher d;
    std::vector<std::string> calls;
    // Captured by reference, because the first listener is added before the second one has an id.
    ListenerId second = 0;
    d.addEventListener("loadFinish", [&](Event&) {
        calls.push_back("first");
        d.removeEventListener(second);
    });
    second = d.addEventListener("loadFinish", [&](Event&) { calls.push_back("second"); });
    d.dispatchEvent("loadFinish");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    calls.clear();
    d.dispatchEvent("loadFinish");
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
}

TEST(EventDispatcher, ListenerAddedDuringDeliveryOnlyGetsLaterEvents) {
    EventDispatcher d;
    int late = 0;
    bool added = false;
    d.addEventListener("go", [&](Event&) {
        // The flag limits this to one addition, so the count of 1 after the second event comes
        // from that single listener.
        if (!added) {
            added = true;
            d.addEventListener("go", [&](Event&) { ++late; });
        }
    });
    d.dispatchEvent("go");
    EXPECT_EQ(late, 0);
    d.dispatchEvent("go");
    EXPECT_EQ(late, 1);
}

namespace {

// root > middle > leaf, with listeners of "tap" on each: the target's first listener acts during
// the first delivery, then records who got that event and the next one.
struct Path {
    tk::Node root{"root"};
    tk::Node* middle = root.add<tk::Node>("middle");
    tk::Node* leaf = middle->add<tk::Node>("leaf");
    std::vector<std::string> seen;
    ListenerId middleId = 0;
    // Held by pointer so that a case can destroy a subscription, which stops its listener at once,
    // as well as call reset() on it, which lets the current event through.
    std::unique_ptr<tk::Subscription> leafSub, rootSub;
    std::vector<tk::Subscription> added;
    // Keeps the leaf alive once it has been taken out of the tree.
    std::unique_ptr<tk::Node> kept;

    EventDispatcher::Listener record(std::string name) {
        // The name is copied, since the listener outlives this call. The Path must stay in place
        // while listeners hold a pointer to it.
        return [this, name](Event&) { seen.push_back(name); };
    }
    void add(tk::Node* node, const std::string& name) {
        added.push_back(node->listen("tap", record(name)));
    }
};

// One action taken by the target's first listener, with the calls expected from the delivery under
// way and from the one after it.
struct PathCase {
    const char* name;
    std::function<void(Path&)> during;
    std::vector<std::string> first, second;
};

}  // namespace

TEST(EventDispatcher, EveryNodeOfThePathKeepsTheListenersItHadWhenTheDeliveryStarted) {
    using V = std::vector<std::string>;
    const V all{"actor", "leaf", "middle", "root"};
    const PathCase cases[] = {
        {"added on an enclosing node",
         [](Path& p) { p.add(p.middle, "middle+"); },
         all,
         {"actor", "leaf", "middle", "middle+", "root"}},
        {"added on the target",
         [](Path& p) { p.add(p.leaf, "leaf+"); },
         all,
         {"actor", "leaf", "leaf+", "middle", "root"}},
        {"removed from an enclosing node",
         [](Path& p) { p.middle->removeEventListener(p.middleId); },
         all,
         {"actor", "leaf", "root"}},
        {"released through its subscription",
         [](Path& p) { p.rootSub->reset(); },
         all,
         {"actor", "leaf", "middle"}},
        {"released by replacing its subscription",
         [](Path& p) { *p.rootSub = tk::Subscription(); },
         all,
         {"actor", "leaf", "middle"}},
        {"released on the target",
         [](Path& p) { p.leafSub->reset(); },
         all,
         {"actor", "middle", "root"}},
        {"subscription destroyed with its owner",
         [](Path& p) { p.rootSub.reset(); },
         {"actor", "leaf", "middle"},
         {"actor", "leaf", "middle"}},
        {"released, then destroyed with its owner",
         [](Path& p) {
             // reset() alone would still let root have this event; destroying the subscription
             // afterwards takes even that away.
             p.rootSub->reset();
             p.rootSub.reset();
         },
         {"actor", "leaf", "middle"},
         {"actor", "leaf", "middle"}},
        // The target is taken out first, so that only the enclosing node is destroyed.
        {"enclosing node destroyed",
         [](Path& p) {
             p.kept = p.middle->removeChild(p.leaf);
             // The delivery goes no further than the destroyed node, so root gets nothing either,
             // although it still exists and listens.
             p.root.removeChild(p.middle);
         },
         {"actor", "leaf"},
         {"actor", "leaf"}},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        Path p;
        bool acted = false;
        p.leaf->addEventListener("tap", [&](Event&) {
            p.seen.push_back("actor");
            if (!acted) {
                acted = true;
                c.during(p);
            }
        });
        // Added after the acting listener, so the action runs while this one and those further up
        // are still waiting for the event.
        p.leafSub = std::make_unique<tk::Subscription>(p.leaf->listen("tap", p.record("leaf")));
        p.middleId = p.middle->addEventListener("tap", p.record("middle"));
        p.rootSub = std::make_unique<tk::Subscription>(p.root.listen("tap", p.record("root")));
        tk::Node* target = p.leaf;
        Event tap("tap", true);
        target->dispatchEvent(tap);
        EXPECT_EQ(p.seen, c.first);
        p.seen.clear();
        target->dispatchEvent(tap);
        EXPECT_EQ(p.seen, c.second);
    }
}

TEST(EventDispatcher, SubscriptionOutlivingItsSourceIsHarmless) {
    tk::Subscription sub;
    {
        EventDispatcher d;
        sub = d.listen("go", [](Event&) {});
        EXPECT_TRUE(sub.active());
    }
    // The subscription notices that its source is gone, and reset() then has nothing left to do.
    EXPECT_FALSE(sub.active());
    sub.reset();
}

TEST(EventDispatcher, DispatcherDestroyedByItsOwnListenerEndsTheDelivery) {
    auto d = std::make_unique<EventDispatcher>();
    int after = 0;
    // The dispatcher is freed while it is delivering, so after this call it must touch neither its
    // own list nor the next listener.
    d->addEventListener("go", [&](Event&) { d.reset(); });
    d->addEventListener("go", [&](Event&) { ++after; });
    d->dispatchEvent("go");
    EXPECT_EQ(after, 0);
}

TEST(EventDispatcher, BubblesThroughEnclosingNodesUntilStopped) {
    tk::Node root("root");
    auto* middle = root.add<tk::Node>("middle");
    auto* leaf = middle->add<tk::Node>("leaf");
    std::vector<std::string> seen;
    auto record = [&seen](Event& e) {
        seen.push_back(static_cast<tk::Node*>(e.currentTarget())->name() + "<" +
                       static_cast<tk::Node*>(e.target())->name());
    };
    leaf->addEventListener("tap", record);
    middle->addEventListener("tap", record);
    root.addEventListener("tap", record);

    Event bubbling("tap", true);
    leaf->dispatchEvent(bubbling);
    EXPECT_EQ(seen, (std::vector<std::string>{"leaf<leaf", "middle<leaf", "root<leaf"}));

    seen.clear();
    Event flat("tap", false);
    leaf->dispatchEvent(flat);
    EXPECT_EQ(seen, (std::vector<std::string>{"leaf<leaf"}));

    seen.clear();
    // Added after the recording listener of the same node, so middle still records the event;
    // stopping only keeps it from going on to root.
    middle->addEventListener("tap", [](Event& e) { e.stopPropagation(); });
    leaf->dispatchEvent(bubbling);  // a reused event starts its delivery afresh
    EXPECT_EQ(seen, (std::vector<std::string>{"leaf<leaf", "middle<leaf"}));
}

TEST(EventDispatcher, PreventDefaultOnlyForCancelableEvents) {
    EventDispatcher d;
    d.addEventListener("go", [](Event& e) { e.preventDefault(); });
    Event cancelable("go", false, true);
    Event plain("go");
    // dispatchEvent() returns false when a listener has prevented the default, which a plain event
    // does not allow.
    EXPECT_FALSE(d.dispatchEvent(cancelable));
    EXPECT_TRUE(d.dispatchEvent(plain));
}
