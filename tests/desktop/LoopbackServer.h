#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <string>

// A port of 127.0.0.1 where nothing listens: bound, never listened on, released.
inline int unusedLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

// Runs the event loop until `done` or `timeoutMs`; true when done.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    QTimer wake;  // so that a silent loop still comes back to look at the clock
    wake.start(5);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A test server in a process of its own that announces its ports in one line,
// "PORTS <http> [<https>]", on standard output; stopped when this goes.
class LoopbackServer {
public:
    explicit LoopbackServer(const QString& program, const QStringList& arguments = {}) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, arguments);
        if (!process_.waitForStarted(30000)) {
            error_ = "the test server did not start";
            return;
        }
        // A loaded machine starts Python slowly, and the line may come in pieces.
        const std::string prefix = "PORTS ";
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000) {
            if (!process_.canReadLine()) {
                if (process_.state() != QProcess::Running) {
                    break;
                }
                process_.waitForReadyRead(static_cast<int>(30000 - waited.elapsed()));
                continue;
            }
            const std::string line = process_.readLine().trimmed().toStdString();
            if (!line.starts_with(prefix)) {
                error_ = "unexpected line from the test server: " + line;
                return;
            }
            const std::string ports = line.substr(prefix.size());
            const std::size_t space = ports.find(' ');
            base_ = "http://127.0.0.1:" + ports.substr(0, space);
            if (space != std::string::npos) {
                tlsBase_ = "https://127.0.0.1:" + ports.substr(space + 1);
            }
            return;
        }
        error_ = "the test server did not announce its ports";
    }
    ~LoopbackServer() { kill(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    void kill() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // "http://127.0.0.1:PORT", empty when the server did not come up (then error() says why).
    const std::string& base() const { return base_; }
    const std::string& tlsBase() const { return tlsBase_; }
    const std::string& error() const { return error_; }

private:
    QProcess process_;
    std::string base_;
    std::string tlsBase_;
    std::string error_;
};
