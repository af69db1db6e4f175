#include <gtest/gtest.h>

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

TEST(EventDispatcher, SubscriptionRemovesForGoodEvenForTheEventInFlight) {
    EventDispatcher d;
    int calls = 0;
    tk::Subscription sub;
    d.addEventListener("go", [&](Event&) { sub.reset(); });
    sub = d.listen("go", [&](Event&) { ++calls; });
    d.dispatchEvent("go");
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(sub.active());
}

TEST(EventDispatcher, SubscriptionOutlivingItsSourceIsHarmless) {
    tk::Subscription sub;
    {
        EventDispatcher d;
        sub = d.listen("go", [](Event&) {});
        EXPECT_TRUE(sub.active());
    }
    EXPECT_FALSE(sub.active());
    sub.reset();
}

TEST(EventDispatcher, DispatcherDestroyedByItsOwnListenerEndsTheDelivery) {
    auto d = std::make_unique<EventDispatcher>();
    int after = 0;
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
    middle->addEventListener("tap", [](Event& e) { e.stopPropagation(); });
    leaf->dispatchEvent(bubbling);  // a reused event starts its delivery afresh
    EXPECT_EQ(seen, (std::vector<std::string>{"leaf<leaf", "middle<leaf"}));
}

TEST(EventDispatcher, PreventDefaultOnlyForCancelableEvents) {
    EventDispatcher d;
    d.addEventListener("go", [](Event& e) { e.preventDefault(); });
    Event cancelable("go", false, true);
    Event plain("go");
    EXPECT_FALSE(d.dispatchEvent(cancelable));
    EXPECT_TRUE(d.dispatchEvent(plain));
}
