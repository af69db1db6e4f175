#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "toolkit/LifeToken.h"

// The one HTTP request the lesson downloader has in flight: a GET of a text body with a 30 s
// time-out. A new request cancels the one before; callbacks come later on the user-interface
// thread, never inside doPostXML.
class HttpNet {
    // Only getInstance() can make one.
    class Token {
        friend class HttpNet;
        Token() = default;
    };

public:
    static constexpr double kTimeoutMs = 30000;
    // A lesson description is a few kilobytes; a body this large is not one.
    static constexpr std::int64_t kMaxBodyBytes = 16 * 1024 * 1024;

    explicit HttpNet(Token);
    ~HttpNet();
    HttpNet(const HttpNet&) = delete;
    HttpNet& operator=(const HttpNet&) = delete;

    static HttpNet& getInstance();
    // Cancels the request in flight and drops the instance (tests, shutdown).
    static void destroyInstance();

    // Despite the name, a GET of `address` (percent-encoded here). onResult gets the body as
    // UTF-8 text; onFailure is called for no connection, an HTTP error status or the time-out.
    // Either may be empty.
    void doPostXML(const std::string& address, std::function<void(const std::string&)> onResult,
                   std::function<void()> onFailure);
    // Cancels the request in flight, if any: none of its callbacks is called afterwards.
    void ondelHttpService();

    // Every byte except ASCII letters, digits and ; , / ? : @ & = + $ - _ . ! ~ * ' ( ) # becomes
    // %XX (upper-case); "%" too, so an encoded address is encoded again.
    static std::string encodeAddress(const std::string& address);
    // The bytes as UTF-8 text: each malformed sequence becomes U+FFFD.
    static std::string decodeUtf8(const std::string& bytes);

private:
    void answer(bool ok, const std::string& body);
    // The answer from the event loop, if `request` is still the one waited for then.
    void answerLater(std::weak_ptr<void> request, bool ok, std::string body);

    std::uint64_t requestId_ = 0;  // of the service; 0: none
    bool waiting_ = false;
    // Renewed whenever the request waited for ends, so that a late answer to it is dropped.
    tk::LifeToken request_;
    bool inCall_ = false;
    std::function<void(const std::string&)> onResult_;
    std::function<void()> onFailure_;
};
