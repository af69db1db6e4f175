/*
 * Plays out scripted HTTP exchanges in the current scheduler's virtual time. get() records the
 * request, picks its answer and turns it into a list of timed steps; arm() schedules one step at a
 * time and runStep() carries it out, until deliver() drops the pending entry and calls onDone. A
 * request stays pending until it is delivered or cancelled, while its record is kept. Scheduled
 * tasks hold an id and a weak token, so one that runs late touches neither an ended request nor a
 * destroyed fake.
 */
#include "support/FakeHttp.h"

#include <algorithm>

FakeHttp::Answer FakeHttp::Answer::ok(std::string body) {
    Answer a;
    a.body = std::move(body);
    return a;
}

FakeHttp::Answer FakeHttp::Answer::withStatus(int status, std::string body) {
    Answer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

FakeHttp::Answer FakeHttp::Answer::failed(std::string error, std::string partialBody) {
    Answer a;
    a.status = 0;
    a.failure = error.empty() ? "failed" : std::move(error);
    a.body = std::move(partialBody);
    return a;
}

FakeHttp::Answer FakeHttp::Answer::stalled() {
    Answer a;
    a.stall = true;
    return a;
}

// Changes a copy, so calls can be chained, as in ok("x").after(100).withProgress(4), and a shared
// answer stays as it was.
FakeHttp::Answer FakeHttp::Answer::after(double ms) const {
    Answer a = *this;
    a.delayMs = ms;
    return a;
}

FakeHttp::Answer FakeHttp::Answer::withProgress(int steps, std::int64_t announcedBytes) const {
    Answer a = *this;
    a.progressSteps = steps;
    a.announced = announcedBytes;
    return a;
}

FakeHttp::FakeHttp() : alive_(std::make_shared<bool>(true)) {}

FakeHttp::~FakeHttp() = default;

device::HttpService::RequestId FakeHttp::get(Request request) {
    const RequestId id = nextId_++;
    auto& scheduler = tk::Scheduler::current();
    Record rec;
    rec.id = id;
    rec.url = request.url;
    rec.timeoutMs = request.timeoutMs;
    rec.maxBytes = request.maxBytes;
    rec.sentAt = scheduler.now();
    records_.push_back(std::move(rec));

    // The answer is fixed here: later script or setOnline() changes do not reach a request on its
    // way. While offline, answerFor() is not called, so queued one-time answers are kept.
    Answer answer = online_ ? answerFor(request.url) : Answer::failed("network unreachable");
    Pending p;
    // Must come before the moves below, which empty the request and the answer.
    p.steps = plan(request, answer, scheduler.now());
    p.request = std::move(request);
    p.answer = std::move(answer);
    pending_.emplace(id, std::move(p));
    arm(id);
    return id;
}

// onDone is not called for a cancelled request, and its record keeps an empty result. An id that
// is unknown or already ended is ignored.
void FakeHttp::cancel(RequestId id) {
    auto it = pending_.find(id);
    if (it == pending_.end()) {
        return;
    }
    if (it->second.task != 0) {
        tk::Scheduler::current().cancel(it->second.task);
    }
    pending_.erase(it);
    if (Record* r = record(id)) {
        r->cancelled = true;
    }
}

void FakeHttp::answer(const std::string& url, Answer answer) {
    standing_[url] = std::move(answer);
}

void FakeHttp::answerOnce(const std::string& url, Answer answer) {
    once_[url].push_back(std::move(answer));
}

void FakeHttp::setHandler(std::function<std::optional<Answer>(const std::string&)> handler) {
    handler_ = std::move(handler);
}

// Skips the remaining steps, so the delay, time-out and size limit no longer count. The armed task
// is cancelled first, as it belongs to the old plan.
void FakeHttp::finish(RequestId id, const Answer& answer) {
    auto it = pending_.find(id);
    if (it == pending_.end()) {
        return;
    }
    if (it->second.task != 0) {
        tk::Scheduler::current().cancel(it->second.task);
        it->second.task = 0;
    }
    deliver(id, resultOf(answer));
}

// The pointer holds only until the next get(), which may move the records to new memory.
const FakeHttp::Record* FakeHttp::find(RequestId id) const {
    for (const auto& r : records_) {
        if (r.id == id) {
            return &r;
        }
    }
    return nullptr;
}

std::vector<std::string> FakeHttp::urls() const {
    std::vector<std::string> out;
    out.reserve(records_.size());
    for (const auto& r : records_) {
        out.push_back(r.url);
    }
    return out;
}

int FakeHttp::countOf(const std::string& url) const {
    return static_cast<int>(std::count_if(records_.begin(), records_.end(),
                                          [&](const Record& r) { return r.url == url; }));
}

std::vector<device::HttpService::RequestId> FakeHttp::pending() const {
    std::vector<RequestId> out;
    for (const auto& [id, p] : pending_) {
        out.push_back(id);
    }
    return out;
}

FakeHttp::Answer FakeHttp::answerFor(const std::string& url) {
    // A used-up queue stays in the map, so finding the URL is not enough: an empty queue falls
    // through to the standing answer, then to the handler.
    if (auto it = once_.find(url); it != once_.end() && !it->second.empty()) {
        Answer a = std::move(it->second.front());
        it->second.pop_front();
        return a;
    }
    if (auto it = standing_.find(url); it != standing_.end()) {
        return it->second;
    }
    if (handler_) {
        if (auto a = handler_(url)) {
            return *a;
        }
    }
    return Answer::withStatus(404, "not found");
}

// A 100-byte body with delay 100 and 4 progress steps, sent at 0, gives 25 bytes at 25, 50 at 50,
// 75 at 75, 100 at 100, then Done at 100. With a time-out of 60, the plan is 25 bytes at 25, 50 at
// 50, then TimedOut at 60 with 50 bytes received.
std::vector<FakeHttp::Step> FakeHttp::plan(const Request& request, const Answer& answer,
                                           double start) const {
    const auto size = static_cast<std::int64_t>(answer.body.size());
    const std::int64_t total = answer.announced == Answer::kBodySize ? size : answer.announced;
    const double delay = std::max(0.0, answer.delayMs);

    std::vector<Step> wanted;
    const int n = std::max(0, answer.progressSteps);
    for (int k = 1; k <= n; ++k) {
        wanted.push_back({start + delay * k / n, Step::Kind::Progress, size * k / n, total});
    }
    if (!answer.stall) {
        wanted.push_back({start + delay, Step::Kind::Done, size, total});
    }

    // The time-out (for the whole exchange) and the size limit cut the plan short.
    std::vector<Step> steps;
    const bool timed = request.timeoutMs > 0;
    const double deadline = start + request.timeoutMs;
    std::int64_t received = 0;
    for (const Step& s : wanted) {
        // A step exactly at the deadline still counts; only a later one times out.
        if (timed && s.at > deadline) {
            steps.push_back({deadline, Step::Kind::TimedOut, received, total});
            return steps;
        }
        // An announced total above the limit ends the exchange at the first progress step, before
        // that many bytes arrive. Without progress steps, only the body's real size is tested.
        if (s.bytes > request.maxBytes ||
            (s.kind == Step::Kind::Progress && total > request.maxBytes)) {
            steps.push_back({s.at, Step::Kind::TooLarge, s.bytes, total});
            return steps;
        }
        steps.push_back(s);
        received = s.bytes;
    }
    // A stalled answer has no Done step, so the time-out is added here. With no time-out, the plan
    // just ends and the request stays pending.
    if (answer.stall && timed) {
        steps.push_back({deadline, Step::Kind::TimedOut, received, total});
    }
    return steps;
}

void FakeHttp::arm(RequestId id) {
    auto it = pending_.find(id);
    if (it == pending_.end()) {
        return;
    }
    Pending& p = it->second;
    if (p.next >= p.steps.size()) {
        p.task = 0;  // stalled for good: only cancel() or finish() ends it
        return;
    }
    auto& scheduler = tk::Scheduler::current();
    std::weak_ptr<bool> alive = alive_;
    // Steps hold absolute times, so the wait is measured from now.
    p.task = scheduler.callAfter(p.steps[p.next].at - scheduler.now(), [this, alive, id] {
        if (alive.lock()) {
            runStep(id);
        }
    });
}

void FakeHttp::runStep(RequestId id) {
    auto it = pending_.find(id);
    if (it == pending_.end()) {
        return;
    }
    Pending& p = it->second;
    p.task = 0;
    // Copied and counted before any callback, because a callback that cancels or finishes this
    // request destroys p.
    const Step step = p.steps[p.next++];
    switch (step.kind) {
        case Step::Kind::Progress: {
            if (Record* r = record(id)) {
                r->progress.emplace_back(step.bytes, step.total);
            }
            // The callback may cancel this very request: keep our own copy of it.
            auto onProgress = p.request.onProgress;
            if (onProgress) {
                std::weak_ptr<bool> alive = alive_;
                onProgress(step.bytes, step.total);
                // The callback may have destroyed the fake itself; arm() would then use dead
                // members. If only the request is gone, arm() finds no entry and does nothing.
                if (!alive.lock()) {
                    return;
                }
            }
            arm(id);
            return;
        }
        case Step::Kind::Done:
            deliver(id, resultOf(p.answer));
            return;
        case Step::Kind::TimedOut: {
            device::HttpResult result;
            result.timedOut = true;
            result.error = "timed out";
            // Only the bytes of the last progress step before the deadline count as received;
            // without progress, the body is empty.
            result.body = p.answer.body.substr(0, static_cast<std::size_t>(step.bytes));
            deliver(id, result);
            return;
        }
        case Step::Kind::TooLarge: {
            device::HttpResult result;
            result.status = p.answer.status;
            result.error = "body larger than " + std::to_string(p.request.maxBytes) + " bytes";
            deliver(id, result);
            return;
        }
    }
}

void FakeHttp::deliver(RequestId id, const device::HttpResult& result) {
    auto it = pending_.find(id);
    if (it == pending_.end()) {
        return;
    }
    // The callback is moved out and the entry erased first, so onDone may send new requests,
    // cancel this id without effect or destroy the fake. Nothing of the fake is used after the
    // call, and the record already holds the result when it starts.
    auto onDone = std::move(it->second.request.onDone);
    pending_.erase(it);
    if (Record* r = record(id)) {
        r->result = result;
    }
    if (onDone) {
        onDone(result);
    }
}

FakeHttp::Record* FakeHttp::record(RequestId id) {
    for (auto& r : records_) {
        if (r.id == id) {
            return &r;
        }
    }
    return nullptr;
}

// The order of the tests matters: a failure text wins over a stall, and both win over the status,
// so a broken transfer with status 200 is not ok. Otherwise 200 to 299 is ok, and 404 gives the
// error "HTTP 404".
device::HttpResult FakeHttp::resultOf(const Answer& answer) {
    device::HttpResult result;
    result.status = answer.status;
    result.body = answer.body;
    if (!answer.failure.empty()) {
        result.error = answer.failure;
    } else if (answer.stall) {
        result.error = "no answer";
    } else if (answer.status >= 200 && answer.status < 300) {
        result.ok = true;
    } else {
        result.error = "HTTP " + std::to_string(answer.status);
    }
    return result;
}
