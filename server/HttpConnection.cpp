#include "HttpConnection.h"

#include "HttpHead.h"
#include "ServerMetrics.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>

#include <cerrno>
#include <cstdio>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace mirelo::server {

using namespace Qt::StringLiterals;

namespace {

const char *reason(int status) {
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

std::atomic<AccessLog> g_accessLog{AccessLog::All};

// An id that a proxy in front already gave the request (nginx's $request_id: hex digits) is
// kept, so that its log line and ours name the same request; anything else gets one of ours.
QByteArray requestIdFor(const QByteArray &given) {
    if (!given.isEmpty() && given.size() <= 64 && std::all_of(given.cbegin(), given.cend(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        }))
        return given;
    // Unpredictable enough to tell requests apart, never a secret: a generator per thread.
    thread_local QRandomGenerator64 generator(QRandomGenerator::system()->generate());
    quint64 v = generator.generate();
    char hex[16];
    for (int i = 15; i >= 0; --i, v >>= 4)
        hex[i] = "0123456789abcdef"[v & 15];
    return QByteArray(hex, 16);
}

} // namespace

void HttpConnection::setAccessLog(AccessLog mode) {
    g_accessLog.store(mode);
}

AccessLog HttpConnection::accessLog() {
    return g_accessLog.load();
}

// The first match wins when a header is repeated. An absent header gives a null array, which
// callers testing isEmpty() treat like an empty value.
QByteArray HttpRequest::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return QByteArray();
}

// Looks through every Cookie header, and the first pair with that name wins. Cookie names are
// compared with their case, unlike header names. Only the first '=' separates, so "a=b=c" gives
// "b=c" for "a".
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

HttpConnection::HttpConnection(QTcpSocket *socket, Handler handler, Gate gate, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_handler(std::move(handler))
    , m_gate(std::move(gate))
    , m_peer(socket->peerAddress())
    , m_localAddress(socket->localAddress())
    , m_localPort(socket->localPort()) {
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_timer.setSingleShot(true);
    m_clock.start();
    connect(&m_timer, &QTimer::timeout, this, [this]() {
        if (m_deadline == 0)
            return; // the bound was lifted: nothing runs until the next one
        const qint64 left = m_deadline - m_clock.elapsed();
        if (left > 0) {
            m_timer.start(int(left));
            m_timerAt = m_deadline;
            return;
        }
        m_deadline = 0;
        onTimeout();
    });
#ifdef Q_OS_LINUX
    if (!qobject_cast<QSslSocket *>(socket) && socket->socketDescriptor() >= 0) {
        takeDescriptor(socket);
        arm(kIdleTimeoutMs);
        m_quiet.start();
        QMetaObject::invokeMethod(this, &HttpConnection::readInput, Qt::QueuedConnection);
        return;
    }
#endif
    // What the socket may buffer while no request is read: the kernel's buffers hold the rest,
    // and the client's sending stalls.
    socket->setReadBufferSize(64 * 1024);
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
    arm(kIdleTimeoutMs);
    m_quiet.start();
    QMetaObject::invokeMethod(this, &HttpConnection::readInput, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection() {
    closeDescriptor();
}

void HttpConnection::takeDescriptor(QTcpSocket *socket) {
    // A plain connection is served from its descriptor: reads straight into the request buffer,
    // answers straight to the kernel, no copy in a socket buffer and no signal per read or write.
    // What the socket read already comes first.
    m_buffer = socket->readAll();
    m_fd = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    // Closing the socket's own descriptor leaves the connection open on the copy (no shutdown).
    socket->abort();
    delete socket;
    if (m_fd < 0) {
        QMetaObject::invokeMethod(this, &HttpConnection::finishClose, Qt::QueuedConnection);
        return;
    }
    const int flags = ::fcntl(m_fd, F_GETFL);
    ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this]() {
        if (m_state == State::Busy || m_state == State::Closing || m_waitingForRoom) {
            // Not reading now: only a client that went is noticed, the rest waits in the kernel.
            char c;
            const ssize_t n = ::recv(m_fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return abortConnection();
            m_readNotifier->setEnabled(false);
            return;
        }
        readInput();
    });
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &HttpConnection::flushOutput);
}

void HttpConnection::closeDescriptor() {
    if (m_fd < 0)
        return;
    // Possibly called from a notifier's own signal: they go once the loop is back.
    for (QSocketNotifier *n : {m_readNotifier, m_writeNotifier}) {
        n->setEnabled(false);
        n->deleteLater();
    }
    m_readNotifier = m_writeNotifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    m_out.clear();
    m_outSent = 0;
    m_outFile.reset();
}

bool HttpConnection::connected() const {
    return m_fd >= 0 || m_socket;
}

void HttpConnection::abortConnection() {
    if (m_fd >= 0) {
        closeDescriptor();
        finishClose();
    } else if (m_socket) {
        m_socket->abort();
        finishClose();
    }
}

void HttpConnection::closeWhenSent() {
    if (m_fd >= 0) {
        m_closeWhenSent = true;
        if (queuedBytes() == 0)
            abortConnection();
    } else if (m_socket) {
        m_socket->disconnectFromHost();
    }
}

void HttpConnection::writeOut(const char *data, qint64 size) {
    if (size <= 0)
        return;
    if (m_fd < 0) {
        if (m_socket)
            m_socket->write(data, size);
        return;
    }
    qint64 sent = 0;
    if (queuedBytes() == 0) {
        while (sent < size) {
            const ssize_t n = ::send(m_fd, data + sent, size_t(size - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                // The client went: the connection closes once the loop is back.
                QMetaObject::invokeMethod(this, &HttpConnection::abortConnection, Qt::QueuedConnection);
                return;
            }
            if (n <= 0)
                break;
            sent += n;
        }
    }
    if (sent < size) {
        if (m_outFile) {
            // Behind a file still being sent: its rest goes into the buffer first.
            const QByteArray rest = m_outFile->read(m_outOffset, m_outFile->size() - m_outOffset);
            m_outFile.reset();
            m_out.append(rest);
        }
        m_out.append(data + sent, size - sent);
        m_writeNotifier->setEnabled(true);
    }
}

void HttpConnection::flushOutput() {
    if (m_fd < 0)
        return;
    qint64 flushed = 0;
    while (m_outSent < m_out.size()) {
        const ssize_t n = ::send(m_fd, m_out.constData() + m_outSent, size_t(m_out.size() - m_outSent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return abortConnection();
        if (n <= 0)
            break;
        m_outSent += n;
        flushed += n;
    }
    if (m_outSent >= m_out.size()) {
        m_out.clear();
        m_outSent = 0;
        while (m_outFile && m_outOffset < m_outFile->size()) {
            off_t offset = m_outOffset;
            const ssize_t n =
                ::sendfile(m_fd, m_outFile->fd(), &offset, size_t(m_outFile->size() - m_outOffset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return abortConnection();
            if (n <= 0)
                break;
            flushed += offset - m_outOffset;
            m_outOffset = offset;
        }
        if (m_outFile && m_outOffset >= m_outFile->size())
            m_outFile.reset();
    }
    const bool done = queuedBytes() == 0;
    m_writeNotifier->setEnabled(!done);
    if (flushed > 0)
        emit bytesSent(flushed);
    if (done && m_closeWhenSent)
        return abortConnection();
    if (m_waitingForRoom)
        readInput();
}

qint64 HttpConnection::queuedBytes() const {
    if (m_fd >= 0)
        return m_out.size() - m_outSent + (m_outFile ? m_outFile->size() - m_outOffset : 0);
    return m_socket ? m_socket->bytesToWrite() : 0;
}

qint64 HttpConnection::quietSinceMs() const {
    if (!connected() || m_state == State::Busy || m_state == State::Closing)
        return -1;
    return m_quiet.msecsSinceReference();
}

void HttpConnection::closeNow() {
    if (!connected() || m_state == State::Closing)
        return;
    abortConnection();
}

// bytesWritten tells only of this socket's progress, so a connection held back by the gate needs
// this call to look again.
void HttpConnection::resume() {
    if (m_waitingForRoom)
        readInput();
}

void HttpConnection::setDeadline(int ms) {
    const qint64 now = m_clock.elapsed();
    m_deadline = std::max<qint64>(now + ms, 1);
    // A timer that fires before the deadline is left as it is: it starts again for the rest.
    if (m_timer.isActive() && m_timerAt <= m_deadline)
        return;
    m_timer.start(ms);
    m_timerAt = m_deadline;
}

void HttpConnection::disarm() {
    m_deadline = 0;
    m_armedFor = State::Busy;
}

void HttpConnection::arm(int ms) {
    setDeadline(ms);
    m_armedFor = State::Closing; // no phase: the next phase that waits arms its own bound
}

void HttpConnection::armOnce(State phase, int ms) {
    if (!connected())
        return;
    // A phase's bound runs from its first wait: a request that arrives whole touches no timer.
    if (m_armedFor == phase && m_deadline != 0)
        return;
    setDeadline(ms);
    m_armedFor = phase;
}

void HttpConnection::finishClose() {
    if (m_closedSignalled)
        return;
    m_closedSignalled = true;
    m_state = State::Closing;
    m_timer.stop();
    m_deadline = 0;
    ++m_serial; // an answer still being made goes nowhere
    m_live->store(0);
    emit closed();
}

void HttpConnection::onTimeout() {
    if (!connected())
        return;
    switch (m_state) {
    case State::Head:
    case State::Body:
        refuse(408, "The request did not arrive in time.");
        break;
    case State::Idle:
        if (m_waitingForRoom) {
            // The client has not read its answers for a long time.
            abortConnection();
        } else {
            m_state = State::Closing;
            closeWhenSent();
        }
        break;
    case State::Closing:
        // The last answer was never read: cut the connection.
        abortConnection();
        break;
    case State::Busy:
        break;
    }
}

// m_closeAfter must be set before respond, which reads it for the Connection header and for the
// next state. Callers must stop reading afterwards, since the rest of the input can no longer be
// split into requests.
void HttpConnection::refuse(int status, const QByteArray &text) {
    m_closeAfter = true;
    respond(HttpResponse::text(status, text));
}

void HttpConnection::readInput() {
    if (m_reading) {
        // An answer made while this connection reads (a picture, at once): the loop below goes
        // on with the next request, without a trip through the event loop.
        m_readAgain = true;
        return;
    }
    m_reading = true;
    // A client that pipelines many requests gives the others their turn now and then.
    for (int turn = 0; turn < 32; ++turn) {
        m_readAgain = false;
        readOnce();
        if (!m_readAgain) {
            m_reading = false;
            return;
        }
    }
    m_reading = false;
    QMetaObject::invokeMethod(this, &HttpConnection::readInput, Qt::QueuedConnection);
}

void HttpConnection::readOnce() {
    if (!connected() || m_state == State::Busy || m_state == State::Closing)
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
    if (m_readNotifier)
        m_readNotifier->setEnabled(true);
    const auto pull = [this]() {
        const qint64 room = kMaxHeadBytes + kMaxBodyBytes + 4 - m_buffer.size();
        if (m_fd >= 0) {
            if (room <= 0)
                return false;
            // Into the buffer, whose room stays from request to request: no allocation.
            const qsizetype before = m_buffer.size();
            m_buffer.resize(before + std::min<qint64>(room, 16 * 1024));
            ssize_t got;
            do
                got = ::recv(m_fd, m_buffer.data() + before, size_t(m_buffer.size() - before), MSG_DONTWAIT);
            while (got < 0 && errno == EINTR);
            m_buffer.resize(before + std::max<qint64>(got, 0));
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                // The client closed its side or the connection broke.
                abortConnection();
                return false;
            }
            return got > 0;
        }
        const qint64 available = m_socket->bytesAvailable();
        if (room <= 0 || available == 0)
            return false;
        // Straight into the buffer, no larger than what is there: a read of the whole room
        // would allocate a megabyte for every request.
        const qsizetype before = m_buffer.size();
        m_buffer.resize(before + std::min(room, available));
        const qint64 got = m_socket->read(m_buffer.data() + before, m_buffer.size() - before);
        m_buffer.resize(before + std::max<qint64>(got, 0));
        return got > 0;
    };
    for (;;) {
        if (m_state == State::Idle || m_state == State::Head) {
            // Empty lines before a request are allowed and skipped.
            while (m_buffer.startsWith("\r\n"))
                m_buffer.remove(0, 2);
            if (m_buffer.isEmpty() && !pull()) {
                armOnce(m_state, m_state == State::Idle ? kIdleTimeoutMs : kHeadTimeoutMs);
                return;
            }
            if (m_state == State::Idle) {
                m_state = State::Head;
                m_started.start();
            }
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_buffer.size() > kMaxHeadBytes)
                    return refuse(431, "The request head is too large.");
                if (!pull()) {
                    armOnce(State::Head, kHeadTimeoutMs);
                    return;
                }
                continue;
            }
            if (end > kMaxHeadBytes)
                return refuse(431, "The request head is too large.");
            if (!parseHead(end))
                return;
            m_buffer.remove(0, end + 4);
            m_state = State::Body;
        }
        if (m_state == State::Body) {
            if (m_buffer.size() < m_bodyLength) {
                if (!pull()) {
                    armOnce(State::Body, kBodyTimeoutMs);
                    return;
                }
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
    m_request.localAddress = m_localAddress;
    m_request.localPort = m_localPort;
    m_bodyLength = 0;
    m_closeAfter = false;
    const QByteArray bytes = m_buffer.left(headEnd);
    Result<HttpHead> head = parseHttpHead(bytes, kMaxBodyBytes);
    m_logPath = HttpHead::loggedPath(bytes);
    if (!head) {
        refuse(head.errorCode(), head.error().toLatin1());
        return false;
    }
    m_request.method = head->method;
    m_request.path = head->path;
    m_request.rawQuery = head->rawQuery;
    m_request.headers = head->headers;
    m_bodyLength = head->bodyLength;
    m_closeAfter = head->closeAfter;
    m_request.requestId = requestIdFor(m_request.header("x-request-id").trimmed());
    if (head->expectsContinue && m_bodyLength > 0 && m_buffer.size() - headEnd - 4 < m_bodyLength)
        writeOut("HTTP/1.1 100 Continue\r\n\r\n", 25);
    return true;
}

void HttpConnection::dispatch() {
    m_state = State::Busy;
    disarm();
    const quint64 serial = ++m_serial;
    m_live->store(serial);
    m_handler(m_request, Responder(this, serial));
}

HttpConnection::Responder::Responder(HttpConnection *connection, quint64 serial)
    : m_connection(connection)
    , m_home(connection->parent() ? connection->parent() : connection)
    , m_live(connection->m_live)
    , m_serial(serial) {}

bool HttpConnection::Responder::alive() const {
    return m_live && m_live->load() == m_serial;
}

void HttpConnection::Responder::operator()(const HttpResponse &response) const {
    if (!m_home || !alive())
        return;
    if (QThread::currentThread() != m_home->thread()) {
        // The answer was made elsewhere (a worker, the thread of the sign-in throttle): the
        // connection's own thread sends it.
        QMetaObject::invokeMethod(
            m_home, [self = *this, response]() { self(response); }, Qt::QueuedConnection);
        return;
    }
    if (m_connection && m_connection->m_serial == m_serial && m_connection->m_state == State::Busy)
        m_connection->respond(response);
}

bool HttpConnection::sendHeadAndFile(const QByteArray &head, const OpenFilePtr &file) {
#ifdef Q_OS_LINUX
    const int fd = m_fd >= 0 ? m_fd
                             : (m_socket && !qobject_cast<QSslSocket *>(m_socket.data())
                                    ? int(m_socket->socketDescriptor())
                                    : -1);
    if (fd >= 0 && queuedBytes() == 0) {
        // Nothing waits to be sent, so the kernel may take the head and the body straight away,
        // the head held back (MSG_MORE) to leave in the body's first packet.
        qint64 sent = 0;
        while (sent < head.size()) {
            const ssize_t n = ::send(fd, head.constData() + sent, size_t(head.size() - sent),
                                     MSG_MORE | MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            sent += n;
        }
        off_t offset = 0;
        if (sent == head.size()) {
            while (offset < file->size()) {
                const ssize_t n = ::sendfile(fd, file->fd(), &offset, size_t(file->size() - offset));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break; // the kernel's buffer is full (or the client went): the rest waits
            }
        }
        if (offset >= file->size())
            return true;
        if (m_fd >= 0) {
            // The rest leaves from the file as the client reads: no copy of it in memory.
            if (sent < head.size())
                m_out = head.mid(sent);
            m_outFile = file;
            m_outOffset = offset;
            m_writeNotifier->setEnabled(true);
            return false;
        }
        if (sent < head.size())
            m_socket->write(head.constData() + sent, head.size() - sent);
        m_socket->write(file->read(offset, file->size() - offset));
        return false;
    }
#endif
    writeOut(head.constData(), head.size());
    if (m_fd >= 0) {
        if (queuedBytes() == 0) {
            m_outFile = file;
            m_outOffset = 0;
            flushOutput();
        } else {
            const QByteArray body = file->read(0, file->size());
            writeOut(body.constData(), body.size());
        }
    } else {
        m_socket->write(file->read(0, file->size()));
    }
    return false;
}

void HttpConnection::respond(const HttpResponse &response) {
    if (!connected() || m_state == State::Closing)
        return;
    // Written into one buffer of the connection, kept from answer to answer.
    QByteArray &head = m_head;
    head.clear();
    const auto appendNumber = [&head](qint64 v) {
        char digits[24];
        int n = 0;
        do
            digits[sizeof digits - ++n] = char('0' + v % 10);
        while ((v /= 10) > 0 && n < int(sizeof digits));
        head.append(digits + sizeof digits - n, n);
    };
    head.append("HTTP/1.1 ");
    appendNumber(response.status);
    head.append(' ');
    head.append(reason(response.status));
    head.append("\r\nContent-Type: ");
    head.append(response.contentType);
    head.append("\r\nContent-Length: ");
    appendNumber(std::max<qint64>(response.bodySize(), 0));
    head.append("\r\n");
    for (const auto &[name, value] : response.headers) {
        head.append(name);
        head.append(": ");
        head.append(value);
        head.append("\r\n");
    }
    // A request refused before its head was read has no id yet.
    if (m_request.requestId.isEmpty())
        m_request.requestId = requestIdFor(QByteArray());
    head.append("X-Request-Id: ");
    head.append(m_request.requestId);
    head.append("\r\nX-Content-Type-Options: nosniff\r\n");
    head.append(m_closeAfter ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n");
    // The answer to a HEAD has the head of the GET answer and no body. Head and body go to the
    // socket as one block, so that they leave in one write.
    const bool withBody = m_request.method != "HEAD";
    if (withBody && response.file) {
        sendHeadAndFile(head, response.file);
    } else {
        if (withBody && !response.body.isEmpty()) {
            head.reserve(head.size() + response.body.size());
            head += response.body;
        }
        writeOut(head.constData(), head.size());
        if (head.capacity() > 64 * 1024)
            head = QByteArray(); // a large body's room is not kept
    }
    m_live->store(0);

    // One line per request: no query, no header, no body, so no password, identifier or token.
    const qint64 ms = m_started.isValid() ? m_started.elapsed() : 0;
    const bool failed = response.status >= 400 || !response.failure.isEmpty();
    const AccessLog mode = g_accessLog.load(std::memory_order_relaxed);
    // A monitor's polls of the health addresses would drown the log: only their failures show.
    const bool quiet = response.operation == "health" && !failed;
    if (!quiet && (mode == AccessLog::All || (mode == AccessLog::Errors && failed)))
        std::fprintf(stderr, "access %s %s %s %s %d %lld %lld id=%s%s%s\n",
                     qPrintable(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)),
                     qPrintable(m_peer.toString()),
                     m_request.method.isEmpty() ? "-" : m_request.method.left(16).constData(),
                     m_logPath.isEmpty() ? "-" : m_logPath.constData(), response.status,
                     static_cast<long long>(response.bodySize()), static_cast<long long>(ms),
                     m_request.requestId.constData(),
                     response.failure.isEmpty() ? "" : " failure=", response.failure.constData());
    ServerMetrics::instance().request(response.operation.isEmpty() ? QByteArrayView("other")
                                                                   : QByteArrayView(response.operation),
                                      response.status, failed, ms, response.bodySize());
    m_logPath.clear();
    m_request = HttpRequest();

    if (m_closeAfter) {
        m_state = State::Closing;
        arm(kWriteStallTimeoutMs); // a client that never reads the last answer is cut off
        closeWhenSent();
        return;
    }
    m_state = State::Idle;
    m_started.invalidate();
    m_quiet.start();
    readInput();
}

} // namespace mirelo::server
