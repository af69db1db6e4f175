#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace device {

struct HttpResult {
    // A complete body with a 2xx status. Anything else is a failure: no connection, an HTTP error
    // status (body kept), a body shorter than announced or longer than maxBytes, the time-out.
    bool ok = false;
    int status = 0;     // HTTP status, 0 when there was no answer
    std::string body;   // text or raw bytes
    std::string error;  // why it failed, for tests and diagnostics
    bool timedOut = false;
};

// HTTP GET. One call per request; its callbacks arrive later on the user-interface thread, never
// inside the call. After cancel() no callback of that request arrives; cancelling a request that
// is over, or an unknown id, does nothing.
class HttpService {
public:
    using RequestId = std::uint64_t;
    struct Request {
        // Sent as given: the caller percent-encodes it. (Percent-encoded letters, digits and
        // - . _ ~ may go out decoded, which means the same address.)
        std::string url;
        // The whole exchange must be over this long after get(), or it fails with timedOut; a
        // server that trickles bytes does not extend it. 0 or less: no time-out.
        double timeoutMs = 30000;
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
