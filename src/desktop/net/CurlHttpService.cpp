#include "desktop/net/CurlHttpService.h"

#include <QSocketNotifier>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace desktop {

struct CurlHttpService::Transfer {
    CurlHttpService* service = nullptr;
    RequestId id = 0;
    Request request;
    CURL* easy = nullptr;
    bool added = false;  // to the multi handle
    int status = 0;      // of the last complete head
    std::int64_t announced = -1;
    std::string body;
    bool sawHttps = false;
    bool queued = false;  // in due_
    bool progressDue = false;
    bool done = false;
    CURLcode code = CURLE_OK;
    std::string refusal;  // why we stopped it ourselves
    char errorText[CURL_ERROR_SIZE] = {};
};

// A socket curl wants watched; notifiers are made the first time a direction is wanted.
struct CurlHttpService::Watch {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
};

namespace {

bool isSuccess(int status) {
    return status >= 200 && status < 300;
}

long millisecondsOf(double ms) {
    double up = std::ceil(ms);
    return up < static_cast<double>(LONG_MAX) ? static_cast<long>(up) : LONG_MAX;
}

// The scheme of an absolute address, by curl's own URL parser; empty if it has none.
std::string schemeOf(const char* url) {
    std::string scheme;
    if (CURLU* u = curl_url()) {
        char* part = nullptr;
        if (curl_url_set(u, CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
            scheme = part;
        }
        curl_free(part);
        curl_url_cleanup(u);
    }
    return scheme;
}

// More than one Content-Length with different values: curl would take the last, and a body cut
// to the shorter one could pass for whole.
bool lengthsConflict(CURL* easy) {
    curl_header* first = nullptr;
    if (curl_easy_header(easy, "Content-Length", 0, CURLH_HEADER, -1, &first) != CURLHE_OK ||
        first->amount < 2) {
        return false;
    }
    const std::string value = first->value;
    const std::size_t amount = first->amount;
    for (std::size_t i = 1; i < amount; ++i) {
        curl_header* other = nullptr;
        if (curl_easy_header(easy, "Content-Length", i, CURLH_HEADER, -1, &other) != CURLHE_OK ||
            value != other->value) {
            return true;
        }
    }
    return false;
}

}  // namespace

CurlHttpService::CurlHttpService(std::string caFile) : caFile_(std::move(caFile)) {
    // Once per process and never undone: the module that holds us is never unloaded.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    multi_ = initialised ? curl_multi_init() : nullptr;
    if (multi_ == nullptr) {
        throw std::bad_alloc();
    }
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlHttpService::onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlHttpService::onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &owner_, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlHttpService::~CurlHttpService() {
    while (!transfers_.empty()) {
        detach(transfers_.begin()->first);
    }
    // Closes the kept connections; their sockets are unwatched through onSocket.
    curl_multi_cleanup(multi_);
    timer_.stop();
}

CurlHttpService::Transfer* CurlHttpService::find(RequestId id) {
    auto it = transfers_.find(id);
    return it == transfers_.end() ? nullptr : it->second.get();
}

device::HttpService::RequestId CurlHttpService::get(Request request) {
    const RequestId id = nextId_++;
    auto owned = std::make_unique<Transfer>();
    Transfer& t = *owned;
    t.service = this;
    t.id = id;
    t.request = std::move(request);
    transfers_.emplace(id, std::move(owned));

    t.easy = curl_easy_init();
    if (t.easy == nullptr) {
        t.done = true;
        t.code = CURLE_OUT_OF_MEMORY;
        markDue(t);
        // Reported from the event loop, as every answer is; the timer's owner silences it.
        QTimer::singleShot(0, &owner_, [this] { deliver(); });
        return id;
    }
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorText);
    curl_easy_setopt(e, CURLOPT_URL, t.request.url.c_str());
    // Never let an address from a server reach file: or other readers.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    if (t.request.timeoutMs > 0) {
        // The whole transfer, redirects included, however steadily bytes trickle in.
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, millisecondsOf(t.request.timeoutMs));
    }
    if (t.request.maxBytes > 0) {
        // Refuses an announced oversize before its first byte; onWrite stops an unannounced one.
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.request.maxBytes));
    }
    if (!caFile_.empty()) {
        curl_easy_setopt(e, CURLOPT_CAINFO, caFile_.c_str());
    }
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlHttpService::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlHttpService::onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &CurlHttpService::onPrerequest);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
    if (curl_multi_add_handle(multi_, e) == CURLM_OK) {
        t.added = true;
        // The request leaves now, on a kept connection, rather than at the next turn of the event
        // loop: its answer travels while the caller goes on with what it was doing (a download
        // writes the file before). Only curl's own callbacks run here; what is due for the
        // caller is reported from the event loop, as every answer is.
        kick();
    } else {
        t.done = true;
        t.code = CURLE_OUT_OF_MEMORY;
        markDue(t);
        QTimer::singleShot(0, &owner_, [this] { deliver(); });
    }
    return id;
}

void CurlHttpService::cancel(RequestId id) {
    detach(id);
}

std::unique_ptr<CurlHttpService::Transfer> CurlHttpService::detach(RequestId id) {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) {
        return nullptr;
    }
    std::unique_ptr<Transfer> t = std::move(it->second);
    transfers_.erase(it);
    if (t->easy != nullptr) {
        if (t->added) {
            // Never called from inside curl: our callbacks run after it has returned.
            curl_multi_remove_handle(multi_, t->easy);
        }
        curl_easy_cleanup(t->easy);
        t->easy = nullptr;
    }
    return t;
}

int CurlHttpService::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    static_cast<CurlHttpService*>(self)->watch(socket, what);
    return 0;
}

void CurlHttpService::watch(curl_socket_t socket, int what) {
    if (what == CURL_POLL_REMOVE) {
        auto it = watches_.find(socket);
        if (it != watches_.end()) {
            // We may be inside one of these notifiers' signals: delete them later.
            for (QSocketNotifier* n : {it->second->read, it->second->write}) {
                if (n != nullptr) {
                    n->setEnabled(false);
                    n->deleteLater();
                }
            }
            watches_.erase(it);
        }
        return;
    }
    std::unique_ptr<Watch>& w = watches_[socket];
    if (!w) {
        w = std::make_unique<Watch>();
    }
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    auto set = [this, socket](QSocketNotifier*& n, QSocketNotifier::Type type, bool wanted,
                              int events) {
        if (n == nullptr && wanted) {
            n = new QSocketNotifier(static_cast<qintptr>(socket), type, &owner_);
            QObject::connect(n, &QSocketNotifier::activated, &owner_,
                             [this, socket, events] { act(socket, events); });
        }
        if (n != nullptr) {
            n->setEnabled(wanted);
        }
    };
    set(w->read, QSocketNotifier::Read, wantRead, CURL_CSELECT_IN);
    set(w->write, QSocketNotifier::Write, wantWrite, CURL_CSELECT_OUT);
}

int CurlHttpService::onTimer(CURLM*, long timeoutMs, void* self) {
    QTimer& timer = static_cast<CurlHttpService*>(self)->timer_;
    if (timeoutMs < 0) {
        timer.stop();
    } else {
        timer.start(static_cast<int>(std::min<long>(timeoutMs, INT_MAX)));
    }
    return 0;
}

void CurlHttpService::kick() {
    int running = 0;
    curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
    if (collect() && !deliveryPosted_) {
        deliveryPosted_ = true;
        QTimer::singleShot(0, &owner_, [this] {
            deliveryPosted_ = false;
            deliver();
        });
    }
}

void CurlHttpService::act(curl_socket_t socket, int events) {
    int running = 0;
    curl_multi_socket_action(multi_, socket, events, &running);
    collect();
    deliver();
}

bool CurlHttpService::collect() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        Transfer* t = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
        if (t != nullptr) {
            t->done = true;
            t->code = message->data.result;
            markDue(*t);
        }
    }
    return !due_.empty();
}

std::size_t CurlHttpService::onHeader(char* data, std::size_t size, std::size_t count,
                                      void* transfer) {
    Transfer& t = *static_cast<Transfer*>(transfer);
    const std::size_t bytes = size * count;
    // curl hands over the blank line that ends each head, interim ones included.
    const bool headEnds =
        (bytes == 2 && std::memcmp(data, "\r\n", 2) == 0) || (bytes == 1 && data[0] == '\n');
    if (headEnds) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        t.status = static_cast<int>(status);
        if (lengthsConflict(t.easy)) {
            t.refusal = "conflicting Content-Length fields";
            return 0;
        }
    }
    return bytes;
}

std::size_t CurlHttpService::onWrite(char* data, std::size_t size, std::size_t count,
                                     void* transfer) {
    Transfer& t = *static_cast<Transfer*>(transfer);
    const std::size_t bytes = size * count;
    // Only a file's and an error page's bytes count.
    if (!isSuccess(t.status) && t.status < 400) {
        return bytes;
    }
    if (static_cast<std::int64_t>(t.body.size() + bytes) > t.request.maxBytes) {
        t.refusal = "body over the limit of " + std::to_string(t.request.maxBytes) + " bytes";
        return CURL_WRITEFUNC_ERROR;
    }
    if (t.body.empty()) {
        curl_off_t length = -1;
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        t.announced = length;
        if (length > 0) {
            t.body.reserve(static_cast<std::size_t>(length));
        }
    }
    t.body.append(data, bytes);
    // An error page's bytes are no progress of the file asked for.
    if (isSuccess(t.status) && bytes > 0) {
        t.progressDue = true;
        t.service->markDue(t);
    }
    return bytes;
}

int CurlHttpService::onPrerequest(void* transfer, char*, char*, int, int) {
    Transfer& t = *static_cast<Transfer*>(transfer);
    char* url = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &url);
    const std::string scheme = url != nullptr ? schemeOf(url) : std::string();
    if (scheme == "https") {
        t.sawHttps = true;
    } else if (t.sawHttps) {
        t.refusal = "redirect from https to http refused";
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

void CurlHttpService::markDue(Transfer& t) {
    if (!t.queued) {
        t.queued = true;
        due_.push_back(t.id);
    }
}

void CurlHttpService::deliver() {
    const std::vector<RequestId> due = std::exchange(due_, {});
    for (RequestId id : due) {
        Transfer* t = find(id);
        if (t == nullptr) {
            continue;  // cancelled
        }
        t->queued = false;
        if (t->progressDue) {
            t->progressDue = false;
            if (t->request.onProgress) {
                // The callback may cancel this request, which destroys the transfer: call a copy.
                auto onProgress = t->request.onProgress;
                onProgress(static_cast<std::int64_t>(t->body.size()), t->announced);
                t = find(id);
                if (t == nullptr) {
                    continue;
                }
            }
        }
        if (!t->done) {
            continue;
        }
        device::HttpResult result;
        result.status = t->status;
        if (t->code == CURLE_OK) {
            if (isSuccess(t->status)) {
                result.ok = true;
                result.body = std::move(t->body);
            } else if (t->status >= 400) {
                result.error = "HTTP status " + std::to_string(t->status);
                result.body = std::move(t->body);
            } else {
                result.error = "unexpected HTTP status " + std::to_string(t->status);
            }
        } else {
            result.timedOut = t->code == CURLE_OPERATION_TIMEDOUT;
            result.error = !t->refusal.empty()    ? t->refusal
                           : t->errorText[0] != 0 ? std::string(t->errorText)
                                                  : std::string(curl_easy_strerror(t->code));
            if (t->status >= 400) {
                result.body = std::move(t->body);
            }
        }
        std::unique_ptr<Transfer> ended = detach(id);
        if (ended->request.onDone) {
            ended->request.onDone(result);
        }
    }
}

}  // namespace desktop
