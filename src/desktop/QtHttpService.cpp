#include "desktop/QtHttpService.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <chrono>
#include <climits>
#include <cmath>
#include <string>
#include <utility>

namespace desktop {

struct QtHttpService::Transfer {
    Request request;
    // Receiver of every connection made for this transfer and parent of its deadline timer, so
    // that disconnecting it silences the transfer at once.
    QObject* context = nullptr;
    QNetworkReply* reply = nullptr;  // null when the address was refused before sending
    QTimer* deadline = nullptr;
    std::string body;
    std::int64_t announced = -1;  // Content-Length of the final answer, -1 when not given
    int status = 0;
};

namespace {

int statusOf(const QNetworkReply* reply) {
    QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

bool isSuccess(int status) {
    return status >= 200 && status < 300;
}

std::int64_t announcedLength(const QNetworkReply* reply) {
    QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : -1;
}

device::HttpResult failure(std::string error) {
    device::HttpResult result;
    result.error = std::move(error);
    return result;
}

}  // namespace

// The network stack is set up at the first request: most starts never use it.
QtHttpService::QtHttpService() = default;

QtHttpService::~QtHttpService() {
    while (!transfers_.empty()) {
        detach(transfers_.begin()->first);
    }
}

QtHttpService::Transfer* QtHttpService::find(RequestId id) {
    auto it = transfers_.find(id);
    return it == transfers_.end() ? nullptr : it->second.get();
}

device::HttpService::RequestId QtHttpService::get(Request request) {
    if (!manager_) {
        manager_ = std::make_unique<QNetworkAccessManager>();
    }
    RequestId id = nextId_++;
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    Transfer& t = *transfer;
    t.context = new QObject(manager_.get());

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

    // Tolerant parsing keeps every valid %XX the caller wrote (QUrl only decodes the ones of
    // unreserved characters, which name the same resource) and mends a stray space or "%".
    QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(t.request.url), QUrl::TolerantMode);
    QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) {
        // Only web addresses: never let an address from a server reach file: or data: readers.
        QMetaObject::invokeMethod(
            t.context, [this, id] { finish(id, failure("not an http address")); },
            Qt::QueuedConnection);
        transfers_.emplace(id, std::move(transfer));
        return id;
    }

    QNetworkRequest networkRequest(url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::NoLessSafeRedirectPolicy);
    // Bodies arrive as stored, so that byte counts match Content-Length and progress is exact.
    networkRequest.setRawHeader("Accept-Encoding", "identity");
    networkRequest.setTransferTimeout(0);

    t.reply = manager_->get(networkRequest);
    QObject::connect(t.reply, &QNetworkReply::metaDataChanged, t.context,
                     [this, id] { onMetaData(id); });
    QObject::connect(t.reply, &QNetworkReply::readyRead, t.context,
                     [this, id] { onReadyRead(id); });
    QObject::connect(t.reply, &QNetworkReply::finished, t.context, [this, id] { onFinished(id); });
    // Should Qt ever finish a reply inside get(), its signals went out before we connected: take
    // the answer from the event loop instead, which also keeps it out of this call.
    if (t.reply->isFinished()) {
        QMetaObject::invokeMethod(
            t.context, [this, id] { onFinished(id); }, Qt::QueuedConnection);
    }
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
    if (t->deadline != nullptr) {
        t->deadline->stop();
    }
    if (t->reply != nullptr) {
        QObject::disconnect(t->reply, nullptr, t->context, nullptr);
        if (t->reply->isRunning()) {
            t->reply->abort();
        }
        // We may be inside one of its signals: never delete it here.
        t->reply->deleteLater();
    }
    t->context->deleteLater();
    return t;
}

void QtHttpService::finish(RequestId id, device::HttpResult result) {
    std::unique_ptr<Transfer> t = detach(id);
    if (t && t->request.onDone) {
        t->request.onDone(result);
    }
}

void QtHttpService::onMetaData(RequestId id) {
    Transfer* t = find(id);
    if (t == nullptr) {
        return;
    }
    t->status = statusOf(t->reply);
    t->announced = announcedLength(t->reply);
    // Refuse an announced oversize before its first byte.
    if (isSuccess(t->status) && t->announced > t->request.maxBytes) {
        finish(id, failure("body of " + std::to_string(t->announced) + " bytes is over the limit"));
    }
}

void QtHttpService::onReadyRead(RequestId id) {
    Transfer* t = find(id);
    if (t == nullptr) {
        return;
    }
    QByteArray chunk = t->reply->readAll();
    if (chunk.isEmpty()) {
        return;
    }
    if (static_cast<std::int64_t>(t->body.size()) + chunk.size() > t->request.maxBytes) {
        finish(id,
               failure("body over the limit of " + std::to_string(t->request.maxBytes) + " bytes"));
        return;
    }
    t->body.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    // An error page's bytes are no progress of the file asked for.
    if (t->request.onProgress && isSuccess(statusOf(t->reply))) {
        // The callback may cancel this request, which destroys the transfer: call a copy.
        auto onProgress = t->request.onProgress;
        onProgress(static_cast<std::int64_t>(t->body.size()), t->announced);
    }
}

void QtHttpService::onFinished(RequestId id) {
    onReadyRead(id);
    Transfer* t = find(id);
    if (t == nullptr) {
        return;
    }
    QNetworkReply* reply = t->reply;
    device::HttpResult result;
    result.status = statusOf(reply);
    std::int64_t announced = announcedLength(reply);
    std::int64_t received = static_cast<std::int64_t>(t->body.size());
    result.body = std::move(t->body);
    if (result.status >= 400) {
        result.error = "HTTP status " + std::to_string(result.status);
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString().toStdString();
    } else if (!isSuccess(result.status)) {
        result.error = "unexpected HTTP status " + std::to_string(result.status);
    } else if (announced >= 0 && received != announced) {
        result.error = "body of " + std::to_string(received) + " bytes, " +
                       std::to_string(announced) + " announced";
    } else {
        result.ok = true;
    }
    if (!result.ok && result.status < 400) {
        result.body.clear();
    }
    finish(id, std::move(result));
}

}  // namespace desktop
