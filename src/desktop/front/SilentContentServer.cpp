/*
 * Opens a listening socket on the loopback address that nothing accepts from, and switches the
 * application's downloads between it and the content server. hang() and back() do the switching
 * through the callback; shut() only closes the socket and clears the address, so the destructor
 * leaves the downloads pointed where they were.
 */
#include "desktop/front/SilentContentServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace desktop {

SilentContentServer::SilentContentServer(std::function<void(const std::string&)> pointDownloadsAt,
                                         std::string contentUrl)
    : pointDownloadsAt_(std::move(pointDownloadsAt)), contentUrl_(std::move(contentUrl)) {}

SilentContentServer::~SilentContentServer() {
    shut();
}

std::string SilentContentServer::hang() {
    shut();
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which lets the system pick a free one; getsockname then reads back
    // which it was, for the address below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Listening without ever accepting: the connections are taken by the system and stay silent.
    if (socket_ < 0 ||
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, 16) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The message is built before shut(), because closing the socket may change errno.
        const std::string error =
            std::string("no silent server on 127.0.0.1: ") + std::strerror(errno);
        shut();
        return error;
    }
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    pointDownloadsAt_(url_);
    return "";
}

void SilentContentServer::back() {
    if (socket_ >= 0) {
        shut();
        pointDownloadsAt_(contentUrl_);
    }
}

void SilentContentServer::shut() {
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
    url_.clear();
}

}  // namespace desktop
