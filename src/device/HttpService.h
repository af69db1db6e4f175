#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace device {

struct HttpResult {
    bool ok = false;       // a complete body with a success status
    int status = 0;        // HTTP status, 0 when there was no answer
    std::string body;      // text or raw bytes
    std::string error;     // why it failed, for tests and diagnostics
    bool timedOut = false;
};

// HTTP GET. One call per request; its callbacks arrive later on the user-interface thread, never
// inside the call. After cancel() no callback of that request arrives.
class HttpService {
public:
    using RequestId = std::uint64_t;
    struct Request {
        std::string url;
        double timeoutMs = 30000;  // no answer for this long: a failure
        std::int64_t maxBytes = 256 * 1024 * 1024;  // a longer body is a failure
        // bytes received so far, bytes announced (-1 while unknown)
        std::function<void(std::int64_t, std::int64_t)> onProgress;
        std::function<void(const HttpResult&)> onDone;
    };

    virtual ~HttpService() = default;
    virtual RequestId get(Request request) = 0;
    virtual void cancel(RequestId id) = 0;
};

}  // namespace device
