#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/LifeToken.h"
#include "toolkit/Scheduler.h"

namespace tk {

class Node;
class Stage;

// Drives the application from outside, one text command at a time, for end-to-end tests:
//
//   tap PATH | press PATH | release PATH | drag PATH DX DY | swipe PATH -1|1 | back
//   wait MS | waitfor PATH [PROP=VALUE] [TIMEOUT_MS] | get PATH PROP | dump [PATH]
//   (MS and TIMEOUT_MS at most kMaxWaitMs)
//   store KEY | shot FILE.png | browser (the last address opened in the browser) | quit
//   stall start | stall stop (the longest the event loop stood still in between, in ms)
//   content hang | content back (downloads wait on a server that never answers, then fail at once)
//
// Each command is answered with one line of JSON: {"ok":true,...} or {"ok":false,"error":"..."}.
// PATH is a chain of node names separated by "/", each resolved with Node::childForPath (so a
// list takes an item index), from the top screen of the stage's screen stack, or from the whole
// stage when that does not resolve. Touches go to the node's centre, as a finger would.
//
// Properties (get, waitfor): name, kind, visible (this node and every enclosing one), enabled
// (likewise), x, y (on the stage), localX, localY, width, height, alpha, children (a count), and
// by kind: text, colour, fontSize (labels), colour (rectangles), picture, selected and index (list
// items), selectedIndex, itemCount, scroll (lists, scrollers), value (sliders). A dump lists each
// node's own visible and enabled flags, and leaves out the children of invisible nodes.
//
// Commands take time (a drag, a wait), so they are asynchronous: they run one after another, in
// the order given, on the scheduler, which lets real time pass on the desktop and virtual time in
// tests.
class Driver {
public:
    struct Hooks {
        // Writes a picture of the stage to `file`; returns an error text, "" on success.
        std::function<std::string(const std::string& file)> shot;
        // The value stored under `key` as JSON text ("null" when nothing is stored).
        std::function<std::string(const std::string& key)> storeJson;
        // Ends the application; called after the answer to "quit" went out.
        std::function<void()> quit;
        // The last address the application opened in the browser, if any.
        std::function<std::optional<std::string>()> browserOpened;
        // Starts timing the turns of the event loop; stallStop ends it and answers the longest
        // time the loop stood still meanwhile, in ms.
        std::function<void()> stallStart;
        std::function<double()> stallStop;
        // Points the downloads at a server that takes every connection and never answers; an
        // error text, "" on success. contentBack shuts it, so that what waits on it fails at once,
        // and points the downloads at the content server again.
        std::function<std::string()> contentHang;
        std::function<void()> contentBack;
    };
    using Reply = std::function<void(std::string json)>;

    static constexpr double kDefaultWaitForMs = 5000;
    // The longest wait or time-out: a script asking for more has a mistake, and an answer that
    // never comes would hang it.
    static constexpr double kMaxWaitMs = 3'600'000;
    static constexpr int kDragSteps = 8;
    static constexpr double kDragStepMs = 16;
    static constexpr int kSwipeSteps = 4;
    static constexpr double kSwipeStepMs = 8;
    // How long a tap holds the node down: one frame, so that the pressed look is painted.
    static constexpr double kTapHoldMs = 16;

    Driver(Stage& stage, Scheduler& scheduler, Hooks hooks = {});
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Runs one command line, at once unless another runs or waits; `reply` gets its answer later,
    // never inside this call.
    void handle(const std::string& line, Reply reply);
    // True while a command runs or waits in the queue.
    bool busy() const { return running_ || !queue_.empty(); }

    // The node at PATH, or null with the reason in `error`.
    Node* resolve(const std::string& path, std::string& error);

private:
    using Done = std::function<void(std::string json)>;

    void runNext();
    void execute(const std::vector<std::string>& args, Done done);
    // get, dump: what the tree shows.
    void inspect(const std::vector<std::string>& args, Done done);
    // store, browser, shot, stall, content, quit: answered by the application through the hooks.
    void askHost(const std::vector<std::string>& args, Done done);
    void touch(const std::vector<std::string>& args, Done done);
    void gesture(Node* node, double dx, double dy, int steps, double stepMs, Done done);
    void waitFor(const std::vector<std::string>& args, Done done);
    void pollWaitFor();
    void finishWaitFor(std::string json);
    // Runs `task` after `ms` unless the driver is gone by then.
    void later(double ms, std::function<void()> task);
    Node* startNode();

    Stage& stage_;
    Scheduler& scheduler_;
    Hooks hooks_;
    std::deque<std::pair<std::string, Reply>> queue_;
    bool running_ = false;
    // Pending timers, cancelled when the driver goes away.
    std::vector<Scheduler::TaskId> timers_;
    LifeToken life_;

    struct WaitFor {
        bool active = false;
        std::string path, prop, expected;
        double start = 0, timeout = 0;
        Scheduler::TaskId frame = 0, deadline = 0;
        std::string last;
        Done done;
    };
    WaitFor waitFor_;
};

}  // namespace tk
