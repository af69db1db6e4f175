#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/HttpService.h"
#include "toolkit/Scheduler.h"

// An HTTP service whose server is a script: per URL, the answer (body, status, failure), how long
// it takes in virtual milliseconds, how many progress reports come before it, or a stall. Every
// request is recorded. Callbacks come from tasks of the current scheduler, never inside get().
//
// As on the desktop, the time-out covers the whole exchange: a request whose answer would end
// later than `timeoutMs` after get() fails with `timedOut` at that moment, whatever progress came
// before. A URL nobody scripted answers 404, as a server without that file would;
// setOnline(false) makes every request fail at once with no answer at all.
class FakeHttp : public device::HttpService {
public:
    struct Answer {
        // `announced` is the body's own size.
        static constexpr std::int64_t kBodySize = -2;

        int status = 200;
        std::string body;     // what arrives, also before a failure or a stall
        std::string failure;  // non-empty: the transfer breaks (no complete answer) with this error
        double delayMs = 0;   // from the request to the end of the answer
        int progressSteps = 0;               // progress reports spread evenly over the delay
        std::int64_t announced = kBodySize;  // the total in progress reports; -1: unknown
        bool stall = false;                  // after its progress, the server goes silent for good

        static Answer ok(std::string body);
        static Answer withStatus(int status, std::string body = "");
        static Answer failed(std::string error, std::string partialBody = "");
        static Answer stalled();
        Answer after(double ms) const;
        Answer withProgress(int steps, std::int64_t announcedBytes = kBodySize) const;
    };

    struct Record {
        RequestId id = 0;
        std::string url;
        double timeoutMs = 0;
        std::int64_t maxBytes = 0;
        double sentAt = 0;
        bool cancelled = false;
        std::optional<device::HttpResult> result;                     // what onDone was given
        std::vector<std::pair<std::int64_t, std::int64_t>> progress;  // what onProgress was given
    };

    FakeHttp();
    ~FakeHttp() override;

    RequestId get(Request request) override;
    void cancel(RequestId id) override;

    // Test side. Every later request of `url` gets `answer`.
    void answer(const std::string& url, Answer answer);
    // Only the next request of `url` gets `answer` (queued; used before the standing answer).
    void answerOnce(const std::string& url, Answer answer);
    // Answers URLs that have no script (nullopt: the default 404).
    void setHandler(std::function<std::optional<Answer>(const std::string& url)> handler);
    void setOnline(bool online) { online_ = online; }
    // Ends a request still on its way (a stalled one too) now, with `answer`'s result.
    void finish(RequestId id, const Answer& answer);

    const std::vector<Record>& requests() const { return records_; }
    const Record* find(RequestId id) const;
    const Record* last() const { return records_.empty() ? nullptr : &records_.back(); }
    std::vector<std::string> urls() const;
    int countOf(const std::string& url) const;
    std::vector<RequestId> pending() const;

private:
    struct Step {
        double at;  // scheduler time
        enum class Kind { Progress, Done, TimedOut, TooLarge } kind;
        std::int64_t bytes;
        std::int64_t total;
    };
    struct Pending {
        Request request;
        Answer answer;
        std::vector<Step> steps;
        std::size_t next = 0;
        tk::Scheduler::TaskId task = 0;
    };

    Answer answerFor(const std::string& url);
    std::vector<Step> plan(const Request& request, const Answer& answer, double start) const;
    void arm(RequestId id);
    void runStep(RequestId id);
    void deliver(RequestId id, const device::HttpResult& result);
    Record* record(RequestId id);
    static device::HttpResult resultOf(const Answer& answer);

    std::shared_ptr<bool> alive_;
    bool online_ = true;
    RequestId nextId_ = 1;
    std::map<std::string, Answer> standing_;
    std::map<std::string, std::deque<Answer>> once_;
    std::function<std::optional<Answer>(const std::string&)> handler_;
    std::map<RequestId, Pending> pending_;
    std::vector<Record> records_;
};
