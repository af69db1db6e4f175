#pragma once

#include <functional>
#include <string>

namespace desktop {

// Stands in for the content server with one on 127.0.0.1 that takes every connection and never
// answers: a download waits on it (its pop-up stays up), and fails at once when it shuts, since the
// connections it never took are reset.
class SilentContentServer {
public:
    // `pointDownloadsAt` sends the application's downloads to an address; `contentUrl` is the
    // content server they go back to.
    SilentContentServer(std::function<void(const std::string&)> pointDownloadsAt,
                        std::string contentUrl);
    ~SilentContentServer();
    SilentContentServer(const SilentContentServer&) = delete;
    SilentContentServer& operator=(const SilentContentServer&) = delete;

    // Opens it (afresh when it is open) and points the downloads at it; "" or what went wrong.
    std::string hang();
    // Shuts it and points the downloads at the content server again; nothing when it is shut.
    void back();
    // Its address while it is open, "" otherwise.
    const std::string& url() const { return url_; }

private:
    void shut();

    std::function<void(const std::string&)> pointDownloadsAt_;
    std::string contentUrl_;
    std::string url_;
    int socket_ = -1;
};

}  // namespace desktop
