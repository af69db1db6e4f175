/*
 * Each notice from the notifier reads one chunk into buffer_, cuts it at newlines and hands the
 * lines to feed(), whose answers leave through writeLine. An unfinished line waits in buffer_ for
 * the next chunk. When the input ends or fails, the leftover is fed as a last line before
 * onEndOfInput is queued.
 */
#include "desktop/window/DesktopDriverInput.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "toolkit/Driver.h"

namespace desktop {

DesktopDriverInput::DesktopDriverInput(tk::Driver& driver, int inputFd, QObject* parent)
    : QObject(parent), driver_(driver), fd_(inputFd), notifier_(inputFd, QSocketNotifier::Read) {
    writeLine = [](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    connect(&notifier_, &QSocketNotifier::activated, this, &DesktopDriverInput::readAvailable);
}

DesktopDriverInput::~DesktopDriverInput() = default;

void DesktopDriverInput::readAvailable() {
    char chunk[4096];
    // One read per notice: the descriptor was readable, so it does not block.
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (n <= 0) {
        // A descriptor at its end stays readable, so an enabled notifier would keep firing.
        notifier_.setEnabled(false);
        ended_ = true;
        if (!buffer_.empty()) {
            feed(buffer_);
            buffer_.clear();
        }
        // Through the driver's queue, so that it comes after everything read before.
        std::weak_ptr<void> alive = life_.watch();
        driver_.handle("wait 0", [this, alive](const std::string&) {
            if (!alive.expired() && onEndOfInput) {
                onEndOfInput();
            }
        });
        return;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0;
    // With "a\nb\nc" held, "a" and "b" are fed, start ends at 4 and "c" stays.
    for (std::size_t nl; (nl = buffer_.find('\n', start)) != std::string::npos; start = nl + 1) {
        feed(buffer_.substr(start, nl - start));
    }
    buffer_.erase(0, start);
}

void DesktopDriverInput::feed(const std::string& line) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
        return;  // blank lines get no answer
    }
    // The callback holds a bare `this`; the token tells it whether this object still exists when
    // the answer comes.
    std::weak_ptr<void> alive = life_.watch();
    driver_.handle(line, [this, alive](const std::string& json) {
        if (!alive.expired() && writeLine) {
            writeLine(json);
        }
    });
}

}  // namespace desktop
