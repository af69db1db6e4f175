/*
 * Simulates sound clips on the scheduler's clock without producing audio. The factory and its
 * clips share one State with the load scripts, the log and the live clips. load() finishes on a
 * posted task; only then does play() work, and it schedules the clip's end through armEnd().
 * Generation counters and a liveness token make outdated tasks do nothing, and what happens to a
 * clip is written to the shared log through note().
 */
#include "support/FakeSound.h"

#include <algorithm>

#include "toolkit/Scheduler.h"

struct FakeSound::State {
    struct Script {
        bool ok;
        double lengthMs;
    };
    std::map<std::string, Script> scripts;
    // Paths without a script fail to load until setDefault() says otherwise.
    Script fallback{false, 1000};
    bool autoFinish = true;
    std::vector<Entry> log;
    // Not owned: clips register in their constructor and leave in their destructor, so finishAll()
    // and finish() can tell from this list whether a clip still exists.
    std::vector<Clip*> clips;

    Script scriptFor(const std::string& path) const {
        auto it = scripts.find(path);
        return it == scripts.end() ? fallback : it->second;
    }
};

FakeSound::FakeSound() : state_(std::make_shared<State>()) {}

FakeSound::~FakeSound() = default;

std::unique_ptr<device::Sound> FakeSound::createSound() {
    return std::make_unique<Clip>(state_);
}

void FakeSound::setLoadable(const std::string& path, double lengthMs) {
    state_->scripts[path] = {true, lengthMs};
}

void FakeSound::setUnloadable(const std::string& path) {
    state_->scripts[path] = {false, 0};
}

void FakeSound::setDefault(bool ok, double lengthMs) {
    state_->fallback = {ok, lengthMs};
}

void FakeSound::setAutoFinish(bool on) {
    // Consulted when a clip starts playing: switching it off does not cancel an end already
    // scheduled, and switching it on schedules none for a clip already playing.
    state_->autoFinish = on;
}

const std::vector<FakeSound::Entry>& FakeSound::log() const {
    return state_->log;
}

int FakeSound::count(Entry::Kind kind) const {
    return static_cast<int>(std::count_if(state_->log.begin(), state_->log.end(),
                                          [kind](const Entry& e) { return e.kind == kind; }));
}

std::vector<std::string> FakeSound::played() const {
    std::vector<std::string> out;
    for (const auto& e : state_->log) {
        if (e.kind == Entry::Kind::Play) {
            out.push_back(e.path);
        }
    }
    return out;
}

void FakeSound::clearLog() {
    state_->log.clear();
}

std::vector<FakeSound::Clip*> FakeSound::clips() const {
    return state_->clips;
}

std::vector<FakeSound::Clip*> FakeSound::playing() const {
    std::vector<Clip*> out;
    for (Clip* c : state_->clips) {
        if (c->playing()) {
            out.push_back(c);
        }
    }
    return out;
}

int FakeSound::finishAll() {
    int ended = 0;
    // An end notice may destroy clips or start others: finish the ones playing now, if still alive.
    for (Clip* c : playing()) {
        auto& live = state_->clips;
        // The list is searched before the pointer is used, since an earlier end notice may have
        // destroyed this clip. A clip that was merely stopped is skipped and not counted.
        if (std::find(live.begin(), live.end(), c) != live.end() && c->playing()) {
            c->finishSound();
            ++ended;
        }
    }
    return ended;
}

int FakeSound::finish(const std::string& path) {
    int ended = 0;
    for (Clip* c : playing()) {
        auto& live = state_->clips;
        if (std::find(live.begin(), live.end(), c) != live.end() && c->playing() &&
            c->path() == path) {
            c->finishSound();
            ++ended;
        }
    }
    return ended;
}

FakeSound::Clip::Clip(std::shared_ptr<State> state)
    : state_(std::move(state)), alive_(std::make_shared<bool>(true)) {
    state_->clips.push_back(this);
}

FakeSound::Clip::~Clip() {
    std::erase(state_->clips, this);
}

void FakeSound::Clip::load(const std::string& localPath, std::function<void(bool)> done) {
    // Must come before path_ changes, so that the Stop entry names the old file.
    stop();
    loaded_ = false;
    length_ = 0;
    path_ = localPath;
    note(Entry::Kind::Load, 0);
    // A later load replaces one still on its way.
    const unsigned generation = ++loadGeneration_;
    std::weak_ptr<bool> alive = alive_;
    tk::Scheduler::current().post([this, alive, generation, done = std::move(done)] {
        // The token is tested first, because reading loadGeneration_ needs a living clip. A
        // replaced load ends here without calling its `done`.
        if (!alive.lock() || generation != loadGeneration_) {
            return;
        }
        // The script is looked up when the task runs, so a test can still change the outcome after
        // load() has returned.
        const State::Script script = state_->scriptFor(path_);
        loaded_ = script.ok;
        length_ = script.ok ? script.lengthMs : 0;
        // Lengths from 50 up are scaled by tempo: 1000 at tempo 2 becomes 500, while 40 stays 40.
        // The tempo used is the one in force when the load completes.
        if (length_ >= 50) {
            length_ /= tempo_;
        }
        note(script.ok ? Entry::Kind::Loaded : Entry::Kind::LoadFailed, 0);
        if (done) {
            done(script.ok);
        }
    });
}

void FakeSound::Clip::play(double startMs) {
    if (!loaded_) {
        return;
    }
    // Cancels the end of a play still in progress. armEnd() returns early when auto-finish is off,
    // so it cannot be relied on for this. Such a restart logs no Stop.
    disarmEnd();
    // A start beyond the end is pulled back to it: 1200 in a clip of 1000 starts at 1000, and its
    // end is then due with no delay.
    startPos_ = std::clamp(startMs, 0.0, length_);
    startedAt_ = tk::Scheduler::current().now();
    playing_ = true;
    note(Entry::Kind::Play, startPos_);
    armEnd();
}

void FakeSound::Clip::stop() {
    if (!playing_) {
        return;
    }
    // positionMs() follows the clock only while playing_ is set, so the position is saved before
    // the flag is cleared. It remains readable after the stop.
    startPos_ = positionMs();
    playing_ = false;
    disarmEnd();
    note(Entry::Kind::Stop, startPos_);
}

double FakeSound::Clip::positionMs() const {
    if (!playing_) {
        return startPos_;
    }
    const double pos = startPos_ + (tk::Scheduler::current().now() - startedAt_);
    // Started at 200, the clip stands at 500 after 300 ms. Without auto-finish the position may
    // run past the length, as nothing ends the clip by itself.
    return state_->autoFinish ? std::min(pos, length_) : pos;
}

void FakeSound::Clip::finishSound() {
    if (!playing_) {
        return;
    }
    // Invalidates the scheduled end, so a clip finished early by the test is not ended by that
    // task if it is played again.
    disarmEnd();
    playing_ = false;
    startPos_ = length_;
    note(Entry::Kind::End, startPos_);
    // The notice may destroy this clip: call a copy and touch nothing afterwards.
    auto onEnd = onEnd_;
    if (onEnd) {
        onEnd();
    }
}

void FakeSound::Clip::armEnd() {
    if (!state_->autoFinish) {
        return;
    }
    // Stale end tasks (after stop, a new play, or the clip's end) find another generation and
    // do nothing, so nothing here ever needs to reach the scheduler again.
    const unsigned generation = ++playGeneration_;
    std::weak_ptr<bool> alive = alive_;
    // The delay is what remains to be played: 1000 long and started at 250, the clip ends after
    // 750 ms.
    tk::Scheduler::current().callAfter(length_ - startPos_, [this, alive, generation] {
        if (alive.lock() && generation == playGeneration_) {
            finishSound();
        }
    });
}

void FakeSound::Clip::disarmEnd() {
    ++playGeneration_;
}

void FakeSound::Clip::note(Entry::Kind kind, double positionMs) const {
    state_->log.push_back({kind, path_, tk::Scheduler::current().now(), positionMs, tempo_});
}
