#pragma once

#include <cstddef>
#include <map>
#include <memory>

#include "device/HttpService.h"

class QNetworkAccessManager;

namespace desktop {

// device::HttpService over QNetworkAccessManager, on the thread that created it; answers come
// from Qt's event loop.
//
// The time-out is our own single-shot timer started with the request, not Qt's transfer time-out:
// that one measures inactivity (a server trickling a byte now and then never trips it) and reports
// the same error as abort(). Ours ends the whole exchange, headers and body, at timeoutMs.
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

private:
    struct Transfer;

    void onMetaData(RequestId id);
    void onReadyRead(RequestId id);
    void onFinished(RequestId id);
    // Ends the transfer (nothing of it reaches the caller afterwards), then reports `result`.
    void finish(RequestId id, device::HttpResult result);
    std::unique_ptr<Transfer> detach(RequestId id);
    Transfer* find(RequestId id);

    std::unique_ptr<QNetworkAccessManager> manager_;
    std::map<RequestId, std::unique_ptr<Transfer>> transfers_;
    RequestId nextId_ = 1;
};

}  // namespace desktop
