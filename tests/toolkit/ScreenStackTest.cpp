/*
 * Checks in which order a stack of screens builds, activates, deactivates and destroys them.
 * Screens append each step to one global journal, labelled with the data they were pushed with,
 * and the tests compare that journal with the expected sequence. A covered or popped screen is not
 * destroyed within the call that leaves it but when the scheduler next runs, so tests call settle
 * before they look for destruction. The journal is emptied before each test, and some tests empty
 * it again to look at one step alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/StageFixture.h"
#include "toolkit/ScreenStack.h"

namespace {

// Global because the stack creates the screens itself, from their class, and a test has no other
// place to hand them a log. Destructors write here too, so it has to outlive the screens.
std::vector<std::string> journal;

// Records its life: built, activated, deactivated, destroyed.
class Recorder : public tk::Screen {
public:
    explicit Recorder(std::string name = "recorder") : tk::Screen(std::move(name)) {}
    ~Recorder() override { journal.push_back(label() + ":destroyed"); }
    void build() override { journal.push_back(label() + ":build"); }
    void activate() override { journal.push_back(label() + ":activate"); }
    void deactivate() override { journal.push_back(label() + ":deactivate"); }
    // Taken from the pushed data, not from the constructor's name, so two screens of the same
    // class can be told apart. A screen without text in its data shows as "?".
    std::string label() const { return data().text("?"); }
};

class KeptAlive : public Recorder {
public:
    bool staysAliveWhileCovered() const override { return true; }
};

const tk::ScreenClass recorder = tk::ScreenClass::of<Recorder>("Recorder");
const tk::ScreenClass keptAlive = tk::ScreenClass::of<KeptAlive>("KeptAlive");

// Pushes the next screen of a chain from its own build(), as a start-up screen that forwards at
// once does, while `forwards` lasts.
int forwards = 0;
// Numbers the data of forwarded screens. The test pushes "f0" itself, so with the counter at 0 the
// first forwarded one is "f1".
int forwarded = 0;
class Forwarder : public Recorder {
public:
    // Defined further down because the body pushes the forwarder constant, which in turn needs
    // this class to be complete.
    void build() override;
};
const tk::ScreenClass forwarder = tk::ScreenClass::of<Forwarder>("Forwarder");
void Forwarder::build() {
    Recorder::build();
    if (forwards > 0) {
        // Lowered before the push, because push builds the next Forwarder before it returns: that
        // nested build has to see the smaller count, or the chain would not end.
        --forwards;
        navigator()->push(forwarder, tk::Value("f" + std::to_string(++forwarded)));
    }
}

}  // namespace

class Screens : public StageFixture {
protected:
    tk::ScreenStack* stack = nullptr;
    void SetUp() override {
        journal.clear();
        stack = stage.add<tk::ScreenStack>();
        stack->setSize(stage.width(), stage.height());
    }
    // Runs the work that is already due without moving the clock on, which is when screens that
    // were left get destroyed.
    void settle() { scheduler.runPending(); }
};

TEST_F(Screens, CoveredScreenIsDestroyedAndRebuiltFromItsClassAndData) {
    stack->push(recorder, tk::Value("home"));
    stack->push(recorder, tk::Value("list"));
    settle();
    EXPECT_EQ(journal, (std::vector<std::string>{"home:build", "home:activate", "home:deactivate",
                                                 "list:build", "list:activate", "home:destroyed"}));
    journal.clear();
    EXPECT_TRUE(stack->pop());
    settle();
    EXPECT_EQ(journal, (std::vector<std::string>{"list:deactivate", "home:build", "home:activate",
                                                 "list:destroyed"}));
    // This is a new object, built again from the class and data the stack kept, so both its data
    // and its width have to be put back.
    EXPECT_EQ(stack->top()->data().text(), "home");
    EXPECT_EQ(stack->top()->width(), 750);
}

TEST_F(Screens, BottomScreenIsNeverPopped) {
    stack->push(recorder, tk::Value("home"));
    EXPECT_FALSE(stack->pop());
    EXPECT_EQ(stack->depth(), 1u);
}

TEST_F(Screens, ScreenMarkedToStayAliveIsNotRebuiltButActivatedAgain) {
    stack->push(recorder, tk::Value("home"));
    auto* grammar = stack->push(keptAlive, tk::Value("grammar"));
    stack->push(recorder, tk::Value("player"));
    settle();
    journal.clear();
    stack->pop();
    settle();
    EXPECT_EQ(stack->top(), grammar);
    // No "grammar:build" and no "grammar:destroyed": the same object was hidden and is shown
    // again, as the pointer comparison above confirms.
    EXPECT_EQ(journal, (std::vector<std::string>{"player:deactivate", "grammar:activate",
                                                 "player:destroyed"}));
    EXPECT_TRUE(grammar->visible());
}

TEST_F(Screens, ScreenPushingFromItsOwnHandlerIsDestroyedOnlyAfterTheHandlerReturns) {
    auto* home = stack->push(recorder, tk::Value("home"));
    home->setMouseEnabled(true);
    bool stillAlive = false;
    home->addEventListener("click", [&](tk::Event&) {
        stack->push(recorder, tk::Value("list"));
        stillAlive = home->data().text() == "home";  // ASan catches a use after free here
    });
    tapAt(10, 10);
    EXPECT_TRUE(stillAlive);
    EXPECT_EQ(stack->topClassName(), "Recorder");
    settle();
    EXPECT_EQ(journal.back(), "home:destroyed");
}

TEST_F(Screens, PopFromInsideTheLeavingScreensHandlerIsSafe) {
    stack->push(recorder, tk::Value("home"));
    auto* list = stack->push(recorder, tk::Value("list"));
    list->setMouseEnabled(true);
    int after = 0;
    list->addEventListener("click", [&](tk::Event&) { stack->pop(); });
    list->addEventListener("click", [&](tk::Event&) { ++after; });  // same delivery goes on
    tapAt(10, 10);
    EXPECT_EQ(after, 1);
    settle();
    EXPECT_EQ(stack->top()->data().text(), "home");
}

// Each push from build() grows the stack while the stack is still building the screen below: a
// chain long enough to move the stack's storage, from a push and from a rebuild after a pop.
TEST_F(Screens, ScreenPushingFromItsBuildIsCoveredAndOnlyTheLastIsActivated) {
    forwarded = 0;
    stack->push(recorder, tk::Value("home"));
    forwards = 5;
    stack->push(forwarder, tk::Value("f0"));
    // home, f0 and the five forwarded screens f1 to f5 make seven.
    EXPECT_EQ(stack->depth(), 7u);
    EXPECT_EQ(stack->top()->data().text(), "f5");
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "f5:activate"), 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "f4:activate"), 0);

    settle();
    journal.clear();
    forwards = 6;
    EXPECT_TRUE(stack->pop());  // f4 is rebuilt and forwards again
    // The pop takes f5 away and leaves six entries; rebuilding f4 with forwards at 6 pushes f6 to
    // f11 on top, and 6 + 6 = 12.
    EXPECT_EQ(stack->depth(), 12u);
    EXPECT_EQ(stack->top()->data().text(), "f11");
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "f4:build"), 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "f4:activate"), 0);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "f11:activate"), 1);
    settle();
    for (std::size_t i = 0; i + 1 < stack->depth(); ++i) {
        EXPECT_EQ(stack->screenAt(i), nullptr) << "covered screen " << i << " still alive";
    }
}

TEST_F(Screens, ActivationOnEveryReturnToTheTop) {
    stack->push(recorder, tk::Value("home"));
    for (int i = 0; i < 3; ++i) {
        stack->push(recorder, tk::Value("list"));
        stack->pop();
    }
    settle();
    // One activation for the first push and one for each of the three returns. The builds match
    // even though nothing settles between push and pop: home is rebuilt each time and not rescued
    // while its destruction is pending.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "home:activate"), 4);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "home:build"), 4);
}
