/*
 * Runs one text request at a time through the device's HTTP service and hands its body, repaired
 * to valid UTF-8, or a failure to the caller's callbacks. A new request first drops the one still
 * waiting, whose callbacks then never run. Each request holds a watch on request_, which is
 * renewed when a request ends or is dropped, so a late answer finds its watch expired and is
 * ignored.
 */
#include "app/views/ThreeStep/StepAs/HttpNet.h"

#include <string_view>
#include <utility>

#include "device/HttpService.h"
#include "device/Services.h"
#include "toolkit/Scheduler.h"

namespace {

std::unique_ptr<HttpNet> instance;

// '%' is not among these, so an address must arrive unescaped: "%20" would go out as "%2520".
constexpr std::string_view kKept = ";,/?:@&=+$-_.!~*'()#";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool isKept(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           kKept.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

HttpNet::HttpNet(Token) {}

HttpNet::~HttpNet() {
    ondelHttpService();
}

HttpNet& HttpNet::getInstance() {
    if (!instance) {
        instance = std::make_unique<HttpNet>(Token{});
    }
    return *instance;
}

void HttpNet::destroyInstance() {
    instance.reset();
}

// The watch is tested before any member is touched, because the request may be dropped, or the
// instance destroyed, before the posted task runs. The task owns its copy of the body.
void HttpNet::answerLater(std::weak_ptr<void> request, bool ok, std::string body) {
    tk::Scheduler::current().post([this, request = std::move(request), ok, body = std::move(body)] {
        if (!request.expired()) {
            answer(ok, body);
        }
    });
}

void HttpNet::doPostXML(const std::string& address,
                        std::function<void(const std::string&)> onResult,
                        std::function<void()> onFailure) {
    ondelHttpService();
    waiting_ = true;
    // Taken after ondelHttpService, which may renew the token and would expire an earlier watch.
    std::weak_ptr<void> request = request_.watch();
    onResult_ = std::move(onResult);
    onFailure_ = std::move(onFailure);

    device::HttpService* http = device::Services::current().http;
    // Without a service the failure is still posted, so the caller never gets it inside this call.
    if (http == nullptr) {
        answerLater(request, false, {});
        return;
    }
    device::HttpService::Request get;
    get.url = encodeAddress(address);
    get.timeoutMs = kTimeoutMs;
    get.maxBytes = kMaxBodyBytes;
    get.onDone = [this, request](const device::HttpResult& result) {
        if (request.expired()) {
            return;
        }
        if (inCall_) {
            // The service answered inside get(): our caller must still not see it here.
            answerLater(request, result.ok, result.body);
        } else {
            answer(result.ok, result.body);
        }
    };
    inCall_ = true;
    device::HttpService::RequestId id = http->get(std::move(get));
    inCall_ = false;
    if (!request.expired()) {
        requestId_ = id;
    }
}

// Clears the state before cancelling, so an onDone sent from within cancel() finds its watch
// expired. An id of 0 means there is nothing to cancel at the service.
void HttpNet::ondelHttpService() {
    if (!waiting_) {
        return;
    }
    std::uint64_t id = requestId_;
    waiting_ = false;
    request_.renew();
    requestId_ = 0;
    onResult_ = nullptr;
    onFailure_ = nullptr;
    if (id != 0) {
        if (device::HttpService* http = device::Services::current().http) {
            http->cancel(id);
        }
    }
}

// The callbacks move to locals first, so a request started from one can fill the members without
// destroying the function that is running.
void HttpNet::answer(bool ok, const std::string& body) {
    // Idle before the callback runs: it may well start the next request.
    auto onResult = std::move(onResult_);
    auto onFailure = std::move(onFailure_);
    waiting_ = false;
    request_.renew();
    requestId_ = 0;
    onResult_ = nullptr;
    onFailure_ = nullptr;
    if (ok) {
        if (onResult) {
            onResult(decodeUtf8(body));
        }
    } else if (onFailure) {
        onFailure();
    }
}

// Works byte by byte, so a character of several bytes gets one escape for each: C3 A9 becomes
// "%C3%A9".
std::string HttpNet::encodeAddress(const std::string& address) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(address.size() * 3);
    for (char ch : address) {
        auto c = static_cast<unsigned char>(ch);
        if (isKept(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string HttpNet::decodeUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out += bytes[i++];
            continue;
        }
        // Length of the sequence and the range of its second byte (no overlong forms, no
        // surrogates, nothing above U+10FFFF).
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        }
        // A stray continuation byte, or one that can start no sequence (C0, C1, F5 to FF), is
        // replaced alone.
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t j = 1;
        while (j < length && i + j < n) {
            auto b = static_cast<unsigned char>(bytes[i + j]);
            if (b < (j == 1 ? low : 0x80) || b > (j == 1 ? high : 0xBF)) {
                break;
            }
            ++j;
        }
        if (j == length) {
            out.append(bytes, i, length);
        } else {
            // One replacement for the longest valid start of a sequence.
            out += kReplacement;
        }
        // j counts the bytes accepted, at least the first, so the loop always advances. For E2 82
        // 41, j stops at 2: one replacement is written and 41 is then read as "A".
        i += j;
    }
    return out;
}
