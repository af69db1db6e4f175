#include "desktop/front/SilentContentServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A connection to 127.0.0.1:`port` that has sent a request; -1 when it cannot connect.
int requestFrom(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const std::string request = "GET /lesson HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether anything (an answer, its end, a reset) comes on `fd` within `ms`.
bool heardWithin(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

TEST(SilentContentServer, TakesARequestAnswersNothingAndDropsItWhenItShuts) {
    std::vector<std::string> pointedAt;
    desktop::SilentContentServer server([&](const std::string& url) { pointedAt.push_back(url); },
                                        "http://127.0.0.1:8080");
    server.back();  // shut already: nothing changes
    EXPECT_TRUE(pointedAt.empty());

    ASSERT_EQ(server.hang(), "");
    ASSERT_EQ(pointedAt.size(), 1u);
    EXPECT_EQ(pointedAt[0], server.url());
    ASSERT_TRUE(server.url().starts_with("http://127.0.0.1:"));
    const int fd = requestFrom(std::stoi(server.url().substr(17)));
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(heardWithin(fd, 300));

    server.back();
    EXPECT_EQ(pointedAt, (std::vector<std::string>{pointedAt[0], "http://127.0.0.1:8080"}));
    EXPECT_EQ(server.url(), "");
    // The request ends at once, without an answer.
    ASSERT_TRUE(heardWithin(fd, 1000));
    char byte = 0;
    EXPECT_LE(::recv(fd, &byte, 1, 0), 0);
    ::close(fd);
}

}  // namespace
