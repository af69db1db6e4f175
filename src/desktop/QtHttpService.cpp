#include "desktop/QtHttpService.h"

#include <QByteArray>
#include <QObject>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <string>
#include <utility>

namespace desktop {

struct QtHttpService::Transfer {
    Request request;
    // Parent of the transfer's timers: stopped when it ends, deleted later (it may end inside
    // one of their signals).
    QObject* context = nullptr;
    QTimer* kick = nullptr;
    QTimer* deadline = nullptr;
    QUrl url;  // of the exchange in progress
    HttpConnection* connection = nullptr;
    bool reused = false;   // the connection carried an earlier exchange
    bool retried = false;  // sent once more after a kept connection failed
    int redirects = 0;
    // The answer in progress.
    int status = 0;
    std::int64_t announced = -1;
    QByteArray location;  // set when the answer is a redirect to follow
    std::string body;
};

namespace {

bool isSuccess(int status) {
    return status >= 200 && status < 300;
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

device::HttpResult failure(std::string error, int status = 0) {
    device::HttpResult result;
    result.error = std::move(error);
    result.status = status;
    return result;
}

bool isWebAddress(const QUrl& url) {
    QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

HttpConnection::Origin originOf(const QUrl& url) {
    HttpConnection::Origin origin;
    origin.tls = url.scheme() == "https";
    origin.host = url.host(QUrl::FullyEncoded);
    origin.port = static_cast<quint16>(url.port(origin.tls ? 443 : 80));
    return origin;
}

// Path and query as the caller encoded them (QUrl keeps each valid %XX), "/" for no path.
QByteArray targetOf(const QUrl& url) {
    QUrl copy = url;
    QUrl::FormattingOptions format =
        QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment | QUrl::FullyEncoded;
    if (copy.path().isEmpty()) {
        copy.setPath("/");
    } else {
        format |= QUrl::NormalizePathSegments;
    }
    return copy.toEncoded(format);
}

}  // namespace

// Nothing is set up before the first request: most starts never use the network.
QtHttpService::QtHttpService() = default;

QtHttpService::~QtHttpService() {
    while (!transfers_.empty()) {
        detach(transfers_.begin()->first);
    }
    for (HttpConnection* connection : idle_) {
        discard(connection);
    }
}

QtHttpService::Transfer* QtHttpService::find(RequestId id) {
    auto it = transfers_.find(id);
    return it == transfers_.end() ? nullptr : it->second.get();
}

device::HttpService::RequestId QtHttpService::get(Request request) {
    RequestId id = nextId_++;
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    Transfer& t = *transfer;
    t.context = new QObject;

    // The deadline counts from here, before anything is sent.
    double timeoutMs = t.request.timeoutMs;
    if (timeoutMs > 0) {
        t.deadline = new QTimer(t.context);
        t.deadline->setSingleShot(true);
        t.deadline->setTimerType(Qt::PreciseTimer);
        QObject::connect(t.deadline, &QTimer::timeout, t.context, [this, id, timeoutMs] {
            device::HttpResult result =
                failure("no answer within " + std::to_string(std::lround(timeoutMs)) + " ms");
            result.timedOut = true;
            finish(id, std::move(result));
        });
        double ms = std::ceil(timeoutMs);
        t.deadline->start(std::chrono::milliseconds(ms < INT_MAX ? static_cast<int>(ms) : INT_MAX));
    }
    // Everything else happens from the event loop, so that no callback comes inside get(). A
    // timer rather than a queued call: stopping it is sure to leave nothing behind.
    t.kick = new QTimer(t.context);
    t.kick->setSingleShot(true);
    QObject::connect(t.kick, &QTimer::timeout, t.context, [this, id] { start(id); });
    t.kick->start(0);

    transfers_.emplace(id, std::move(transfer));
    return id;
}

void QtHttpService::cancel(RequestId id) {
    detach(id);
}

std::unique_ptr<QtHttpService::Transfer> QtHttpService::detach(RequestId id) {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) {
        return nullptr;
    }
    std::unique_ptr<Transfer> t = std::move(it->second);
    transfers_.erase(it);
    t->kick->stop();
    if (t->deadline != nullptr) {
        t->deadline->stop();
    }
    t->context->deleteLater();
    if (t->connection != nullptr) {
        // Mid-exchange: what is left of the answer would be taken for the next one.
        discard(t->connection);
        t->connection = nullptr;
    }
    return t;
}

void QtHttpService::finish(RequestId id, device::HttpResult result) {
    std::unique_ptr<Transfer> t = detach(id);
    if (t && t->request.onDone) {
        t->request.onDone(result);
    }
}

void QtHttpService::start(RequestId id) {
    Transfer* t = find(id);
    if (t == nullptr) {
        return;
    }
    // Tolerant parsing keeps every valid %XX the caller wrote (QUrl only decodes the ones of
    // unreserved characters, which name the same resource) and mends a stray space or "%".
    t->url = QUrl::fromEncoded(QByteArray::fromStdString(t->request.url), QUrl::TolerantMode);
    if (!isWebAddress(t->url)) {
        // Only web addresses: never let an address from a server reach file: or data: readers.
        finish(id, failure("not an http address"));
        return;
    }
    send(id, *t, false);
}

void QtHttpService::send(RequestId id, Transfer& t, bool fresh) {
    HttpConnection::Origin origin = originOf(t.url);
    if (origin.tls && !QSslSocket::supportsSsl()) {
        finish(id, failure("https is not available: no TLS library"));
        return;
    }
    HttpConnection* connection = fresh ? nullptr : takeIdle(origin);
    t.reused = connection != nullptr;
    if (connection == nullptr) {
        connection = new HttpConnection(std::move(origin));
    }
    t.connection = connection;
    t.status = 0;
    t.announced = -1;
    t.location.clear();
    t.body.clear();
    HttpConnection::Handlers handlers;
    handlers.onHead = [this, id](const HttpConnection::Head& head) { onHead(id, head); };
    handlers.onBody = [this, id](const char* data, qsizetype size) { onBody(id, data, size); };
    handlers.onEnd = [this, id](const HttpConnection::End& end) { onEnd(id, end); };
    connection->send(targetOf(t.url), std::move(handlers));
}

void QtHttpService::onHead(RequestId id, const HttpConnection::Head& head) {
    Transfer* t = find(id);
    if (t == nullptr) {
        return;
    }
    t->status = head.status;
    t->announced = head.contentLength;
    if (isRedirect(head.status)) {
        t->location = head.location;
    }
    // Refuse an announced oversize before its first byte.
    if (isSuccess(t->status) && t->announced > t->request.maxBytes) {
        finish(id, failure("body of " + std::to_string(t->announced) + " bytes is over the limit"));
    }
}

void QtHttpService::onBody(RequestId id, const char* data, qsizetype size) {
    Transfer* t = find(id);
    if (t == nullptr) {
        return;
    }
    // Only a file's and an error page's bytes count; a redirect's are read past.
    bool kept = isSuccess(t->status) || t->status >= 400;
    if (!kept) {
        return;
    }
    if (static_cast<std::int64_t>(t->body.size()) + size > t->request.maxBytes) {
        finish(id,
               failure("body over the limit of " + std::to_string(t->request.maxBytes) + " bytes"));
        return;
    }
    t->body.append(data, static_cast<std::size_t>(size));
    // An error page's bytes are no progress of the file asked for.
    if (t->request.onProgress && isSuccess(t->status)) {
        // The callback may cancel this request, which destroys the transfer: call a copy.
        auto onProgress = t->request.onProgress;
        onProgress(static_cast<std::int64_t>(t->body.size()), t->announced);
    }
}

void QtHttpService::onEnd(RequestId id, const HttpConnection::End& end) {
    Transfer* t = find(id);
    if (t == nullptr) {
        return;
    }
    HttpConnection* connection = std::exchange(t->connection, nullptr);
    if (!end.complete) {
        HttpConnection::Origin origin = connection->origin();
        discard(connection);
        if (end.nothingReceived && t->reused && !t->retried) {
            // The server had closed the kept connection: the request never reached it, and the
            // other kept ones are likely as old.
            t->retried = true;
            dropIdle(origin);
            send(id, *t, true);
            return;
        }
        device::HttpResult result = failure(end.error, t->status);
        if (t->status >= 400) {
            result.body = std::move(t->body);
        }
        finish(id, std::move(result));
        return;
    }
    keepIdle(connection);
    if (!t->location.isEmpty()) {
        follow(id, *t);
        return;
    }
    device::HttpResult result;
    result.status = t->status;
    if (result.status >= 400) {
        result.error = "HTTP status " + std::to_string(result.status);
        result.body = std::move(t->body);
    } else if (!isSuccess(result.status)) {
        result.error = "unexpected HTTP status " + std::to_string(result.status);
    } else {
        result.ok = true;
        result.body = std::move(t->body);
    }
    finish(id, std::move(result));
}

void QtHttpService::follow(RequestId id, Transfer& t) {
    if (t.redirects >= kMaxRedirects) {
        finish(id, failure("more than " + std::to_string(kMaxRedirects) + " redirects", t.status));
        return;
    }
    QUrl next = t.url.resolved(QUrl::fromEncoded(t.location, QUrl::TolerantMode));
    if (!isWebAddress(next)) {
        finish(id, failure("redirect to an address that is not http", t.status));
        return;
    }
    if (t.url.scheme() == "https" && next.scheme() == "http") {
        finish(id, failure("redirect from https to http refused", t.status));
        return;
    }
    ++t.redirects;
    t.url = std::move(next);
    send(id, t, false);
}

HttpConnection* QtHttpService::takeIdle(const HttpConnection::Origin& origin) {
    // The most recent first: the least likely to have been closed by the server.
    for (auto it = idle_.rbegin(); it != idle_.rend();) {
        HttpConnection* connection = *it;
        if (!(connection->origin() == origin)) {
            ++it;
            continue;
        }
        it = std::make_reverse_iterator(idle_.erase(std::next(it).base()));
        if (connection->reusable()) {
            return connection;
        }
        discard(connection);
    }
    return nullptr;
}

void QtHttpService::keepIdle(HttpConnection* connection) {
    if (!connection->reusable()) {
        discard(connection);
        return;
    }
    auto sameOrigin = [connection](const HttpConnection* c) {
        return c->origin() == connection->origin();
    };
    if (static_cast<std::size_t>(std::count_if(idle_.begin(), idle_.end(), sameOrigin)) >=
        kMaxIdlePerOrigin) {
        auto oldest = std::find_if(idle_.begin(), idle_.end(), sameOrigin);
        discard(*oldest);
        idle_.erase(oldest);
    }
    idle_.push_back(connection);
}

void QtHttpService::dropIdle(const HttpConnection::Origin& origin) {
    std::erase_if(idle_, [&origin](HttpConnection* c) {
        if (!(c->origin() == origin)) {
            return false;
        }
        discard(c);
        return true;
    });
}

void QtHttpService::discard(HttpConnection* connection) {
    connection->abandon();
    // We may be inside one of its socket's signals: never delete it here.
    connection->deleteLater();
}

}  // namespace desktop
