#include "HttpConnection.h"

#include <QDateTime>
#include <QTcpSocket>

#include <cstdio>

namespace mirelo::server {

using namespace Qt::StringLiterals;

namespace {

QByteArray reason(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 417:
        return "Expectation Failed";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}

bool isTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

// Characters a path segment carries as they are; every other byte is percent-encoded.
bool isPathChar(uchar c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("-._~!$&'()*+,;=:@/").contains(char(c));
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The request path as the access log shows it: printable ASCII only.
QByteArray loggable(const QByteArray &raw) {
    QByteArray out = raw.left(512);
    for (char &c : out)
        if (uchar(c) < 0x21 || uchar(c) > 0x7e)
            c = '?';
    return out.isEmpty() ? QByteArray("-") : out;
}

} // namespace

QByteArray HttpRequest::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return QByteArray();
}

QByteArray HttpRequest::cookie(const QByteArray &name) const {
    for (const auto &[key, value] : headers) {
        if (key.compare("cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &pair : value.split(';')) {
            const qsizetype eq = pair.indexOf('=');
            if (eq > 0 && pair.left(eq).trimmed() == name)
                return pair.mid(eq + 1).trimmed();
        }
    }
    return QByteArray();
}

HttpResponse HttpResponse::text(int status, const QByteArray &text) {
    HttpResponse r;
    r.status = status;
    r.body = text + '\n';
    return r;
}

QString HttpConnection::canonicalPath(const QByteArray &rawPath) {
    if (!rawPath.startsWith('/'))
        return QString();
    QByteArray decoded;
    decoded.reserve(rawPath.size());
    for (qsizetype i = 0; i < rawPath.size(); ++i) {
        const char c = rawPath.at(i);
        if (c != '%') {
            decoded += c;
            continue;
        }
        if (i + 2 >= rawPath.size())
            return QString();
        const int hi = hexValue(rawPath.at(i + 1)), lo = hexValue(rawPath.at(i + 2));
        if (hi < 0 || lo < 0)
            return QString();
        decoded += char(hi * 16 + lo);
        i += 2;
    }
    // Encode it again the one canonical way: the raw form must be exactly that.
    QByteArray again;
    for (const char c : std::as_const(decoded)) {
        const uchar u = uchar(c);
        if (u < 0x20 || u == 0x7f)
            return QString();
        if (isPathChar(u)) {
            again += c;
        } else {
            again += '%';
            again += "0123456789ABCDEF"[u >> 4];
            again += "0123456789ABCDEF"[u & 15];
        }
    }
    if (again != rawPath)
        return QString();
    const QString path = QString::fromUtf8(decoded);
    if (path.toUtf8() != decoded) // not UTF-8
        return QString();
    for (const QStringView segment : QStringView(path).split(u'/'))
        if (segment == u"." || segment == u"..")
            return QString();
    return path;
}

namespace {
// The idle time-out of keep-alive connections, shortened by the server while it is full (one
// thread only: the one that accepts and reads every connection).
int s_idleTimeoutMs = HttpConnection::kIdleTimeoutMs;
} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket, Handler handler, Gate gate, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_handler(std::move(handler))
    , m_gate(std::move(gate))
    , m_peer(socket->peerAddress()) {
    socket->setParent(this);
    // What the socket may buffer while no request is read: the kernel's buffers hold the rest,
    // and the client's sending stalls.
    socket->setReadBufferSize(64 * 1024);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpConnection::onTimeout);
    connect(socket, &QIODevice::readyRead, this, &HttpConnection::readInput);
    connect(socket, &QIODevice::bytesWritten, this, [this](qint64 bytes) {
        emit bytesSent(bytes);
        if (m_waitingForRoom)
            readInput();
    });
    connect(socket, &QAbstractSocket::disconnected, this, &HttpConnection::finishClose);
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_socket && m_socket->state() != QAbstractSocket::ConnectedState)
            finishClose();
    });
    m_idleSince.start();
    arm(s_idleTimeoutMs);
    QMetaObject::invokeMethod(this, &HttpConnection::readInput, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::setIdleTimeout(int ms) {
    s_idleTimeoutMs = ms;
}

qint64 HttpConnection::idleForMs() const {
    if (!m_socket)
        return -1;
    if (m_state == State::Idle && !m_waitingForRoom && queuedBytes() == 0 && m_buffer.isEmpty())
        return m_idleSince.elapsed();
    if (m_state == State::Head && m_started.isValid())
        return m_started.elapsed();
    return -1;
}

void HttpConnection::closeNow() {
    if (m_socket)
        m_socket->abort();
    finishClose();
}

qint64 HttpConnection::queuedBytes() const {
    return m_socket ? m_socket->bytesToWrite() : 0;
}

void HttpConnection::resume() {
    if (m_waitingForRoom)
        readInput();
}

void HttpConnection::arm(int ms) {
    m_timer.start(ms);
}

void HttpConnection::finishClose() {
    if (m_state == State::Closing && !m_socket)
        return;
    m_state = State::Closing;
    m_timer.stop();
    ++m_serial; // an answer still being made goes nowhere
    emit closed();
}

void HttpConnection::onTimeout() {
    if (!m_socket)
        return;
    switch (m_state) {
    case State::Head:
    case State::Body:
        refuse(408, "The request did not arrive in time.");
        break;
    case State::Idle:
        if (m_waitingForRoom) {
            // The client has not read its answers for a long time.
            m_socket->abort();
            finishClose();
        } else {
            m_state = State::Closing;
            m_socket->disconnectFromHost();
        }
        break;
    case State::Closing:
        // The last answer was never read: cut the connection.
        m_socket->abort();
        finishClose();
        break;
    case State::Busy:
        break;
    }
}

void HttpConnection::refuse(int status, const QByteArray &text) {
    m_closeAfter = true;
    respond(HttpResponse::text(status, text));
}

void HttpConnection::readInput() {
    if (!m_socket || m_state == State::Busy || m_state == State::Closing)
        return;
    if (m_state == State::Idle) {
        if (queuedBytes() > kMaxQueuedBytes || (m_gate && !m_gate())) {
            // Answers wait to be sent: read no further request until they have gone.
            if (!m_waitingForRoom || queuedBytes() > kMaxQueuedBytes)
                arm(kWriteStallTimeoutMs);
            m_waitingForRoom = true;
            return;
        }
        m_waitingForRoom = false;
    }
    const auto pull = [this]() {
        const qint64 room = kMaxHeadBytes + kMaxBodyBytes + 4 - m_buffer.size();
        if (room <= 0 || m_socket->bytesAvailable() == 0)
            return false;
        m_buffer += m_socket->read(room);
        return true;
    };
    for (;;) {
        if (m_state == State::Idle || m_state == State::Head) {
            // Empty lines before a request are allowed and skipped.
            while (m_buffer.startsWith("\r\n"))
                m_buffer.remove(0, 2);
            if (m_buffer.isEmpty() && !pull()) {
                if (m_state == State::Idle)
                    arm(s_idleTimeoutMs);
                return;
            }
            if (m_state == State::Idle) {
                m_state = State::Head;
                m_started.start();
                arm(kHeadTimeoutMs);
            }
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_buffer.size() > kMaxHeadBytes)
                    return refuse(431, "The request head is too large.");
                if (!pull())
                    return;
                continue;
            }
            if (end > kMaxHeadBytes)
                return refuse(431, "The request head is too large.");
            if (!parseHead(end))
                return;
            m_buffer.remove(0, end + 4);
            m_state = State::Body;
            arm(kBodyTimeoutMs);
        }
        if (m_state == State::Body) {
            if (m_buffer.size() < m_bodyLength) {
                if (!pull())
                    return;
                continue;
            }
            m_request.body = m_buffer.left(m_bodyLength);
            m_buffer.remove(0, m_bodyLength);
            dispatch();
            return;
        }
        return;
    }
}

bool HttpConnection::parseHead(qsizetype headEnd) {
    m_request = HttpRequest();
    m_request.peer = m_peer;
    m_request.localAddress = m_socket->localAddress();
    m_request.localPort = m_socket->localPort();
    m_bodyLength = 0;
    m_closeAfter = false;
    const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
    QList<QByteArray> parts;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        // Lines end with CRLF: a bare LF, or a CR inside a line, is refused.
        if (i + 1 < lines.size() || lines.size() == 1) {
            if (i + 1 < lines.size() && !line.endsWith('\r')) {
                refuse(400, "The request head has a line without CRLF.");
                return false;
            }
        }
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.contains('\r') || line.contains('\0')) {
            refuse(400, "The request head holds a stray control character.");
            return false;
        }
        if (i == 0) {
            parts = line.split(' ');
            continue;
        }
        if (line.startsWith(' ') || line.startsWith('\t')) {
            refuse(400, "Folded header lines are not accepted.");
            return false;
        }
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = colon > 0 ? line.left(colon) : QByteArray();
        if (name.isEmpty() || !std::all_of(name.cbegin(), name.cend(), isTokenChar)) {
            refuse(400, "A header line is malformed.");
            return false;
        }
        m_request.headers.emplaceBack(name, line.mid(colon + 1).trimmed());
        if (m_request.headers.size() > 100) {
            refuse(431, "The request has too many header lines.");
            return false;
        }
    }
    if (parts.size() != 3 || parts.at(0).isEmpty() ||
        !std::all_of(parts.at(0).cbegin(), parts.at(0).cend(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        refuse(400, "The request line is malformed.");
        return false;
    }
    m_request.method = parts.at(0);
    const QByteArray &version = parts.at(2);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        refuse(505, "Only HTTP/1.1 and HTTP/1.0 are spoken here.");
        return false;
    }
    const QByteArray target = parts.at(1);
    const qsizetype question = target.indexOf('?');
    const QByteArray rawPath = question < 0 ? target : target.left(question);
    m_logPath = loggable(rawPath);
    m_request.rawQuery = question < 0 ? QString() : QString::fromLatin1(target.mid(question + 1));
    if (m_request.rawQuery.contains(u'#') || std::any_of(target.cbegin(), target.cend(), [](char c) {
            return uchar(c) <= 0x20 || uchar(c) >= 0x7f;
        })) {
        refuse(400, "The request target is malformed.");
        return false;
    }
    m_request.path = canonicalPath(rawPath);
    if (m_request.path.isNull()) {
        refuse(400, "The request path is not in its canonical form.");
        return false;
    }

    // The body's length: one Content-Length, no transfer coding.
    int lengths = 0;
    bool chunked = false;
    for (const auto &[name, value] : std::as_const(m_request.headers)) {
        if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
            ++lengths;
            bool ok = !value.isEmpty() &&
                      std::all_of(value.cbegin(), value.cend(), [](char c) { return c >= '0' && c <= '9'; });
            m_bodyLength = ok && value.size() <= 12 ? value.toLongLong(&ok) : -1;
            if (!ok || m_bodyLength < 0) {
                refuse(400, "The Content-Length is not a number.");
                return false;
            }
        } else if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
            chunked = true;
        }
    }
    if (lengths > 1) {
        refuse(400, "The request has more than one Content-Length.");
        return false;
    }
    // Two Host headers name two servers: which one a proxy in front took is unknown.
    const auto hosts = std::count_if(m_request.headers.cbegin(), m_request.headers.cend(), [](const auto &h) {
        return h.first.compare("host", Qt::CaseInsensitive) == 0;
    });
    if (hosts > 1) {
        refuse(400, "The request has more than one Host header.");
        return false;
    }
    if (chunked) {
        if (lengths > 0)
            refuse(400, "The request has both a Content-Length and a transfer coding.");
        else
            refuse(411, "Send the body with a Content-Length.");
        return false;
    }
    if (m_bodyLength > kMaxBodyBytes) {
        refuse(413, "The request is too large.");
        return false;
    }
    const QByteArray connection = m_request.header("connection").toLower();
    m_closeAfter = version == "HTTP/1.0" ? !connection.contains("keep-alive") : connection.contains("close");
    const QByteArray expect = m_request.header("expect").toLower();
    if (!expect.isEmpty()) {
        if (expect != "100-continue") {
            refuse(417, "Only 100-continue is understood.");
            return false;
        }
        if (m_bodyLength > 0 && m_buffer.size() - headEnd - 4 < m_bodyLength)
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    return true;
}

void HttpConnection::dispatch() {
    m_state = State::Busy;
    m_timer.stop();
    const quint64 serial = ++m_serial;
    m_handler(m_request, Responder(this, serial));
}

bool HttpConnection::Responder::alive() const {
    return m_connection && m_connection->m_serial == m_serial && m_connection->m_state == State::Busy &&
           m_connection->m_socket && m_connection->m_socket->state() == QAbstractSocket::ConnectedState;
}

void HttpConnection::Responder::operator()(const HttpResponse &response) const {
    if (m_connection && m_connection->m_serial == m_serial && m_connection->m_state == State::Busy)
        m_connection->respond(response);
}

void HttpConnection::respond(const HttpResponse &response) {
    if (!m_socket || m_state == State::Closing)
        return;
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "X-Content-Type-Options: nosniff\r\n";
    head += m_closeAfter ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    // The answer to a HEAD has the head of the GET answer and no body. Head and body go to the
    // socket as one block, so that they leave in one write.
    if (m_request.method != "HEAD" && !response.body.isEmpty()) {
        head.reserve(head.size() + response.body.size());
        head += response.body;
    }
    m_socket->write(head);

    // One line per request: no query, no header, no body, so no password, identifier or token.
    const qint64 ms = m_started.isValid() ? m_started.elapsed() : 0;
    std::fprintf(stderr, "access %s %s %s %s %d %lld %lld\n",
                 qPrintable(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)),
                 qPrintable(m_peer.toString()),
                 m_request.method.isEmpty() ? "-" : m_request.method.left(16).constData(),
                 m_logPath.isEmpty() ? "-" : m_logPath.constData(), response.status,
                 static_cast<long long>(response.body.size()), static_cast<long long>(ms));
    m_logPath.clear();
    m_request = HttpRequest();

    if (m_closeAfter) {
        m_state = State::Closing;
        m_socket->disconnectFromHost();
        arm(kWriteStallTimeoutMs); // a client that never reads the last answer is cut off
        return;
    }
    m_state = State::Idle;
    m_started.invalidate();
    m_idleSince.start();
    QMetaObject::invokeMethod(this, &HttpConnection::readInput, Qt::QueuedConnection);
}

} // namespace mirelo::server
