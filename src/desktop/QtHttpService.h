#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "desktop/HttpConnection.h"
#include "device/HttpService.h"

namespace desktop {

// device::HttpService as our own HTTP/1.1 client on QtNetwork sockets, on the thread that created
// it; answers come from Qt's event loop. (Qt's access manager costs about a millisecond a request
// in its own thread and signal hops; a lesson is dozens of small files.)
//
// Connections are kept alive: after a complete answer a connection waits, a few per origin, for
// the next request there. A kept connection the server had closed in the meantime fails before a
// byte of the answer; such a request is sent once more on a new connection. Requests at the same
// time go on connections of their own. Redirects are followed, at most 10, never from https to
// http. A request given up (cancel, time-out, a body over the limit) closes its connection.
//
// The time-out is our own single-shot timer started with the request: it ends the whole exchange,
// connecting, redirects, headers and body, at timeoutMs, however steadily bytes trickle in.
class QtHttpService : public device::HttpService {
public:
    QtHttpService();
    ~QtHttpService() override;
    QtHttpService(const QtHttpService&) = delete;
    QtHttpService& operator=(const QtHttpService&) = delete;

    RequestId get(Request request) override;
    void cancel(RequestId id) override;

    // Requests neither answered nor cancelled.
    std::size_t pendingCount() const { return transfers_.size(); }

    static constexpr int kMaxRedirects = 10;
    static constexpr std::size_t kMaxIdlePerOrigin = 4;

private:
    struct Transfer;

    void start(RequestId id);
    // Sends the exchange for the transfer's address; `fresh`: never on a kept connection.
    void send(RequestId id, Transfer& t, bool fresh);
    void follow(RequestId id, Transfer& t);
    void onHead(RequestId id, const HttpConnection::Head& head);
    void onBody(RequestId id, const char* data, qsizetype size);
    void onEnd(RequestId id, const HttpConnection::End& end);
    // Ends the transfer (nothing of it reaches the caller afterwards), then reports `result`.
    void finish(RequestId id, device::HttpResult result);
    std::unique_ptr<Transfer> detach(RequestId id);
    Transfer* find(RequestId id);

    HttpConnection* takeIdle(const HttpConnection::Origin& origin);
    void keepIdle(HttpConnection* connection);
    void dropIdle(const HttpConnection::Origin& origin);
    static void discard(HttpConnection* connection);

    std::map<RequestId, std::unique_ptr<Transfer>> transfers_;
    std::vector<HttpConnection*> idle_;  // oldest first
    RequestId nextId_ = 1;
};

}  // namespace desktop
