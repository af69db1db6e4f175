/*
 * Performs HTTP GET exchanges one after another over a single TCP or TLS socket, kept open between
 * them when the server allows. send() writes at once on an idle connection and otherwise connects
 * first. Arriving bytes collect in input_, where process() calls step() repeatedly to parse them
 * and passes head, body and end to the handlers. The exchange ends in complete() or
 * reportFailure(), which leave the connection idle or closed. Handlers may call send() or
 * abandon(), so exchange_ changes with each exchange and the parsing loop stops when it no longer
 * matches.
 */
#include "desktop/HttpConnection.h"

#include <QAbstractSocket>
#include <QByteArrayView>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>
#include <algorithm>
#include <utility>

namespace desktop {

namespace {

// A chunk-size line is a hexadecimal number and maybe extensions; nothing sane is longer.
constexpr qsizetype kMaxChunkLineBytes = 4096;

// Compares the full length of both, ignoring case, so "close" does not match "closed".
bool sameName(QByteArrayView a, const char* b) {
    return qstrnicmp(a.data(), a.size(), b) == 0;
}

// Whether the comma-separated list `value` holds `token` (case-insensitive).
bool hasToken(const QByteArray& value, const char* token) {
    // For "Keep-Alive, close" the loop tests "Keep-Alive", cuts the list after the comma, then
    // tests "close" without its leading space.
    QByteArrayView rest(value);
    for (;;) {
        qsizetype comma = rest.indexOf(',');
        if (sameName((comma < 0 ? rest : rest.first(comma)).trimmed(), token)) {
            return true;
        }
        if (comma < 0) {
            return false;
        }
        rest = rest.sliced(comma + 1);
    }
}

bool lastTokenIs(const QByteArray& value, const char* token) {
    // Without a comma this is -1, so the slice starts at 0 and the whole value is the last token.
    qsizetype comma = value.lastIndexOf(',');
    return sameName(QByteArrayView(value).sliced(comma + 1).trimmed(), token);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // The chunk-size parser takes -1 as the end of the number.
    return -1;
}

// A decimal length, or -1.
std::int64_t parseLength(QByteArrayView text) {
    // Eighteen digits stay below the 64-bit limit of about 9.2 * 10^18, so the loop cannot
    // overflow. Signs and inner spaces are not digits and give -1, as in "+5".
    if (text.isEmpty() || text.size() > 18) {
        return -1;
    }
    std::int64_t value = 0;
    for (char c : text) {
        if (!isDigit(c)) {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

HttpConnection::HttpConnection(Origin origin) : origin_(std::move(origin)) {
    if (origin_.tls) {
        auto* tls = new QSslSocket(this);
        // With TLS, connected comes before the handshake, so the request waits for encrypted
        // instead.
        connect(tls, &QSslSocket::encrypted, this, [this] { writeRequest(); });
        socket_ = tls;
    } else {
        socket_ = new QTcpSocket(this);
    }
    // Our addresses are the servers themselves; the system proxy settings were never used.
    socket_->setProxy(QNetworkProxy::NoProxy);
    connect(socket_, &QAbstractSocket::connected, this, [this] {
        // Requests and answers are small: never hold a segment back for the next one.
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (!origin_.tls) {
            writeRequest();
        }
    });
    connect(socket_, &QIODevice::readyRead, this, [this] { onReadyRead(); });
    // Queued: Qt may report a failure inside connectToHost() or flush(), that is inside send().
    connect(
        socket_, &QAbstractSocket::disconnected, this, [this] { onClosed(); },
        Qt::QueuedConnection);
    connect(
        socket_, &QAbstractSocket::errorOccurred, this, [this] { onClosed(); },
        Qt::QueuedConnection);
}

HttpConnection::~HttpConnection() {
    // Closing the socket emits its signals; none may reach a connection half destroyed.
    QObject::disconnect(socket_, nullptr, this, nullptr);
    // The socket is also a child of this object. Deleting it here takes it off the child list, so
    // the QObject destructor does not delete it a second time.
    delete socket_;
}

void HttpConnection::send(const QByteArray& target, Handlers handlers) {
    // Marks everything still running for an earlier exchange as outdated. The handlers held until
    // now are replaced without an onEnd.
    ++exchange_;
    handlers_ = std::move(handlers);
    input_.clear();
    pos_ = 0;
    body_.clear();
    error_.clear();
    part_ = Part::StatusLine;
    headBytes_ = 0;
    resetHead();
    received_ = false;
    requestWritten_ = false;

    QByteArray host = origin_.host.toLatin1();
    if (host.contains(':')) {
        host = '[' + host + ']';  // an IPv6 address
    }
    // The default port is left out of Host: a TLS origin on 443 gives "example.org", on 8443
    // "example.org:8443". An IPv6 address needs its brackets so that the port's colon can be told
    // from its own.
    if (origin_.port != (origin_.tls ? 443 : 80)) {
        host += ':' + QByteArray::number(origin_.port);
    }
    request_ = "GET " + target + " HTTP/1.1\r\nHost: " + host +
               "\r\nUser-Agent: corvan-english\r\n"
               // Bodies as stored, so that byte counts match Content-Length and progress is exact.
               "Accept-Encoding: identity\r\n"
               "Connection: keep-alive\r\n\r\n";

    // Read before the state changes, yet the state must be Busy before writeRequest(), which
    // otherwise returns without writing. When a connection has to be opened first, request_ waits
    // for the socket's signal.
    bool open = state_ == State::Idle;
    state_ = State::Busy;
    if (open) {
        writeRequest();
    } else if (origin_.tls) {
        static_cast<QSslSocket*>(socket_)->connectToHostEncrypted(origin_.host, origin_.port);
    } else {
        socket_->connectToHost(origin_.host, origin_.port);
    }
}

void HttpConnection::abandon() {
    // Ends the exchange without calling a handler. Called from inside one, it makes process()
    // return without touching the input again.
    ++exchange_;
    if (state_ != State::Closed) {
        state_ = State::Closed;
        closeSocket();
    }
}

bool HttpConnection::reusable() const {
    // The state is tested first because idleSince_ is started only on entering Idle. Waiting bytes
    // belong to no request and would be taken for the next answer, and a server may drop a
    // connection that has been idle for long.
    return state_ == State::Idle && socket_->state() == QAbstractSocket::ConnectedState &&
           socket_->bytesAvailable() == 0 && idleSince_.elapsed() < kMaxIdleMs;
}

void HttpConnection::writeRequest() {
    // Lets the request out once per exchange, and not at all when the connection was abandoned
    // while it was being opened.
    if (state_ != State::Busy || requestWritten_) {
        return;
    }
    requestWritten_ = true;
    socket_->write(request_);
    // Out now rather than at the next turn of the event loop.
    socket_->flush();
}

void HttpConnection::closeSocket() {
    // Unlike an orderly disconnect, abort() drops unsent data and closes at once, and the same
    // socket can connect again afterwards.
    socket_->abort();
}

void HttpConnection::onReadyRead() {
    if (state_ != State::Busy) {
        if (state_ == State::Idle) {
            // Bytes nobody asked for: the next answer could not be told from them.
            state_ = State::Closed;
            closeSocket();
        }
        return;
    }
    QByteArray data = socket_->readAll();
    if (data.isEmpty()) {
        return;
    }
    // Tells a failure in the middle of an answer from one where the server sent nothing;
    // reportFailure() passes that on.
    received_ = true;
    if (input_.isEmpty()) {
        input_ = std::move(data);
    } else {
        input_.append(data);
    }
    process(false);
}

// In the Closed state this does nothing, since the exchange was settled before the signal came.
void HttpConnection::onClosed() {
    if (state_ == State::Busy) {
        // The last bytes may arrive together with the close. They must be parsed before the end is
        // judged, or a complete answer would count as cut short.
        if (socket_->isOpen() && socket_->bytesAvailable() > 0) {
            received_ = true;
            input_.append(socket_->readAll());
        }
        process(true);
    } else if (state_ == State::Idle) {
        state_ = State::Closed;
        closeSocket();
    }
}

void HttpConnection::process(bool atEnd) {
    // Remembered because a handler may start another exchange, after which input_ and pos_ belong
    // to that one.
    const std::uint64_t exchange = exchange_;
    for (;;) {
        Step s = step();
        if (s == Step::Continue) {
            continue;
        }
        if (s == Step::Failed) {
            reportFailure(error_);
            return;
        }
        if (s == Step::Head) {
            Head head;
            head.status = status_;
            // No body byte has been taken yet, so left_ is still the full Content-Length. Chunked
            // answers, those ended by closing and those without a body report -1.
            head.contentLength = part_ == Part::Body ? left_ : -1;
            head.location = location_;
            if (handlers_.onHead) {
                handlers_.onHead(head);
                if (exchange_ != exchange) {
                    return;
                }
            }
            continue;
        }
        if (s == Step::Complete) {
            // The rest of the body goes out before onEnd, unless a handler has moved on to another
            // exchange.
            if (flushBody(exchange)) {
                complete();
            }
            return;
        }
        break;  // NeedMore
    }
    // Body bytes gathered in this pass, even from several chunks, go out in one call.
    if (!flushBody(exchange)) {
        return;
    }
    if (atEnd) {
        // Without a length or chunks the close is the regular end of the body. In any other part
        // the answer is incomplete.
        if (part_ == Part::UntilClose) {
            complete();
        } else {
            reportFailure(closedError());
        }
        return;
    }
    // Keeps only the unparsed tail, so a long body does not pile up here. After "HTTP/1.1 200
    // OK\r\nCont" has been read, 17 bytes go and "Cont" waits for the rest of its line.
    if (pos_ >= input_.size()) {
        input_.clear();
    } else {
        input_.remove(0, pos_);
    }
    pos_ = 0;
}

HttpConnection::Step HttpConnection::step() {
    QByteArrayView line;
    switch (part_) {
        case Part::StatusLine:
        case Part::Headers:
        case Part::Trailers: {
            // The line points into input_ and is valid only until that changes, so whatever is
            // kept from it is copied. Status line, fields and trailers share one byte limit, and
            // interim answers count too, because only send() resets headBytes_.
            Line got = takeLine(line, true);
            if (got == Line::Partial) {
                return Step::NeedMore;
            }
            if (got == Line::TooLong) {
                return fail("answer head over " + std::to_string(kMaxHeadBytes / 1024) + " KB");
            }
            if (part_ == Part::StatusLine) {
                if (line.isEmpty()) {
                    return Step::Continue;  // a stray line end between answers
                }
                if (!parseStatusLine(line)) {
                    return fail("not an HTTP answer");
                }
                part_ = Part::Headers;
                return Step::Continue;
            }
            if (part_ == Part::Trailers) {
                if (line.isEmpty()) {
                    part_ = Part::Done;
                }
                return Step::Continue;  // trailer fields are dropped
            }
            if (line.isEmpty()) {
                return endOfHead();
            }
            if (line.front() == ' ' || line.front() == '\t') {
                // An old-style continuation of the field before.
                if (folded_ != nullptr) {
                    *folded_ += ' ' + line.trimmed().toByteArray();
                }
                return Step::Continue;
            }
            qsizetype colon = line.indexOf(':');
            // A colon at position 0 means an empty field name, which is refused like a missing
            // colon.
            if (colon <= 0) {
                return fail("malformed header field");
            }
            header(line.first(colon).trimmed(), line.sliced(colon + 1).trimmed());
            return Step::Continue;
        }
        case Part::Body:
        case Part::ChunkData: {
            qsizetype available = input_.size() - pos_;
            // A Content-Length of 0 must pass without waiting, since no further byte may ever
            // come.
            if (left_ > 0 && available == 0) {
                return Step::NeedMore;
            }
            // Takes no more than the body still lacks: with 10 left and 4 available it takes 4 and
            // asks for more; if 8 come next it takes 6 and leaves 2 unread.
            auto n = static_cast<qsizetype>(std::min<std::int64_t>(left_, available));
            body_.append(input_.constData() + pos_, n);
            pos_ += n;
            left_ -= n;
            if (left_ > 0) {
                return Step::NeedMore;
            }
            part_ = part_ == Part::Body ? Part::Done : Part::ChunkEnd;
            return Step::Continue;
        }
        case Part::UntilClose:
            body_.append(input_.constData() + pos_, input_.size() - pos_);
            pos_ = input_.size();
            // Never finishes by itself; process() completes the answer when the connection closes.
            return Step::NeedMore;
        case Part::ChunkSize: {
            Line got = takeLine(line, false);
            if (got == Line::Partial) {
                return Step::NeedMore;
            }
            std::int64_t size = 0;
            qsizetype i = 0;
            for (; i < line.size() && hexValue(line[i]) >= 0; ++i) {
                // At most 15 hexadecimal digits, leading zeros included, keep the size below 2^60,
                // within the 64-bit range.
                if (i >= 15) {
                    return fail("chunk too large");
                }
                size = size * 16 + hexValue(line[i]);
            }
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
                ++i;
            }
            // An overlong line or one without a digit is an error, and after the number only
            // spaces, tabs or an extension may follow: "1a4;name=x" gives 420.
            if (got == Line::TooLong || i == 0 || (i < line.size() && line[i] != ';')) {
                return fail("malformed chunk size");
            }
            left_ = size;
            // A chunk of size 0 ends the body, and trailer lines follow up to an empty one.
            part_ = size == 0 ? Part::Trailers : Part::ChunkData;
            return Step::Continue;
        }
        case Part::ChunkEnd: {
            // The line end after the data is not part of the chunk's size. Anything else here
            // means the sizes and the data have come apart.
            Line got = takeLine(line, false);
            if (got == Line::Partial) {
                return Step::NeedMore;
            }
            if (got == Line::TooLong || !line.isEmpty()) {
                return fail("malformed chunk end");
            }
            part_ = Part::ChunkSize;
            return Step::Continue;
        }
        case Part::Done:
            // Bytes beyond the answer stay unread, so that complete() can notice them.
            return Step::Complete;
    }
    return Step::NeedMore;
}

HttpConnection::Line HttpConnection::takeLine(QByteArrayView& line, bool countsAsHead) {
    qsizetype budget = countsAsHead ? kMaxHeadBytes - headBytes_ : kMaxChunkLineBytes;
    qsizetype end = input_.indexOf('\n', pos_);
    if (end < 0) {
        return input_.size() - pos_ > budget ? Line::TooLong : Line::Partial;
    }
    qsizetype length = end + 1 - pos_;
    if (length > budget) {
        return Line::TooLong;
    }
    if (countsAsHead) {
        headBytes_ += length;
    }
    line = QByteArrayView(input_.constData() + pos_, end - pos_);
    // A line may end in CRLF or in a bare line feed.
    if (!line.isEmpty() && line.back() == '\r') {
        line.chop(1);
    }
    pos_ = end + 1;
    return Line::Taken;
}

bool HttpConnection::parseStatusLine(QByteArrayView line) {
    // HTTP/1.x SP 3DIGIT [SP reason]
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || !isDigit(line[7]) || line[8] != ' ' ||
        !isDigit(line[9]) || !isDigit(line[10]) || !isDigit(line[11]) ||
        (line.size() > 12 && line[12] != ' ')) {
        return false;
    }
    // The digits sit at fixed places: in "HTTP/1.1 404 Not Found" positions 9 to 11 give 4 * 100 +
    // 0 * 10 + 4. The size test above comes first, so these positions exist, and the reason may be
    // missing.
    status_ = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    minorVersion_ = line[7] - '0';
    return status_ >= 100;
}

void HttpConnection::header(QByteArrayView name, QByteArrayView value) {
    // Stays null for fields that are not kept, so their continuation lines are dropped as well.
    folded_ = nullptr;
    if (sameName(name, "content-length")) {
        // Repeating the same length is accepted; 10 followed by 12 is not, because the end of the
        // body would be unclear. The error waits for endOfHead(), so an interim answer's fields
        // cannot fail the real one.
        if (sawContentLength_ && contentLength_ != value) {
            headError_ = "conflicting Content-Length fields";
        }
        sawContentLength_ = true;
        contentLength_ = value.toByteArray();
        folded_ = &contentLength_;
        return;
    }
    QByteArray* list = nullptr;
    if (sameName(name, "transfer-encoding")) {
        list = &transferEncoding_;
    } else if (sameName(name, "connection")) {
        list = &connection_;
    } else if (sameName(name, "location")) {
        // The first Location that is not empty wins, and later ones are ignored.
        if (location_.isEmpty()) {
            location_ = value.toByteArray();
            folded_ = &location_;
        }
        return;
    }
    if (list != nullptr) {
        // Repeated fields are joined into one list, so "keep-alive" and then "close" is searched
        // as "keep-alive, close".
        if (!list->isEmpty()) {
            *list += ", ";
        }
        *list += value.toByteArray();
        folded_ = list;
    }
}

void HttpConnection::resetHead() {
    status_ = 0;
    minorVersion_ = 1;
    sawContentLength_ = false;
    contentLength_.clear();
    transferEncoding_.clear();
    connection_.clear();
    location_.clear();
    headError_.clear();
    folded_ = nullptr;
    keepAlive_ = false;
    announced_ = -1;
}

HttpConnection::Step HttpConnection::endOfHead() {
    // No further HTTP answer follows a 101, so it fails, while other 1xx heads are discarded and
    // parsing starts again at a status line.
    if (status_ < 200) {
        if (status_ == 101) {
            return fail("the server switched protocols");
        }
        resetHead();  // an interim answer: the real one follows
        part_ = Part::StatusLine;
        return Step::Continue;
    }
    if (!headError_.empty()) {
        return fail(headError_);
    }
    bool close = hasToken(connection_, "close");
    // HTTP/1.1 keeps the connection unless told to close; HTTP/1.0 must offer it with
    // "keep-alive". "close" wins if both are present.
    keepAlive_ = !close && (minorVersion_ >= 1 || hasToken(connection_, "keep-alive"));
    // These answers have no body whatever their fields say, and waiting for one would stall the
    // exchange. After them Transfer-Encoding goes before Content-Length.
    if (status_ == 204 || status_ == 304) {
        part_ = Part::Done;
    } else if (!transferEncoding_.isEmpty()) {
        if (lastTokenIs(transferEncoding_, "chunked")) {
            part_ = Part::ChunkSize;
        } else {
            part_ = Part::UntilClose;
        }
    } else if (sawContentLength_) {
        std::int64_t length = parseLength(contentLength_);
        if (length < 0) {
            return fail("malformed Content-Length");
        }
        // Stays fixed while left_ counts down, so that closedError() can tell how much arrived.
        announced_ = length;
        left_ = length;
        part_ = Part::Body;
    } else {
        part_ = Part::UntilClose;
    }
    if (part_ == Part::UntilClose) {
        // The close that ends the body also ends the connection.
        keepAlive_ = false;
    }
    return Step::Head;
}

HttpConnection::Step HttpConnection::fail(std::string error) {
    error_ = std::move(error);
    return Step::Failed;
}

bool HttpConnection::flushBody(std::uint64_t exchange) {
    if (body_.isEmpty()) {
        return true;
    }
    // Moved out before the call, because the handler may call send(), which clears body_. The
    // pointer handed over is valid only during the call.
    QByteArray bytes = std::exchange(body_, QByteArray());
    if (handlers_.onBody) {
        handlers_.onBody(bytes.constData(), bytes.size());
    }
    return exchange_ == exchange;
}

std::string HttpConnection::closedError() const {
    QAbstractSocket::SocketError error = socket_->error();
    // A real socket error, such as a refused connection, explains more than the parser's state.
    // For a plain close the counts are given: 1000 announced with 400 left reads "body of 600
    // bytes, 1000 announced".
    if (error != QAbstractSocket::RemoteHostClosedError &&
        error != QAbstractSocket::UnknownSocketError) {
        return socket_->errorString().toStdString();
    }
    if (part_ == Part::Body) {
        return "body of " + std::to_string(announced_ - left_) + " bytes, " +
               std::to_string(announced_) + " announced";
    }
    return received_ ? "the connection closed in the middle of the answer"
                     : "the connection closed without an answer";
}

void HttpConnection::complete() {
    // Bytes after the end of the answer could be mistaken for the start of the next, so the
    // connection is not kept.
    bool leftover = pos_ < input_.size();
    input_.clear();
    pos_ = 0;
    ++exchange_;
    // The handlers are moved out and the state is settled before onEnd, which may call send() on
    // this connection at once. No member is touched after it.
    Handlers handlers = std::exchange(handlers_, Handlers());
    if (keepAlive_ && !leftover && socket_->state() == QAbstractSocket::ConnectedState) {
        state_ = State::Idle;
        idleSince_.start();
    } else {
        state_ = State::Closed;
        closeSocket();
    }
    if (handlers.onEnd) {
        handlers.onEnd(End{true, {}, false});
    }
}

void HttpConnection::reportFailure(const std::string& error) {
    // Built first because `error` may refer to error_, which a send() from onEnd clears. The last
    // field is true when no byte of an answer arrived.
    End end{false, error, !received_};
    ++exchange_;
    state_ = State::Closed;
    closeSocket();
    Handlers handlers = std::exchange(handlers_, Handlers());
    if (handlers.onEnd) {
        handlers.onEnd(end);
    }
}

}  // namespace desktop
