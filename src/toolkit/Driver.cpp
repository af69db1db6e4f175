/*
 * Runs text commands against the stage one at a time and answers each with a line of JSON.
 * handle() queues a line, runNext() takes the oldest and splits it into words, and execute()
 * passes them to touch(), inspect(), waitFor() or askHost(). Each command ends by calling its Done
 * once, which posts the reply and only then lets the next command start, so a Done that is never
 * called would stop the queue. Nodes are found by path anew for each command, and whatever must
 * happen later goes through later(), whose timers end with the driver.
 */
#include "toolkit/Driver.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

#include "toolkit/ItemRenderer.h"
#include "toolkit/Label.h"
#include "toolkit/ListView.h"
#include "toolkit/Node.h"
#include "toolkit/NodePath.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"
#include "toolkit/ScreenStack.h"
#include "toolkit/Scroller.h"
#include "toolkit/Slider.h"
#include "toolkit/Stage.h"
#include "toolkit/VideoSurface.h"

namespace tk {

namespace {

using nlohmann::json;

// `extra` must be a JSON object, as the flag is added to its members: {"value": 3} becomes
// {"ok":true,"value":3}.
std::string ok(json extra = json::object()) {
    extra["ok"] = true;
    return extra.dump();
}

std::string fail(const std::string& error) {
    return json{{"ok", false}, {"error", error}}.dump();
}

// Runs of separators count as one and no empty word comes out, so "a//b/" gives "a" and "b", and a
// text of separators alone gives an empty list. `sep` is ignored when `whitespace` is set.
std::vector<std::string> split(const std::string& text, char sep, bool whitespace) {
    std::vector<std::string> out;
    std::string current;
    for (char c : text) {
        bool isSep = whitespace ? (c == ' ' || c == '\t' || c == '\r' || c == '\n') : c == sep;
        if (isSep) {
            if (!current.empty()) {
                out.push_back(std::move(current));
                // A moved-from string has unspecified content, so it is cleared before the next
                // word is gathered.
                current.clear();
            }
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        out.push_back(std::move(current));
    }
    return out;
}

// The whole text must be a finite number: "-1.5" passes, while "", "12px" and "inf" do not.
// from_chars takes no leading plus sign either, so "+1" is refused here.
std::optional<double> parseNumber(const std::string& text) {
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

std::string maxWait() {
    return std::to_string(static_cast<long>(Driver::kMaxWaitMs)) + " ms";
}

// Coordinates to a hundredth of a pixel, so that dumps stay readable.
double rounded(double v) {
    return std::round(v * 100) / 100;
}

std::string hexColour(std::uint32_t rgb) {
    // Room for "#", six digits and the closing zero. The mask below keeps it at six digits
    // whatever the top byte holds.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", static_cast<unsigned>(rgb & 0xFFFFFF));
    return buf;
}

const char* kindName(NodeKind kind) {
    switch (kind) {
        case NodeKind::Group:
            return "group";
        case NodeKind::Rect:
            return "rect";
        case NodeKind::Label:
            return "label";
        case NodeKind::Picture:
            return "picture";
        case NodeKind::List:
            return "list";
        case NodeKind::Scroller:
            return "scroller";
        case NodeKind::Slider:
            return "slider";
        case NodeKind::Busy:
            return "busy";
        case NodeKind::Video:
            return "video";
    }
    return "group";
}

// One property of a node as JSON; a discarded value when the node has no such property.
json property(Node& n, const std::string& prop) {
    // Properties of every node come first, then those of the node's own type. A name asked of the
    // wrong type, such as "text" of a rect, matches no branch and falls through to the discarded
    // value.
    if (prop == "name") {
        return n.name();
    }
    if (prop == "kind") {
        return kindName(n.kind());
    }
    if (prop == "visible") {
        // Unlike the "visible" entry of describe(), which is the node's own visible() flag.
        return n.visibleOnStage();
    }
    if (prop == "enabled") {
        return NodePath::enabledOnStage(&n);
    }
    if (prop == "x") {
        // "x" and "y" are stage coordinates; the node's own position is under "localX" and
        // "localY".
        return rounded(n.stageX());
    }
    if (prop == "y") {
        return rounded(n.stageY());
    }
    if (prop == "localX") {
        return rounded(n.x());
    }
    if (prop == "localY") {
        return rounded(n.y());
    }
    if (prop == "width") {
        return rounded(n.width());
    }
    if (prop == "height") {
        return rounded(n.height());
    }
    if (prop == "alpha") {
        return rounded(n.alpha());
    }
    if (prop == "children") {
        return n.numChildren();
    }
    if (auto* label = dynamic_cast<Label*>(&n)) {
        if (prop == "text") {
            return label->text();
        }
        if (prop == "colour" || prop == "color") {
            return hexColour(label->color());
        }
        if (prop == "fontSize") {
            return label->fontSize();
        }
    }
    if (auto* rect = dynamic_cast<Rect*>(&n)) {
        if (prop == "colour" || prop == "color") {
            return hexColour(rect->fillColor());
        }
    }
    if (auto* picture = dynamic_cast<Picture*>(&n)) {
        if (prop == "picture") {
            return picture->source();
        }
    }
    if (auto* item = dynamic_cast<ItemRenderer*>(&n)) {
        if (prop == "selected") {
            return item->selected();
        }
        if (prop == "index") {
            return item->itemIndex();
        }
    }
    if (auto* list = dynamic_cast<ListView*>(&n)) {
        if (prop == "selectedIndex") {
            return list->selectedIndex();
        }
        if (prop == "itemCount") {
            return list->itemCount();
        }
    }
    if (auto* scroller = dynamic_cast<Scroller*>(&n)) {
        if (prop == "scroll") {
            return rounded(scroller->scrollPosition());
        }
    }
    if (auto* slider = dynamic_cast<Slider*>(&n)) {
        if (prop == "value") {
            return slider->value();
        }
    }
    if (auto* video = dynamic_cast<VideoSurface*>(&n)) {
        // The size of the picture on show; 0 before the first one.
        if (prop == "frameWidth") {
            return video->frame() ? video->frame()->width : 0;
        }
    }
    // A discarded value cannot be mistaken for a real one such as false, 0 or an empty text, so
    // callers can tell a missing property from an empty one.
    return json(json::value_t::discarded);
}

// Whether a property's value reads as `expected` ("true", "12", "#ff0000", a text).
bool matches(const json& value, const std::string& expected) {
    if (value.is_boolean()) {
        return expected == (value.get<bool>() ? "true" : "false");
    }
    if (value.is_number()) {
        auto e = parseNumber(expected);
        // Compared as numbers with a small tolerance, so "12" and "12.0" both match 12. An
        // expected text that is no number never matches.
        return e && std::abs(value.get<double>() - *e) < 1e-6;
    }
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        // A text starting with "#" is compared without regard to case, so "#FF0000" matches
        // "#ff0000". The sizes are compared first because std::equal reads as many characters of
        // `expected` as `s` has.
        if (!s.empty() && s[0] == '#' && s.size() == expected.size()) {
            return std::equal(s.begin(), s.end(), expected.begin(), [](char a, char b) {
                // tolower() is undefined for negative values, which a plain char above 127 may
                // have; hence the casts.
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            });
        }
        return s == expected;
    }
    if (value.is_null()) {
        return expected == "null";
    }
    return false;
}

json describe(Node& n) {
    json d{{"name", n.name()},
           {"kind", kindName(n.kind())},
           {"visible", n.visible()},
           {"x", rounded(n.stageX())},
           {"y", rounded(n.stageY())},
           {"width", rounded(n.width())},
           {"height", rounded(n.height())},
           {"alpha", rounded(n.alpha())},
           {"enabled", n.enabled()}};
    // Each name is tried on each node, and those the node lacks are left out of the result. A
    // property added to property() shows up in dumps only when it is listed here too.
    for (const char* prop : {"text", "picture", "colour", "selected", "selectedIndex", "itemCount",
                             "scroll", "value"}) {
        json v = property(n, prop);
        if (!v.is_discarded()) {
            d[prop] = std::move(v);
        }
    }
    // A hidden node is listed without its subtree and has no "children" entry at all, while a
    // visible leaf has an empty array.
    if (n.visible()) {
        json children = json::array();
        for (const auto& c : n.children()) {
            children.push_back(describe(*c));
        }
        d["children"] = std::move(children);
    }
    return d;
}

}  // namespace

Driver::Driver(Stage& stage, Scheduler& scheduler, Hooks hooks)
    : stage_(stage), scheduler_(scheduler), hooks_(std::move(hooks)) {}

// Nothing may call back into the driver once it is gone, so its timers, the frame callback and the
// deadline are all withdrawn. An id of 0 means there is none. Commands still queued or under way
// get no answer.
Driver::~Driver() {
    for (auto id : timers_) {
        scheduler_.cancel(id);
    }
    if (waitFor_.frame != 0) {
        scheduler_.removeFrameCallback(waitFor_.frame);
    }
    if (waitFor_.deadline != 0) {
        scheduler_.cancel(waitFor_.deadline);
    }
}

void Driver::later(double ms, std::function<void()> task) {
    std::weak_ptr<void> alive = life_.watch();
    // The task has to know its own id to take it off the list, but the id exists only once
    // callAfter() has returned; the shared cell carries it into the lambda.
    auto id = std::make_shared<Scheduler::TaskId>(0);
    *id = scheduler_.callAfter(ms, [this, alive, id, task = std::move(task)] {
        // Checked before any member is touched, because `this` may no longer exist when the token
        // has expired.
        if (alive.expired()) {
            return;
        }
        // Removed before the task runs, so that timers_ holds only timers still due, even when the
        // task adds new ones.
        std::erase(timers_, *id);
        task();
    });
    timers_.push_back(*id);
}

void Driver::handle(const std::string& line, Reply reply) {
    queue_.emplace_back(line, std::move(reply));
    // An idle driver starts at once: a first command sees the stage as it is when it is given
    // (the start-up picture, say, is gone after the first turn of the event loop).
    runNext();
}

void Driver::runNext() {
    if (running_ || queue_.empty()) {
        return;
    }
    // Stays set until the posted answer is delivered, so a handle() call in the meantime only
    // queues its line.
    running_ = true;
    auto [line, reply] = std::move(queue_.front());
    queue_.pop_front();
    execute(split(line, ' ', true), [this, reply = std::move(reply)](std::string json) {
        // Answer after the callback that finished the command, then go on with the next one.
        later(0, [this, reply, json = std::move(json)] {
            // Cleared before the reply, so a reply that calls handle() can start the next command
            // from inside. The runNext() below then finds running_ set again and returns.
            running_ = false;
            if (reply) {
                reply(json);
            }
            runNext();
        });
    });
}

// Paths start at the top screen; the stage itself stands in when there is no screen stack or the
// stack is empty.
Node* Driver::startNode() {
    if (ScreenStack* stack = NodePath::findScreenStack(stage_)) {
        if (Node* top = stack->top()) {
            return top;
        }
    }
    return &stage_;
}

Node* Driver::resolve(const std::string& path, std::string& error) {
    auto segments = split(path, '/', false);
    // An empty path or one made only of slashes, such as "/", has no segments to walk.
    if (segments.empty()) {
        error = "bad path: \"" + path + "\"";
        return nullptr;
    }
    Node* start = startNode();
    Node* n = NodePath::walk(start, segments);
    // The top screen has precedence, so a name found there hides the same name elsewhere. The
    // second walk, from the stage, reaches nodes outside that screen and is skipped when the first
    // one already began at the stage.
    if (n == nullptr && start != &stage_) {
        n = NodePath::walk(&stage_, segments);
    }
    if (n == nullptr) {
        error = "unknown node: " + path;
    }
    return n;
}

void Driver::execute(const std::vector<std::string>& args, Done done) {
    // Even an empty line is answered, or the queue would stop behind it.
    if (args.empty()) {
        done(fail("bad command: empty line"));
        return;
    }
    // The words live only until execute() returns. Work that runs later must capture what it needs
    // by value, never `args` or `cmd`.
    const std::string& cmd = args[0];
    if (cmd == "tap" || cmd == "press" || cmd == "release" || cmd == "drag" || cmd == "swipe") {
        touch(args, std::move(done));
    } else if (cmd == "back") {
        if (args.size() != 1) {
            return done(fail("bad command: usage: back"));
        }
        stage_.backKey();
        done(ok());
    } else if (cmd == "wait") {
        auto ms = args.size() == 2 ? parseNumber(args[1]) : std::nullopt;
        if (!ms || *ms < 0 || *ms > kMaxWaitMs) {
            return done(fail("bad command: usage: wait MS, from 0 to " + maxWait()));
        }
        // The command is not finished until the timer fires, so the lines given meanwhile wait in
        // the queue.
        later(*ms, [done = std::move(done)] { done(ok()); });
    } else if (cmd == "waitfor") {
        waitFor(args, std::move(done));
    } else if (cmd == "get" || cmd == "dump") {
        inspect(args, std::move(done));
    } else {
        askHost(args, std::move(done));
    }
}

void Driver::inspect(const std::vector<std::string>& args, Done done) {
    std::string error;
    if (args[0] == "get") {
        if (args.size() != 3) {
            return done(fail("bad command: usage: get PATH PROP"));
        }
        Node* n = resolve(args[1], error);
        if (n == nullptr) {
            return done(fail(error));
        }
        json v = property(*n, args[2]);
        if (v.is_discarded()) {
            return done(fail("unknown property: " + args[2] + " of " + args[1]));
        }
        return done(ok({{"value", v}}));
    }
    if (args.size() > 2) {
        return done(fail("bad command: usage: dump [PATH]"));
    }
    // Without a path the dump begins at the stage, not at the top screen where paths are first
    // looked up.
    Node* n = args.size() == 2 ? resolve(args[1], error) : &stage_;
    if (n == nullptr) {
        return done(fail(error));
    }
    done(ok({{"tree", describe(*n)}}));
}

// Handles the commands that need the host, each through a hook that may be unset, in which case
// the answer is an error. Words execute() does not know end up here too and get the "bad command"
// answer.
void Driver::askHost(const std::vector<std::string>& args, Done done) {
    const std::string& cmd = args[0];
    auto usage = [&](const char* form) { done(fail(std::string("bad command: usage: ") + form)); };
    if (cmd == "store") {
        if (args.size() != 2) {
            return usage("store KEY");
        }
        if (!hooks_.storeJson) {
            return done(fail("no store"));
        }
        // The last argument turns exceptions off: text that is not JSON gives a discarded value,
        // which is answered as an error.
        json v = json::parse(hooks_.storeJson(args[1]), nullptr, false);
        if (v.is_discarded()) {
            return done(fail("stored value of " + args[1] + " is not JSON"));
        }
        done(ok({{"value", v}}));
    } else if (cmd == "browser") {
        if (args.size() != 1) {
            return usage("browser");
        }
        if (!hooks_.browserOpened) {
            return done(fail("no browser"));
        }
        auto opened = hooks_.browserOpened();
        // null tells that the hook reported no opened page, as opposed to the error given when
        // there is no hook.
        done(ok({{"value", opened ? json(*opened) : json(nullptr)}}));
    } else if (cmd == "shot") {
        if (args.size() != 2) {
            return usage("shot FILE.png");
        }
        if (!hooks_.shot) {
            return done(fail("screenshots are not available"));
        }
        // The hook returns the error text, empty on success.
        std::string error = hooks_.shot(args[1]);
        done(error.empty() ? ok({{"file", args[1]}}) : fail(error));
    } else if (cmd == "stall") {
        if (args.size() != 2 || (args[1] != "start" && args[1] != "stop")) {
            return usage("stall start|stop");
        }
        if (!hooks_.stallStart || !hooks_.stallStop) {
            return done(fail("no stall watch"));
        }
        if (args[1] == "start") {
            hooks_.stallStart();
            return done(ok());
        }
        done(ok({{"value", rounded(hooks_.stallStop())}}));
    } else if (cmd == "content") {
        if (args.size() != 2 || (args[1] != "hang" && args[1] != "back")) {
            return usage("content hang|back");
        }
        if (!hooks_.contentHang || !hooks_.contentBack) {
            return done(fail("no content server of its own"));
        }
        if (args[1] == "back") {
            hooks_.contentBack();
            return done(ok());
        }
        std::string error = hooks_.contentHang();
        done(error.empty() ? ok() : fail(error));
    } else if (cmd == "quit") {
        // done() only posts the answer, and the task below is posted behind it. This relies on the
        // scheduler running tasks of equal delay in the order they were given.
        done(ok());
        // After the answer: the answer is posted first.
        later(0, [this] {
            if (hooks_.quit) {
                hooks_.quit();
            }
        });
    } else {
        done(fail("bad command: " + cmd));
    }
}

// Checks that a finger could really reach the node before any pointer event is sent, so a refused
// command leaves the stage untouched.
void Driver::touch(const std::vector<std::string>& args, Done done) {
    const std::string& cmd = args[0];
    // The counts include the command word: "drag PATH DX DY" is 4.
    const std::size_t expected = cmd == "drag" ? 4 : cmd == "swipe" ? 3 : 2;
    if (args.size() != expected) {
        const char* form = cmd == "drag"    ? "drag PATH DX DY"
                           : cmd == "swipe" ? "swipe PATH -1|1"
                                            : "tap|press|release PATH";
        return done(fail(std::string("bad command: usage: ") + form));
    }
    std::string error;
    Node* n = resolve(args[1], error);
    if (n == nullptr) {
        return done(fail(error));
    }
    if (!n->visibleOnStage()) {
        return done(fail("not visible: " + args[1]));
    }
    const double cx = n->stageX() + n->width() / 2;
    const double cy = n->stageY() + n->height() / 2;
    // Comes before the remaining checks, so a press can still be ended when the node has since
    // been disabled, covered or moved off the stage.
    if (cmd == "release") {
        stage_.pointerUp(cx, cy);
        return done(ok());
    }
    if (!NodePath::enabledOnStage(n)) {
        return done(fail("disabled: " + args[1]));
    }
    // The far edges are outside: on a stage 480 wide, a centre at x = 479.5 passes and one at 480
    // does not.
    if (cx < 0 || cy < 0 || cx >= stage_.width() || cy >= stage_.height()) {
        return done(fail("off screen: " + args[1]));
    }
    // A finger at the centre touches whatever is on top there: it must be the node, a part of
    // it, or (for a node that takes no touches itself) the control it belongs to.
    Node* hit = stage_.hitTest(cx, cy);
    if (hit == nullptr || !(n->contains(hit) || hit->contains(n))) {
        std::string by = hit == nullptr        ? "nothing"
                         : hit->name().empty() ? "an unnamed node"
                                               : hit->name();
        return done(fail("covered by " + by + ": " + args[1]));
    }

    if (cmd == "press") {
        // The pointer stays down after the answer, until a later command lifts it.
        stage_.pointerDown(cx, cy);
        return done(ok());
    }
    if (cmd == "tap") {
        stage_.pointerDown(cx, cy);
        // The point is captured rather than the node, which the press or anything during the hold
        // may have removed.
        later(kTapHoldMs, [this, cx, cy, done = std::move(done)] {
            stage_.pointerUp(cx, cy);
            done(ok());
        });
        return;
    }
    if (cmd == "drag") {
        auto dx = parseNumber(args[2]);
        auto dy = parseNumber(args[3]);
        // Checked before gesture() presses, so a bad number cannot leave the pointer down.
        if (!dx || !dy) {
            return done(fail("bad command: usage: drag PATH DX DY"));
        }
        return gesture(n, *dx, *dy, kDragSteps, kDragStepMs, std::move(done));
    }
    // swipe
    if (args[2] != "-1" && args[2] != "1" && args[2] != "+1") {
        return done(fail("bad command: usage: swipe PATH -1|1"));
    }
    double direction = args[2] == "-1" ? -1 : 1;
    // A third of the stage width, sideways only: on a stage 480 wide, "1" moves 160 pixels to the
    // right and "-1" 160 to the left.
    gesture(n, direction * stage_.width() / 3, 0, kSwipeSteps, kSwipeStepMs, std::move(done));
}

void Driver::gesture(Node* node, double dx, double dy, int steps, double stepMs, Done done) {
    // Taken once, before the press: the path stays fixed even when the node moves along with the
    // finger, and `node` is not used again.
    const double x = node->stageX() + node->width() / 2;
    const double y = node->stageY() + node->height() / 2;
    stage_.pointerDown(x, y);
    // Each step moves, then waits: the moves are spread over time like a real finger's.
    auto step = std::make_shared<std::function<void(int)>>();
    *step = [this, x, y, dx, dy, steps, stepMs, done = std::move(done),
             weakStep = std::weak_ptr<std::function<void(int)>>(step)](int i) {
        // With 4 steps and dx = 100, calls 1 to 4 move to 25, 50, 75 and 100, and call 5 lifts the
        // pointer at 100. The answer thus comes after steps + 1 waits.
        if (i > steps) {
            stage_.pointerUp(x + dx, y + dy);
            done(ok());
            return;
        }
        stage_.pointerMove(x + dx * i / steps, y + dy * i / steps);
        // The function holds only a weak pointer to itself, since a strong one would be a cycle
        // that is never freed. The timer that is running holds the strong one, so lock() succeeds
        // here and hands it to the next timer.
        auto next = weakStep.lock();
        later(stepMs, [next, i] { (*next)(i + 1); });
    };
    later(stepMs, [step] { (*step)(1); });
}

void Driver::waitFor(const std::vector<std::string>& args, Done done) {
    if (args.size() < 2) {
        return done(fail("bad command: usage: waitfor PATH [PROP=VALUE] [TIMEOUT_MS]"));
    }
    WaitFor w;
    w.path = args[1];
    w.timeout = kDefaultWaitForMs;
    std::vector<std::string> rest(args.begin() + 2, args.end());
    // A last word that is a number is the time-out, unless it is part of the expected value.
    if (!rest.empty()) {
        auto t = parseNumber(rest.back());
        // "waitfor a 500" has only a time-out. After a condition a last number is the time-out
        // too: "text=Page 2 3000" expects "Page 2" within 3000 ms, so a value ending in a number
        // needs an explicit time-out behind it.
        bool conditionBefore = rest.size() > 1 && rest.front().find('=') != std::string::npos;
        if (t && (rest.size() == 1 || conditionBefore)) {
            if (*t < 0 || *t > kMaxWaitMs) {
                return done(fail("bad command: the time-out must be from 0 to " + maxWait()));
            }
            w.timeout = *t;
            rest.pop_back();
        }
    }
    if (!rest.empty()) {
        // The expected value may hold spaces.
        std::string condition = rest[0];
        // The words are joined by single spaces, whatever spacing the line had.
        for (std::size_t i = 1; i < rest.size(); ++i) {
            condition += " " + rest[i];
        }
        // Cut at the first "=", so "text=a=b" expects "a=b" and "text=" expects an empty text. The
        // property name may not be empty.
        auto eq = condition.find('=');
        if (eq == std::string::npos || eq == 0) {
            return done(fail("bad command: usage: waitfor PATH [PROP=VALUE] [TIMEOUT_MS]"));
        }
        w.prop = condition.substr(0, eq);
        w.expected = condition.substr(eq + 1);
    }
    w.active = true;
    w.start = scheduler_.now();
    w.done = std::move(done);
    // Stored before the callbacks are registered, because their ids go into this same record. One
    // record is enough, as commands run one at a time.
    waitFor_ = std::move(w);
    std::weak_ptr<void> alive = life_.watch();
    // Checked on every frame, that is after each turn of the event loop that can change the tree.
    waitFor_.frame = scheduler_.addFrameCallback([this, alive] {
        if (!alive.expired()) {
            pollWaitFor();
        }
    });
    waitFor_.deadline = scheduler_.callAfter(waitFor_.timeout, [this, alive] {
        if (alive.expired() || !waitFor_.active) {
            return;
        }
        // This timer has just fired, so finishWaitFor() has nothing left to cancel.
        waitFor_.deadline = 0;
        std::string what =
            waitFor_.path +
            (waitFor_.prop.empty() ? "" : " " + waitFor_.prop + "=" + waitFor_.expected);
        std::string last = waitFor_.last.empty() ? "" : " (last: " + waitFor_.last + ")";
        finishWaitFor(fail("timed out after " +
                           std::to_string(static_cast<long>(waitFor_.timeout)) +
                           " ms waiting for " + what + last));
    });
    // A condition that already holds is answered without waiting for a frame. This has to follow
    // both registrations, so that finishWaitFor() finds the ids to withdraw.
    pollWaitFor();
}

void Driver::pollWaitFor() {
    if (!waitFor_.active) {
        return;
    }
    std::string error;
    Node* n = resolve(waitFor_.path, error);
    // A missing node is no failure here, as it may still appear; the error is kept for the
    // time-out message. The path is resolved again on each poll because the tree may have changed.
    if (n == nullptr) {
        waitFor_.last = error;
        return;
    }
    json value;
    // Without a property the wait is for the node to be visible on the stage.
    if (waitFor_.prop.empty()) {
        value = n->visibleOnStage();
        if (!n->visibleOnStage()) {
            waitFor_.last = "not visible";
            return;
        }
    } else {
        value = property(*n, waitFor_.prop);
        // Ends the wait at once, unlike a missing node or a value that differs.
        if (value.is_discarded()) {
            finishWaitFor(fail("unknown property: " + waitFor_.prop + " of " + waitFor_.path));
            return;
        }
        waitFor_.last = value.dump();
        if (!matches(value, waitFor_.expected)) {
            return;
        }
    }
    finishWaitFor(ok({{"value", value}, {"ms", rounded(scheduler_.now() - waitFor_.start)}}));
}

void Driver::finishWaitFor(std::string json) {
    // The state is taken out and reset first, so a callback that still arrives finds no active
    // wait. The frame callback may be removed from inside itself, since pollWaitFor() runs there.
    WaitFor w = std::move(waitFor_);
    waitFor_ = WaitFor{};
    if (w.frame != 0) {
        scheduler_.removeFrameCallback(w.frame);
    }
    if (w.deadline != 0) {
        scheduler_.cancel(w.deadline);
    }
    w.done(std::move(json));
}

}  // namespace tk
