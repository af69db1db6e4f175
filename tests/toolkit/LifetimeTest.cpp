#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "support/StageFixture.h"
#include "toolkit/Animation.h"
#include "toolkit/LifeToken.h"
#include "toolkit/Rect.h"

namespace {

// A component that listens on a longer-lived object and runs a timer and an animation, the way
// screens listen on the downloader or the application root.
class Component : public tk::Node {
public:
    Component(tk::EventDispatcher& longLived, int& calls) : Node("component"), calls_(calls) {
        listener_ = longLived.listen("loadFinish", [this](tk::Event&) { ++calls_; });
        timer_ = tk::Scheduler::current().setTimer(100, 0, [this](int) { ++calls_; });
        move_.setTarget(this);
        move_.xTo = 500;
        move_.addEventListener("effectEnd", [this](tk::Event&) { ++calls_; });
        move_.play();
    }
    // Its release operation, as cleanAll would do it.
    void release() { listener_.reset(); }

private:
    int& calls_;
    tk::Subscription listener_;
    tk::Subscription timer_;
    tk::Move move_{nullptr, 1000};
};

}  // namespace

class Lifetimes : public StageFixture {};

TEST_F(Lifetimes, DestroyedComponentGetsNoCallbackFromLongerLivedObjects) {
    tk::EventDispatcher downloader;
    int calls = 0;
    auto* c = stage.add<Component>(downloader, calls);
    scheduler.advance(250);
    downloader.dispatchEvent("loadFinish");
    EXPECT_EQ(calls, 3);   // two ticks and the event
    stage.removeChild(c);  // destroyed here
    downloader.dispatchEvent("loadFinish");
    scheduler.advance(5000);
    EXPECT_EQ(calls, 3);
}

// A listener that runs earlier in the same delivery destroys the component, with or without its
// release first: the event in flight must not reach it (ASan), while a release alone lets it in.
TEST_F(Lifetimes, ComponentDestroyedDuringADeliveryGetsNothingMoreOfIt) {
    enum Step { Release, Destroy };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int calls;
    };
    const Case cases[] = {{"destroyed", {Destroy}, 0},
                          {"released, then destroyed", {Release, Destroy}, 0},
                          {"released", {Release}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tk::EventDispatcher downloader;
        int calls = 0;
        tk::Node* component = nullptr;
        downloader.addEventListener("loadFinish", [&](tk::Event&) {
            for (Step step : c.steps) {
                if (step == Release) {
                    static_cast<Component*>(component)->release();
                } else {
                    stage.removeChild(component);
                }
            }
        });
        component = stage.add<Component>(downloader, calls);
        downloader.dispatchEvent("loadFinish");
        EXPECT_EQ(calls, c.calls);
        if (c.steps.back() != Destroy) {
            stage.removeChild(component);
        }
    }
}

TEST_F(Lifetimes, NodeTakenOutInsideItsOwnHandlerLivesUntilTheCallbackReturns) {
    auto* button = stage.add<tk::Rect>("button");
    button->setSize(100, 100);
    bool sawAfterRemoval = false;
    button->addEventListener("click", [&](tk::Event& e) {
        stage.deferDelete(stage.removeChild(button));
        // Still a valid object: the current delivery may touch it.
        sawAfterRemoval = static_cast<tk::Node*>(e.currentTarget())->name() == "button";
    });
    tk::WeakRef<tk::Node> ref(button);
    tapAt(50, 50);
    EXPECT_TRUE(sawAfterRemoval);
    EXPECT_TRUE(ref) << "destroyed only after the current callback";
    scheduler.runPending();
    EXPECT_FALSE(ref);
}

// At exit the stage goes before the scheduler, which may still turn: nothing of the stage may
// be left to run (ASan).
// A late answer runs only while the work it belongs to is still the owner's current work.
TEST(LifeTokenWatch, ExpiresWhenTheWorkIsReplacedAndWhenTheOwnerGoes) {
    int calls = 0;
    std::vector<std::function<void()>> late;
    auto owner = std::make_unique<tk::LifeToken>();
    auto answer = [&late, &calls](std::weak_ptr<void> work) {
        late.push_back([work, &calls] {
            if (!work.expired()) {
                ++calls;
            }
        });
    };
    answer(owner->watch());
    owner->renew();
    answer(owner->watch());
    for (auto& call : late) {
        call();
    }
    EXPECT_EQ(calls, 1) << "only the answer to the current work";
    answer(owner->watch());
    owner.reset();
    late.back()();
    EXPECT_EQ(calls, 1) << "nothing once the owner is gone";
}

TEST(StageLifetime, AStageGoneWithADeletionPendingLeavesNothingToRun) {
    tk::VirtualScheduler scheduler;
    auto stage = std::make_unique<tk::Stage>(scheduler, 100, 100);
    tk::WeakRef<tk::Node> node(stage->add<tk::Rect>("taken out"));
    stage->deferDelete(stage->removeChild(node.get()));
    EXPECT_TRUE(node);
    stage.reset();
    EXPECT_FALSE(node) << "destroyed with the stage";
    scheduler.runPending();
    scheduler.advance(100);
}

TEST_F(Lifetimes, NodeDestroyedDuringItsOwnPassIsSkippedByTheLayoutQueue) {
    struct Measured : tk::Node {
        std::function<void()> onPass;
        int passes = 0;
        void onLayoutPass() override {
            ++passes;
            if (onPass) {
                onPass();
            }
        }
    };
    auto* a = stage.add<Measured>();
    auto* b = stage.add<Measured>();
    a->onPass = [&] { stage.removeChild(b); };
    a->requestLayoutPass();
    b->requestLayoutPass();
    scheduler.advance(20);  // b's pass must not run on a destroyed node (ASan)
    EXPECT_EQ(a->passes, 1);
}

TEST_F(Lifetimes, LayoutPassRunsOncePerFrameWhenAskedFor) {
    struct Measured : tk::Node {
        int passes = 0;
        void onLayoutPass() override { ++passes; }
    };
    auto* m = stage.add<Measured>();
    scheduler.advance(100);
    EXPECT_EQ(m->passes, 0);
    m->requestLayoutPass();
    m->requestLayoutPass();
    EXPECT_EQ(m->passes, 0) << "the pass runs on the next frame, not inside the request";
    scheduler.advance(17);
    EXPECT_EQ(m->passes, 1);
    scheduler.advance(100);
    EXPECT_EQ(m->passes, 1);
}
