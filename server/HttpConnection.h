// HttpConnection: one client connection of the server, HTTP/1.1 with keep-alive and pipelining.
// Reads one request at a time (head bounded in size and time and checked by parseHttpHead, body
// by Content-Length only), hands it to the server and writes the answers in order. It reads no
// further request while an answer is being made or while more than kMaxQueuedBytes wait to be
// sent, so a client that never reads its answers makes the kernel's buffers fill and no more;
// idle and unfinished connections are closed after their time-outs. Each answer gives one
// access-log line (all of them, the failures only, or none), without the query, and carries the
// request's id in X-Request-Id. A connection belongs to the thread that made it; its Responder
// may be called from any thread.
#pragma once

#include "OpenFileCache.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QSocketNotifier;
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
    QByteArray requestId; // for the log lines about this request and the answer's X-Request-Id

    QByteArray header(const QByteArray &name) const;
    QByteArray cookie(const QByteArray &name) const;
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // A picture's body: sent from its descriptor (sendfile on plain TCP) in place of body.
    OpenFilePtr file;
    // What the request was, for the metrics and the access log ("image", "ConnexionPatient"...).
    QByteArray operation;
    // A failure answered with 200 (a result code of the server's own failure): the access log
    // shows it, and counts it among the errors.
    QByteArray failure;

    static HttpResponse text(int status, const QByteArray &text);
    qint64 bodySize() const { return file ? file->size() : body.size(); }
};

// Which requests give an access-log line.
enum class AccessLog { Off, Errors, All };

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
    // Called on another thread than the connection's, it hands the answer over to that thread.
    class Responder {
    public:
        Responder() = default;
        Responder(HttpConnection *connection, quint64 serial);
        void operator()(const HttpResponse &response) const;
        // Whether the client still waits for this answer (from any thread).
        bool alive() const;
        QObject *home() const { return m_home; }

    private:
        QPointer<HttpConnection> m_connection; // only read on the connection's thread
        QObject *m_home = nullptr;             // lives on that thread as long as the connection
        std::shared_ptr<const std::atomic<quint64>> m_live;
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
    // Since when (ms on the steady clock of QElapsedTimer::msecsSinceReference) the connection has
    // had no answer of ours to wait for: since it opened or its last answer went, whether or not
    // a request has begun to arrive meanwhile; -1 while an answer is being made or once closing.
    qint64 quietSinceMs() const;
    // Closes the connection at once (the server needs its place), without an answer.
    void closeNow();

    // Which answers write an access-log line, for every connection of the process.
    static void setAccessLog(AccessLog mode);
    static AccessLog accessLog();

signals:
    void closed();
    void bytesSent(qint64 bytes);

private:
    void readInput();
    void readOnce();
    bool parseHead(qsizetype headEnd);
    void dispatch();
    void respond(const HttpResponse &response);
    void refuse(int status, const QByteArray &text);
    void arm(int ms);
    void onTimeout();
    void finishClose();
    // Sends the file of an answer after its head: by sendfile as far as the socket takes it,
    // the rest through the socket's buffer. False when the head had to wait in that buffer.
    bool sendHeadAndFile(const QByteArray &head, const OpenFilePtr &file);
    // The connection's own descriptor (a plain TCP connection): taken from the socket, which
    // goes. A TLS connection stays with its socket.
    void takeDescriptor(QTcpSocket *socket);
    void closeDescriptor();
    bool connected() const;
    void abortConnection();
    void closeWhenSent();
    // Sends now what the kernel takes, the rest when the descriptor is writable again.
    void writeOut(const char *data, qint64 size);
    void flushOutput();

    enum class State { Idle, Head, Body, Busy, Closing };
    void armOnce(State phase, int ms);
    // The bound in force: its deadline on m_clock (0: none). The timer is not restarted for
    // every request of a kept-alive connection: it fires at the latest deadline it was set for,
    // and starts again for the rest when the deadline moved on meanwhile.
    void setDeadline(int ms);
    void disarm();
    QPointer<QTcpSocket> m_socket;
    Handler m_handler;
    Gate m_gate;
    QHostAddress m_peer;
    QHostAddress m_localAddress;
    quint16 m_localPort = 0;
    int m_fd = -1; // a plain connection's descriptor, else -1 (served through m_socket)
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_out; // what waits to be sent from m_outSent on, then the rest of m_outFile
    qint64 m_outSent = 0;
    OpenFilePtr m_outFile;
    qint64 m_outOffset = 0;
    bool m_closeWhenSent = false;
    bool m_closedSignalled = false;
    QByteArray m_buffer;
    QByteArray m_head;    // the answer's head being written, its room kept
    QByteArray m_logPath; // the raw path of the request being answered, for the access log
    State m_state = State::Idle;
    State m_armedFor = State::Closing; // the phase whose time-out the timer runs
    HttpRequest m_request;
    qint64 m_bodyLength = 0;
    bool m_closeAfter = false;
    bool m_waitingForRoom = false;
    quint64 m_serial = 0; // of the request being answered, so that late answers are dropped
    // m_serial while that request waits for its answer and the client is there, else 0.
    std::shared_ptr<std::atomic<quint64>> m_live = std::make_shared<std::atomic<quint64>>(0);
    QElapsedTimer m_started;
    QElapsedTimer m_quiet; // since the connection opened or its last answer went
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_deadline = 0;  // ms on m_clock, 0: no bound runs
    qint64 m_timerAt = 0;   // when the timer fires, ms on m_clock (when active)
    bool m_reading = false; // readInput is on the stack: an answer made meanwhile reads on there
    bool m_readAgain = false;
};

} // namespace mirelo::server
