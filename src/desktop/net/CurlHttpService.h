#pragma once

#include <curl/curl.h>

#include <QObject>
#include <QTimer>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/HttpService.h"

namespace desktop {

// device::HttpService on libcurl's multi interface, driven by the event loop of the thread that
// created it: curl names the sockets to watch (a QSocketNotifier each way) and the one time-out
// it needs (one QTimer). No threads of our own, no HTTP parsing of our own.
//
// One multi handle for every request, so its connection cache keeps connections alive between
// requests. Only http and https, also for redirects (at most kMaxRedirects, never from https to
// http). The deadline is curl's whole-transfer time-out, counted from get().
//
// The caller's callbacks run only after curl has returned, never inside one of curl's calls nor
// inside get(), so they may start and cancel requests freely. A request is sent from get() itself
// when a kept connection can take it at once.
class CurlHttpService : public device::HttpService {
public:
    // `caFile`: the certificate authorities to trust instead of the system's; empty for the
    // system's.
    explicit CurlHttpService(std::string caFile = {});
    ~CurlHttpService() override;
    CurlHttpService(const CurlHttpService&) = delete;
    CurlHttpService& operator=(const CurlHttpService&) = delete;

    RequestId get(Request request) override;
    void cancel(RequestId id) override;

    // Requests neither answered nor cancelled.
    std::size_t pendingCount() const { return transfers_.size(); }

    static constexpr long kMaxRedirects = 10;

private:
    struct Transfer;
    struct Watch;

    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketp);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* transfer);
    static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* transfer);
    static int onPrerequest(void* transfer, char*, char*, int, int);

    void watch(curl_socket_t socket, int what);
    // Lets curl work on `socket` (CURL_SOCKET_TIMEOUT: its time-outs), then reports.
    void act(curl_socket_t socket, int events);
    // Lets curl start what was added; what it has to report is reported from the event loop.
    void kick();
    // Notes the transfers curl has ended; true when something is due to be reported.
    bool collect();
    void markDue(Transfer& t);
    // Reports progress and ends of the transfers that have something to say.
    void deliver();
    std::unique_ptr<Transfer> detach(RequestId id);
    Transfer* find(RequestId id);

    std::string caFile_;
    CURLM* multi_ = nullptr;
    QObject owner_;  // parent of the socket notifiers
    QTimer timer_;
    std::map<curl_socket_t, std::unique_ptr<Watch>> watches_;
    std::map<RequestId, std::unique_ptr<Transfer>> transfers_;
    std::vector<RequestId> due_;
    bool deliveryPosted_ = false;
    RequestId nextId_ = 1;
};

}  // namespace desktop
