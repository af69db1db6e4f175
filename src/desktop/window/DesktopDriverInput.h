#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <string>

#include "toolkit/LifeToken.h"

namespace tk {
class Driver;
}

namespace desktop {

// Feeds the driver the lines of standard input, on the user-interface thread (a socket notifier
// on descriptor 0), and writes each answer as one line on standard output, flushed at once so a
// test reading the pipe sees it.
class DesktopDriverInput : public QObject {
    Q_OBJECT

public:
    explicit DesktopDriverInput(tk::Driver& driver, int inputFd = 0, QObject* parent = nullptr);
    ~DesktopDriverInput() override;

    // Called once when the input ends, after the commands read before have been answered.
    std::function<void()> onEndOfInput;
    // Where answers go; standard output unless replaced (tests).
    std::function<void(const std::string& line)> writeLine;
    bool ended() const { return ended_; }

private:
    void readAvailable();
    void feed(const std::string& line);

    tk::Driver& driver_;
    int fd_;
    QSocketNotifier notifier_;
    std::string buffer_;
    bool ended_ = false;
    tk::LifeToken life_;
};

}  // namespace desktop
