// HttpConnection: one client connection of the server, HTTP/1.1 with keep-alive and pipelining.
// Reads one request at a time (head bounded in size and time, body by Content-Length only),
// hands it to the server and writes the answers in order. It reads no further request while an
// answer is being made or while more than kMaxQueuedBytes wait to be sent, so a client that never
// reads its answers makes the kernel's buffers fill and no more; idle and unfinished connections
// are closed after their time-outs. Each answer gives one access-log line, without the query.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

QT_BEGIN_NAMESPACE
class QTcpSocket;
QT_END_NAMESPACE

namespace mirelo::server {

struct HttpRequest {
    QByteArray method;
    QString path;     // decoded once, canonical (the raw form was checked to round-trip)
    QString rawQuery; // as sent, without the "?"
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QHostAddress peer;
    QHostAddress localAddress;
    quint16 localPort = 0;

    QByteArray header(const QByteArray &name) const;
    QByteArray cookie(const QByteArray &name) const;
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static HttpResponse text(int status, const QByteArray &text);
};

class HttpConnection : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxHeadBytes = 16 * 1024;
    static constexpr qint64 kMaxBodyBytes = 1 << 20;
    static constexpr qint64 kMaxQueuedBytes = 1 << 20;
    static constexpr int kHeadTimeoutMs = 10000;
    static constexpr int kBodyTimeoutMs = 30000;
    static constexpr int kIdleTimeoutMs = 15000;
    static constexpr int kWriteStallTimeoutMs = 30000;

    // Sends the answer of one request; a copy may outlive the connection, which it then skips.
    class Responder {
    public:
        Responder() = default;
        Responder(HttpConnection *connection, quint64 serial)
            : m_connection(connection)
            , m_serial(serial) {}
        void operator()(const HttpResponse &response) const;
        // Whether the client still waits for this answer.
        bool alive() const;

    private:
        QPointer<HttpConnection> m_connection;
        quint64 m_serial = 0;
    };
    // Makes the answer of a request, now or later, by calling the responder once.
    using Handler = std::function<void(const HttpRequest &, Responder)>;
    // Whether the server as a whole may take one more request now (its queued answers are
    // within bounds); when not, the connection waits for resume().
    using Gate = std::function<bool()>;

    HttpConnection(QTcpSocket *socket, Handler handler, Gate gate, QObject *parent = nullptr);
    ~HttpConnection() override;

    QHostAddress peer() const { return m_peer; }
    qint64 queuedBytes() const;
    // The server has room again: read on if waiting for it.
    void resume();

    // How long the connection has held a place without work for the server: idle between
    // requests with nothing left to send, or still waiting for the rest of a head; -1 while a
    // request is read, answered or sent (it is then never closed to make room).
    qint64 idleForMs() const;
    // Closes the connection at once, to make room for another client.
    void closeNow();
    // The idle time-out of keep-alive connections from now on: shorter while the server is full.
    static void setIdleTimeout(int ms);

    // Canonical decoding of a request target's path: the decoded path, or a null string when
    // the raw form is not the canonical encoding of it (encoded unreserved characters or
    // slashes, lower-case escapes, bad escapes, control characters, NUL).
    static QString canonicalPath(const QByteArray &rawPath);

signals:
    void closed();
    void bytesSent(qint64 bytes);

private:
    void readInput();
    bool parseHead(qsizetype headEnd);
    void dispatch();
    void respond(const HttpResponse &response);
    void refuse(int status, const QByteArray &text);
    void arm(int ms);
    void onTimeout();
    void finishClose();

    enum class State { Idle, Head, Body, Busy, Closing };
    QPointer<QTcpSocket> m_socket;
    Handler m_handler;
    Gate m_gate;
    QHostAddress m_peer;
    QByteArray m_buffer;
    QByteArray m_logPath; // the raw path of the request being answered, for the access log
    State m_state = State::Idle;
    HttpRequest m_request;
    qint64 m_bodyLength = 0;
    bool m_closeAfter = false;
    bool m_waitingForRoom = false;
    quint64 m_serial = 0; // of the request being answered, so that late answers are dropped
    QElapsedTimer m_started;
    QElapsedTimer m_idleSince; // since the last answer was written, or the connection came
    QTimer m_timer;
};

} // namespace mirelo::server
