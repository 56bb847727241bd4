// LoopbackHttpServer: the HTTP/1.1 server of the tests and benchmarks, on 127.0.0.1 and an
// ephemeral port, plain or TLS, keep-alive, no Nagle delay. A handler scripts each answer; its
// behaviour is one of the ways a server fails a client (no answer, a cut-off body, a closed
// connection, a delay, a trickle, a body without end, an answer held until the test releases it).
// Every request is recorded so a test checks what the client sent. ThreadedHttpServer runs one
// on a thread of its own, for benchmarks whose event loop must not serve too.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace testing {

struct HttpRequest {
    QByteArray method;
    QByteArray target;                     // path and query, as sent
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }

    // Takes the first whole request (head and Content-Length body) off the front of buffer;
    // false while it has not all arrived.
    static bool take(QByteArray &buffer, HttpRequest &req) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return false;
        HttpRequest r;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0)
                r.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                 lines.at(i).mid(colon + 1).trimmed());
        }
        const qsizetype length = r.header("content-length").toLongLong();
        if (buffer.size() < headerEnd + 4 + length)
            return false;
        r.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        req = std::move(r);
        return true;
    }
};

struct HttpAnswer {
    enum Behaviour {
        Normal,
        NoAnswer,    // read the request and never answer (a time-out on the client's side)
        CutBody,     // announce the whole body, send half of it, then close
        CloseAtOnce, // close the connection without any answer
        Trickle,     // the head, then one byte of the body every trickleMs
        TrickleAll,  // head and body one byte every trickleMs
        NoLength,    // no Content-Length: the body, then close (HTTP/1.0 style)
        Endless,     // no Content-Length, then filler for as long as the client reads
        Hold,        // nothing until the test releases it, then the whole answer
    };
    int status = 200;
    QByteArray reason = "OK";
    QByteArray contentType = "text/xml; charset=utf-8"; // empty: no Content-Type line
    QByteArray body;
    Behaviour behaviour = Normal;
    QList<QPair<QByteArray, QByteArray>> headers = {}; // extra header lines (Location, ...)
    qint64 announcedLength = -1;                       // Content-Length sent instead of the body's
    int trickleMs = 100;
    int delayMs = 0; // a Normal answer sent this long after the request

    static HttpAnswer xml(QByteArray body, int status = 200) {
        HttpAnswer a;
        a.status = status;
        a.reason = status == 200   ? QByteArray("OK")
                   : status == 500 ? QByteArray("Internal Server Error")
                                   : QByteArray("Error");
        a.body = std::move(body);
        return a;
    }
    static HttpAnswer notFound(QByteArray contentType = {}, QByteArray body = {}) {
        return HttpAnswer{404, "Not Found", std::move(contentType), std::move(body)};
    }
    static HttpAnswer redirect(int status, const QByteArray &location) {
        HttpAnswer a;
        a.status = status;
        a.reason = "Moved";
        a.contentType.clear();
        a.headers.append({"Location", location});
        return a;
    }
    static HttpAnswer trickle(QByteArray body, int everyMs, Behaviour how = Trickle) {
        HttpAnswer a = xml(std::move(body));
        a.behaviour = how;
        a.trickleMs = everyMs;
        return a;
    }
    static HttpAnswer hold(QByteArray body) {
        HttpAnswer a = xml(std::move(body));
        a.behaviour = Hold;
        return a;
    }
    static HttpAnswer endless() {
        HttpAnswer a;
        a.contentType = "text/xml";
        a.behaviour = Endless;
        return a;
    }
    // The file at the target's path under folder, as contentType; 404 outside it or without it.
    static HttpAnswer fileUnder(const QString &folder, const QByteArray &target,
                                QByteArray contentType = "image/jpeg") {
        const QString path = QUrl::fromPercentEncoding(target);
        QFile file(folder + path);
        if (path.contains(QStringLiteral("..")) || !file.open(QIODevice::ReadOnly))
            return notFound(std::move(contentType));
        return HttpAnswer{200, "OK", std::move(contentType), file.readAll()};
    }
};

class LoopbackHttpServer : public QTcpServer {
public:
    // No answer (nullopt) falls back to fallback(): a 404 here, the published descriptions in
    // the servers dressed as the services.
    using Handler = std::function<std::optional<HttpAnswer>(const HttpRequest &)>;

    explicit LoopbackHttpServer(QObject *parent = nullptr)
        : QTcpServer(parent) {}

    bool start() { return listen(QHostAddress::LocalHost, 0); }
    void setHandler(Handler h) { m_handler = std::move(h); }
    // Serves the files of a folder by path (the demo pictures).
    void serveFolder(const QString &folder) {
        setHandler([folder](const HttpRequest &r) { return HttpAnswer::fileUnder(folder, r.target); });
    }
    void setTls(const QSslCertificate &cert, const QSslKey &key) {
        m_cert = cert;
        m_key = key;
    }
    bool isTls() const { return !m_cert.isNull(); }
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(serverPort()); }
    QString baseUrl() const {
        return (isTls() ? QStringLiteral("https://") : QStringLiteral("http://")) + hostPort();
    }
    // Off, requests are neither kept nor counted (a benchmark's thousands of them).
    void setRecording(bool on) { m_recording = on; }
    const QList<HttpRequest> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    int connectionCount() const { return m_connections; }
    // Requests whose target contains the text.
    int countRequests(const QByteArray &targetPart) const {
        int n = 0;
        for (const HttpRequest &r : m_requests)
            n += r.target.contains(targetPart) ? 1 : 0;
        return n;
    }
    int countMethod(const QByteArray &method) const {
        int n = 0;
        for (const HttpRequest &r : m_requests)
            n += r.method == method ? 1 : 0;
        return n;
    }

    // While holding, every answer waits for a release, as a Hold answer always does.
    void setHolding(bool on) { m_holding = on; }
    int heldCount() const {
        int n = 0;
        for (const auto &held : m_held)
            n += held.first ? 1 : 0;
        return n;
    }
    // Sends the oldest held answer; false when none is held.
    bool releaseOne() {
        while (!m_held.isEmpty()) {
            auto [socket, answer] = m_held.takeFirst();
            if (socket) {
                send(socket, answer);
                return true;
            }
        }
        return false;
    }
    // Stops holding and sends every held answer.
    void releaseAll() {
        m_holding = false;
        while (releaseOne()) {
        }
    }

    // Bytes of body written by the last Endless answer, and whether the client closed it.
    qint64 endlessWritten() const { return m_endlessWritten; }
    bool endlessClosed() const { return m_endlessClosed; }

protected:
    virtual HttpAnswer fallback(const HttpRequest &) {
        return HttpAnswer{404, "Not Found", "text/plain", "no handler"};
    }

    void incomingConnection(qintptr descriptor) override {
        ++m_connections;
        QTcpSocket *socket = nullptr;
        if (isTls()) {
            auto *tls = new QSslSocket(this);
            tls->setSocketDescriptor(descriptor);
            tls->setLocalCertificate(m_cert);
            tls->setPrivateKey(m_key);
            // As a server it only queries a client certificate (the default) and never requires one.
            QObject::connect(tls, &QSslSocket::sslErrors, tls,
                             [tls](const QList<QSslError> &) { tls->close(); });
            tls->startServerEncryption();
            socket = tls;
        } else {
            socket = new QTcpSocket(this);
            socket->setSocketDescriptor(descriptor);
        }
        // An answer's head and body are two writes: without this, Nagle holds the body's last
        // segment back until the client's delayed acknowledgement of the head, 40 ms later.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            serve(socket, *buffer);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void serve(QTcpSocket *socket, QByteArray &buffer) {
        for (;;) {
            // Like any HTTP server, bytes that are no request line (a TLS hello on a plain port)
            // get a 400 and the connection closed.
            if (!buffer.isEmpty() && (buffer.at(0) < 'A' || buffer.at(0) > 'Z')) {
                socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
                buffer.clear();
                return;
            }
            HttpRequest req;
            if (!HttpRequest::take(buffer, req))
                return;
            // Recorded before it is answered: a handler may count the requests so far.
            if (m_recording)
                m_requests.append(req);
            std::optional<HttpAnswer> a = m_handler ? m_handler(req) : std::nullopt;
            if (!a)
                a = fallback(req);
            if (a->behaviour == HttpAnswer::Hold || m_holding) {
                if (a->behaviour == HttpAnswer::Hold)
                    a->behaviour = HttpAnswer::Normal;
                m_held.append({QPointer<QTcpSocket>(socket), *a});
                continue;
            }
            if (!send(socket, *a))
                return;
        }
    }

    static QByteArray headOf(const HttpAnswer &a, bool withLength) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + a.reason + "\r\n";
        if (!a.contentType.isEmpty())
            head += "Content-Type: " + a.contentType + "\r\n";
        for (const auto &[name, value] : a.headers)
            head += name + ": " + value + "\r\n";
        if (withLength)
            head += "Content-Length: " +
                    QByteArray::number(a.announcedLength >= 0 ? a.announcedLength : a.body.size()) + "\r\n";
        else
            head += "Connection: close\r\n";
        return head + "\r\n";
    }

    // Writes one answer; false when the connection takes no further request.
    bool send(QTcpSocket *socket, const HttpAnswer &a) {
        switch (a.behaviour) {
        case HttpAnswer::NoAnswer:
            return false;
        case HttpAnswer::CloseAtOnce:
            socket->disconnectFromHost();
            return false;
        case HttpAnswer::NoLength:
            socket->write(headOf(a, false));
            socket->write(a.body);
            socket->disconnectFromHost();
            return false;
        case HttpAnswer::Endless:
            sendEndless(socket, headOf(a, false));
            return false;
        case HttpAnswer::Trickle:
            socket->write(headOf(a, true));
            trickle(socket, a.body, a.trickleMs);
            return false;
        case HttpAnswer::TrickleAll:
            trickle(socket, headOf(a, true) + a.body, a.trickleMs);
            return false;
        case HttpAnswer::CutBody:
            socket->write(headOf(a, true));
            socket->write(a.body.left(a.body.size() / 2));
            socket->flush();
            socket->disconnectFromHost();
            return false;
        case HttpAnswer::Normal:
        case HttpAnswer::Hold:
            break;
        }
        if (a.delayMs > 0) {
            QTimer::singleShot(a.delayMs, socket,
                               [socket, out = headOf(a, true) + a.body] { socket->write(out); });
            return true;
        }
        socket->write(headOf(a, true));
        socket->write(a.body);
        return true;
    }

    static void trickle(QTcpSocket *socket, const QByteArray &bytes, int everyMs) {
        auto *timer = new QTimer(socket);
        auto at = std::make_shared<qsizetype>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, at, bytes] {
            if (*at >= bytes.size()) {
                timer->stop();
                return;
            }
            socket->write(bytes.mid((*at)++, 1));
        });
        timer->start(everyMs);
    }

    void sendEndless(QTcpSocket *socket, const QByteArray &head) {
        m_endlessWritten = 0;
        m_endlessClosed = false;
        const QByteArray filler(64 * 1024, ' ');
        auto more = [this, socket, filler] {
            while (socket->state() == QAbstractSocket::ConnectedState &&
                   socket->bytesToWrite() < 256 * 1024) {
                socket->write(filler);
                m_endlessWritten += filler.size();
            }
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this] { m_endlessClosed = true; });
        QObject::connect(socket, &QAbstractSocket::errorOccurred, this, [this] { m_endlessClosed = true; });
        socket->write(head + "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">");
        more();
    }

    Handler m_handler;
    QSslCertificate m_cert;
    QSslKey m_key;
    bool m_recording = true;
    bool m_holding = false;
    QList<HttpRequest> m_requests;
    QList<std::pair<QPointer<QTcpSocket>, HttpAnswer>> m_held;
    int m_connections = 0;
    qint64 m_endlessWritten = 0;
    bool m_endlessClosed = false;
};

// A loopback port that nobody listens on (one was, a moment ago): a call there is refused at once.
inline quint16 closedLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// A LoopbackHttpServer on a thread of its own, so that serving does not compete with the event
// loop being measured. The handler runs on that thread; requests are not recorded.
class ThreadedHttpServer {
public:
    explicit ThreadedHttpServer(LoopbackHttpServer::Handler handler)
        : m_server(new LoopbackHttpServer) {
        m_server->setRecording(false);
        m_server->setHandler(std::move(handler));
        m_server->moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            m_server,
            [this] {
                if (m_server->start())
                    m_baseUrl = m_server->baseUrl();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ThreadedHttpServer() {
        QMetaObject::invokeMethod(
            m_server, [server = m_server] { delete server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    ThreadedHttpServer(const ThreadedHttpServer &) = delete;
    ThreadedHttpServer &operator=(const ThreadedHttpServer &) = delete;

    bool isListening() const { return !m_baseUrl.isEmpty(); }
    QString baseUrl() const { return m_baseUrl; }

private:
    QThread m_thread;
    LoopbackHttpServer *m_server;
    QString m_baseUrl;
};

} // namespace testing
