#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class QTcpSocket;

namespace desktop {

// One HTTP/1.1 client connection to one origin, carrying one GET exchange at a time.
//
// It connects at the first send() (TLS for https) and reads the answer as it arrives: interim
// 1xx answers are skipped; the body is framed by Content-Length, by chunked coding (trailers are
// read and dropped) or by the end of the connection; 204 and 304 have none. After a complete
// answer that allows it the connection is idle, fit for the next exchange.
//
// The callbacks come from the socket's signals, never inside send(). One may abandon() the
// connection or send() the next exchange on it; the owner deletes it only with deleteLater().
class HttpConnection : public QObject {
public:
    struct Origin {
        bool tls = false;
        QString host;  // ASCII form, as connected to
        quint16 port = 0;
        bool operator==(const Origin&) const = default;
    };
    struct Head {
        int status = 0;
        std::int64_t contentLength = -1;  // -1 unless the body is framed by Content-Length
        QByteArray location;
    };
    struct End {
        bool complete = false;         // the whole answer arrived
        std::string error;             // why not
        bool nothingReceived = false;  // the connection failed before a byte of the answer
    };
    struct Handlers {
        std::function<void(const Head&)> onHead;  // of the final answer, before its body
        std::function<void(const char* data, qsizetype size)> onBody;
        std::function<void(const End&)> onEnd;  // last callback of the exchange
    };

    // A head (status line, header fields, trailers) longer than this is refused.
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    // Servers drop idle connections after a while; ours go unused after this.
    static constexpr qint64 kMaxIdleMs = 30000;

    explicit HttpConnection(Origin origin);
    ~HttpConnection() override;
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    const Origin& origin() const { return origin_; }
    // Starts a GET of `target` (path and query, as they go on the wire). Only on a new or a
    // reusable() connection.
    void send(const QByteArray& target, Handlers handlers);
    // Ends the exchange in progress, if any, without a callback, and closes the connection.
    void abandon();
    // Idle, still open, nothing unasked arrived and not idle too long.
    bool reusable() const;

private:
    enum class State { New, Busy, Idle, Closed };
    enum class Part {
        StatusLine,
        Headers,
        Body,
        UntilClose,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailers,
        Done
    };
    enum class Step { Continue, NeedMore, Head, Complete, Failed };
    enum class Line { Taken, Partial, TooLong };

    void writeRequest();
    void onReadyRead();
    void onClosed();
    // Parses what has arrived and reports it; `atEnd`: the connection is closed.
    void process(bool atEnd);
    Step step();
    Step endOfHead();
    // A line of the head (counted against its limit) or of the chunk framing.
    Line takeLine(QByteArrayView& line, bool countsAsHead);
    bool parseStatusLine(QByteArrayView line);
    void header(QByteArrayView name, QByteArrayView value);
    void resetHead();
    Step fail(std::string error);
    // False when a callback ended or replaced this exchange.
    bool flushBody(std::uint64_t exchange);
    std::string closedError() const;
    void complete();
    void reportFailure(const std::string& error);
    void closeSocket();

    Origin origin_;
    QTcpSocket* socket_ = nullptr;
    State state_ = State::New;
    std::uint64_t exchange_ = 0;  // changes with each exchange, and when it is abandoned
    Handlers handlers_;
    QByteArray request_;
    bool requestWritten_ = false;
    bool received_ = false;  // a byte of the answer arrived
    QElapsedTimer idleSince_;

    // The answer being read.
    QByteArray input_;
    qsizetype pos_ = 0;
    QByteArray body_;  // body bytes of this read, reported together
    std::string error_;
    Part part_ = Part::StatusLine;
    qsizetype headBytes_ = 0;  // of this answer's heads and trailers
    std::int64_t left_ = 0;    // of the Content-Length body or of the chunk
    std::int64_t announced_ = -1;
    int status_ = 0;
    int minorVersion_ = 1;
    bool sawContentLength_ = false;
    std::string headError_;
    QByteArray contentLength_;
    QByteArray transferEncoding_;
    QByteArray connection_;
    QByteArray location_;
    QByteArray* folded_ = nullptr;  // the field a continuation line extends
    bool keepAlive_ = false;
};

}  // namespace desktop
