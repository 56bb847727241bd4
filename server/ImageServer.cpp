#include "ImageServer.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QSslCipher>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcHttp, "mirelo.server.http")

namespace mirelo::server {

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kMaxImageBytes = 64 << 20;
constexpr QByteArrayView kDossierCookie = "MireloDossier";

HttpResponse xml(const QByteArray &body, int status = 200) {
    HttpResponse r;
    r.status = status;
    r.contentType = "text/xml; charset=utf-8";
    r.body = body;
    return r;
}

HttpResponse fault(bool client, const QString &message, int status = 500) {
    return xml(SoapMessage::fault(client, message), status);
}

HttpResponse busy() {
    HttpResponse r = fault(false, u"The server is busy; try again in a moment."_s, 503);
    r.headers.emplaceBack("Retry-After", "5");
    return r;
}

// The worker's own service, made on its first call (each worker thread has its own connection
// to the store; the pool keeps its threads, so that connection is reused).
struct WorkerService {
    const void *owner = nullptr;
    std::unique_ptr<ExamService> service;
};
thread_local WorkerService t_worker;

// The throttle's clock: wall-clock time, the same at every instance.
qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

ImageServer::ImageServer(const QString &dataDir, const StoreLocation &store, QObject *parent)
    : QObject(parent)
    , m_dataDir(dataDir)
    , m_imagesDir(QDir(dataDir).filePath(u"images"_s))
    , m_store(store)
    , m_throttleDb(store, kThrottleBusyTimeoutMs, kThrottleRetryPauseMs)
    , m_throttle(m_throttleDb) {
    // The throttle writes on the thread that answers everyone: a crowd of failed sign-ins must
    // not make it wait for the disk at each one (its rows are worth nothing after a crash).
    m_throttleDb.setCommitsWaitForDisk(false);
    // Half the cores at most: key derivations of a crowd of sign-ins leave room for the thread
    // that answers everyone else and sends the pictures.
    m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 2, 8));
    m_pool.setExpiryTimeout(-1);
    // The key derivations of sign-ins on a pool of their own, smaller: a flood of sign-ins
    // (unknown identifiers cost a derivation too) waits there while searches go on.
    m_signInPool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 4, 1, 4));
    m_signInPool.setExpiryTimeout(-1);
}

ImageServer::~ImageServer() {
    m_signInPool.clear();
    m_signInPool.waitForDone();
    m_pool.clear();
    m_pool.waitForDone();
}

QString ImageServer::prepare() {
    return m_signer.load(m_dataDir);
}

void ImageServer::restrictTls(QSslConfiguration &config) {
    config.setProtocol(QSsl::TlsV1_2OrLater);
    QList<QSslCipher> kept;
    for (const QSslCipher &cipher : config.ciphers()) {
        const QString name = cipher.name();
        // TLS 1.3 suites are all AEAD with ephemeral keys; for 1.2, ECDHE or DHE with GCM or
        // ChaCha20-Poly1305, never CBC, SHA-1 MACs or static RSA key exchange.
        const bool tls13 = cipher.protocol() == QSsl::TlsV1_3 || name.startsWith(u"TLS_"_s);
        const bool forwardSecret = name.startsWith(u"ECDHE-"_s) || name.startsWith(u"DHE-"_s);
        const bool aead = name.contains(u"GCM"_s) || name.contains(u"CHACHA20"_s);
        if (tls13 || (forwardSecret && aead))
            kept.append(cipher);
    }
    config.setCiphers(kept);
}

quint16 ImageServer::start(const QHostAddress &address, quint16 port, const QSslConfiguration *tls,
                           QString *error) {
    QTcpServer *server = nullptr;
    if (tls) {
        auto *ssl = new QSslServer(this);
        QSslConfiguration config = *tls;
        restrictTls(config);
        ssl->setSslConfiguration(config);
        // A client that opens a connection and never finishes the handshake is dropped.
        ssl->setHandshakeTimeout(HttpConnection::kHeadTimeoutMs);
        server = ssl;
    } else {
        server = new QTcpServer(this);
    }
    server->setMaxPendingConnections(256);
    if (!server->listen(address, port)) {
        if (error)
            *error = server->errorString();
        delete server;
        return 0;
    }
    connect(server, &QTcpServer::pendingConnectionAvailable, this, [this, server]() {
        while (QTcpSocket *socket = server->nextPendingConnection())
            accept(socket);
    });
    m_tls = tls != nullptr;
    return server->serverPort();
}

void ImageServer::accept(QTcpSocket *socket) {
    const QHostAddress peer = socket->peerAddress();
    // A proxy speaks for many clients: only the bound over all connections holds it.
    const int perAddressBound = isTrustedProxy(peer) ? m_maxConnections : kMaxConnectionsPerAddress;
    int &count = m_perAddress[peer];
    if (count >= perAddressBound || !makeRoomFor(count)) {
        if (count == 0)
            m_perAddress.remove(peer);
        qCInfo(lcHttp) << "connection refused: too many connections";
        socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 27\r\n"
                      "Connection: close\r\nRetry-After: 5\r\n\r\nToo many connections; wait.\n");
        socket->disconnectFromHost();
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(1000, socket, [socket]() { socket->abort(); });
        return;
    }
    ++count;
    auto *connection = new HttpConnection(
        socket,
        [this](const HttpRequest &request, HttpConnection::Responder respond) { handle(request, respond); },
        [this]() { return roomForMore(); }, this);
    m_connections.insert(connection);
    notePressure();
    connect(connection, &HttpConnection::bytesSent, this, &ImageServer::onBytesSent);
    connect(connection, &HttpConnection::closed, this, [this, connection, peer]() {
        if (!m_connections.remove(connection))
            return;
        auto it = m_perAddress.find(peer);
        if (it != m_perAddress.end() && --*it <= 0)
            m_perAddress.erase(it);
        connection->deleteLater();
        notePressure();
    });
}

bool ImageServer::makeRoomFor(int count) {
    const qsizetype total = m_connections.size();
    const int shared = m_maxConnections - m_maxConnections * kNewAddressSharePercent / 100;
    // An address that holds connections already uses the shared places only.
    if (count > 0)
        return total < shared;
    if (total < m_maxConnections)
        return true;
    HttpConnection *idlest = nullptr;
    qint64 longest = kMinIdleToCloseMs - 1;
    for (HttpConnection *c : std::as_const(m_connections)) {
        const qint64 idle = c->idleForMs();
        if (idle > longest) {
            longest = idle;
            idlest = c;
        }
    }
    if (!idlest)
        return false;
    qCInfo(lcHttp) << "connection closed for a new client: idle for" << longest << "ms";
    idlest->closeNow();
    return m_connections.size() < m_maxConnections;
}

void ImageServer::notePressure() {
    const bool pressed = m_connections.size() * 100 > qsizetype(m_maxConnections) * kPressurePercent;
    HttpConnection::setIdleTimeout(pressed ? kIdleTimeoutUnderPressureMs : HttpConnection::kIdleTimeoutMs);
}

bool ImageServer::roomForMore() const {
    qint64 total = 0;
    for (const HttpConnection *c : m_connections)
        total += c->queuedBytes();
    return total < kMaxQueuedBytesInAll;
}

void ImageServer::onBytesSent() {
    if (!roomForMore())
        return;
    for (HttpConnection *c : std::as_const(m_connections))
        c->resume();
}

bool ImageServer::runOnWorker(std::function<void(ExamService &)> work, std::function<void(bool)> done,
                              const QString &signInAddress) {
    const bool signIn = !signInAddress.isNull();
    int &waiting = signIn ? m_waitingSignIns : m_waitingCalls;
    if (waiting >= (signIn ? kMaxWaitingSignIns : kMaxWaitingCalls))
        return false;
    if (signIn && m_signInQueues.value(signInAddress).size() >= kMaxWaitingSignInsPerAddress)
        return false;
    ++waiting;
    QElapsedTimer queued;
    queued.start();
    const StoreLocation store = m_store;
    const archive::ArchiveConfig *archive = m_archive ? &*m_archive : nullptr;
    const UrlSigner *signer = &m_signer;
    ImageServer *self = this;
    auto job = [=, work = std::move(work), done = std::move(done)]() {
        const bool ran = queued.elapsed() <= kMaxCallWaitMs;
        if (ran) {
            if (t_worker.owner != self || !t_worker.service) {
#ifdef Q_OS_LINUX
                // Workers yield to the thread that answers and streams: a crowd of sign-ins
                // must not slow the pictures down.
                setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 5);
#endif
                t_worker.service = std::make_unique<ExamService>(store, signer, archive);
                t_worker.owner = self;
            }
            work(*t_worker.service);
        }
        QMetaObject::invokeMethod(
            self,
            [self, done, ran, signIn]() {
                if (signIn) {
                    --self->m_waitingSignIns;
                    --self->m_runningSignIns;
                    self->startSignIns();
                } else {
                    --self->m_waitingCalls;
                }
                done(ran);
            },
            Qt::QueuedConnection);
    };
    if (!signIn) {
        m_pool.start(std::move(job));
        return true;
    }
    QList<std::function<void()>> &queue = m_signInQueues[signInAddress];
    if (queue.isEmpty())
        m_signInTurns.append(signInAddress);
    queue.append(std::move(job));
    startSignIns();
    return true;
}

void ImageServer::startSignIns() {
    // As many as the pool runs at once, the next one from the address whose turn it is.
    while (m_runningSignIns < m_signInPool.maxThreadCount() && !m_signInTurns.isEmpty()) {
        const QString address = m_signInTurns.takeFirst();
        QList<std::function<void()>> &queue = m_signInQueues[address];
        std::function<void()> job = queue.takeFirst();
        if (queue.isEmpty())
            m_signInQueues.remove(address);
        else
            m_signInTurns.append(address);
        ++m_runningSignIns;
        m_signInPool.start(std::move(job));
    }
}

QString ImageServer::baseUrl(const HttpRequest &request) const {
    static const QRegularExpression hostPattern(
        u"^(?:[A-Za-z0-9.\\-]{1,253}|\\[[0-9A-Fa-f:.]{2,45}\\])(?::[0-9]{1,5})?$"_s);
    // A trusted proxy that speaks HTTPS to the clients says so (fromClient() drops the header
    // from anyone else).
    const QByteArray forwardedProto = request.header("x-forwarded-proto").trimmed().toLower();
    const QString scheme = m_tls || forwardedProto == "https" ? u"https"_s : u"http"_s;
    const QString host = QString::fromLatin1(request.header("host")).trimmed();
    if (hostPattern.match(host).hasMatch())
        return scheme + u"://"_s + host;
    // No usable Host header: the address the connection came in on.
    const QHostAddress local = request.localAddress;
    const QString address =
        local.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + local.toString() + u']' : local.toString();
    return scheme + u"://"_s + address + u':' + QString::number(request.localPort);
}

bool ImageServer::isTrustedProxy(const QHostAddress &peer) const {
    // An IPv4 proxy may come in as ::ffff:a.b.c.d on a dual-stack socket.
    return std::any_of(m_trustedProxies.cbegin(), m_trustedProxies.cend(), [&](const QHostAddress &proxy) {
        return proxy.isEqual(peer, QHostAddress::TolerantConversion);
    });
}

HttpRequest ImageServer::fromClient(const HttpRequest &incoming) const {
    HttpRequest request = incoming;
    const bool viaProxy = isTrustedProxy(incoming.peer);
    QByteArray forwardedFor;
    request.headers.removeIf([&](const std::pair<QByteArray, QByteArray> &h) {
        const bool forwarded = h.first.compare("x-forwarded-for", Qt::CaseInsensitive) == 0;
        if (forwarded)
            forwardedFor = h.second;
        return !viaProxy && (forwarded || h.first.compare("x-forwarded-proto", Qt::CaseInsensitive) == 0);
    });
    if (viaProxy) {
        // The proxy appends the address it got the request from: the last entry. The ones
        // before it are whatever the client wrote.
        const QHostAddress client(QString::fromLatin1(forwardedFor.split(',').last().trimmed()));
        if (!client.isNull())
            request.peer = client;
    }
    return request;
}

void ImageServer::handle(const HttpRequest &incoming, HttpConnection::Responder respond) {
    const HttpRequest request = fromClient(incoming);
    const QString &path = request.path;
    // GET only: a HEAD answer would need the length of a body it does not send.
    const bool readMethod = request.method == "GET";
    for (const QString &service : ServiceCatalogue::serviceNames()) {
        if (path.compare(u'/' + service + u".svc"_s, Qt::CaseInsensitive) != 0)
            continue;
        if (readMethod)
            serveDescription(request, respond, service);
        else if (request.method == "POST")
            serveSoap(request, respond, service);
        else
            respond(HttpResponse::text(405, "Use GET for the description, POST for the operations."));
        return;
    }
    if (path.startsWith(u"/images/"_s) && readMethod)
        return serveImage(request, respond);
    if (path == u"/wado" && readMethod)
        return serveWado(request, respond);
    if (path == u"/sign-out" && request.method == "POST")
        return serveSignOut(request, respond);
    respond(HttpResponse::text(404, "Not found."));
}

void ImageServer::serveDescription(const HttpRequest &request, const HttpConnection::Responder &respond,
                                   const QString &service) {
    const QString query = QUrl::fromPercentEncoding(request.rawQuery.toLatin1());
    const QString base = baseUrl(request);
    if (query.compare(u"wsdl"_s, Qt::CaseInsensitive) == 0) {
        respond(xml(ServiceCatalogue::wsdl(service, base, false)));
    } else if (query.compare(u"singleWsdl"_s, Qt::CaseInsensitive) == 0) {
        respond(xml(ServiceCatalogue::wsdl(service, base, true)));
    } else if (query.startsWith(u"xsd=xsd"_s, Qt::CaseInsensitive) && query.size() == 8 &&
               query.at(7).isDigit()) {
        const QByteArray part = ServiceCatalogue::schemaPart(service, query.at(7).digitValue(), base);
        respond(part.isEmpty() ? HttpResponse::text(404, "No such schema part.") : xml(part));
    } else if (query.isEmpty()) {
        respond(HttpResponse::text(200, (service + u": SOAP 1.1 service. Its description is at "_s + base +
                                         u'/' + service + u".svc?wsdl"_s)
                                            .toUtf8()));
    } else {
        respond(HttpResponse::text(404, "Unknown query."));
    }
}

void ImageServer::serveSoap(const HttpRequest &request, HttpConnection::Responder respond,
                            const QString &service) {
    if (request.body.size() > kMaxRequestBytes)
        return respond(HttpResponse::text(413, "The request is too large."));
    const QByteArray contentType = request.header("content-type").toLower();
    if (!contentType.startsWith("text/xml"))
        return respond(
            fault(true, u"The request is not a SOAP 1.1 message: its content type is "_s +
                            (contentType.isEmpty() ? u"missing"_s : QString::fromLatin1(contentType))));
    // First the reading, off this thread (its work is bounded by SoapMessage's limits): a bad
    // request is answered at once, a sign-in learns its throttle key.
    struct Parsed {
        QString error, key;
    };
    auto parsed = std::make_shared<Parsed>();
    const QByteArray action = request.header("soapaction"), body = request.body;
    const bool queued = runOnWorker(
        [parsed, service, action, body](ExamService &) {
            const SoapRequest soap = SoapMessage::parseRequest(service, action, body);
            parsed->error = soap.error;
            if (soap.error.isEmpty())
                parsed->key = ExamService::signInKey(soap);
        },
        [this, parsed, service, request, respond](bool ran) {
            if (!ran)
                return respond(busy());
            if (!parsed->error.isEmpty())
                return respond(fault(true, parsed->error));
            callService(service, request, respond, parsed->key);
        });
    if (!queued)
        respond(busy());
}

void ImageServer::callService(const QString &service, const HttpRequest &request,
                              const HttpConnection::Responder &respond, const QString &throttleKey) {
    SignInThrottle::Ticket ticket;
    if (!throttleKey.isEmpty()) {
        ticket = m_throttle.reserve(throttleKey, request.peer.toString(), nowMs());
        if (!ticket.admitted) {
            qCInfo(lcHttp) << "sign-in refused: too many waiting attempts from one address";
            HttpResponse r = fault(false, u"Too many sign-in attempts are waiting; try again later."_s, 429);
            r.headers.emplaceBack("Retry-After", "16");
            return respond(r);
        }
    }
    const CallContext context{baseUrl(request), request.peer,
                              QString::fromLatin1(request.cookie(kDossierCookie.toByteArray()))};
    const QByteArray action = request.header("soapaction"), body = request.body;
    // The cookie is Secure whenever the client speaks HTTPS: to this server, or to the trusted
    // proxy in front of it (fromClient() drops the header from anyone else).
    const bool secure = m_tls || request.header("x-forwarded-proto").trimmed().toLower() == "https";

    auto run = [this, service, action, body, context, ticket, respond, secure,
                throttled = !throttleKey.isEmpty()]() {
        struct Answer {
            QByteArray xml;
            QString operation;
            bool answered = false, refused = false, succeeded = false;
            QString dossierToken;
        };
        auto answer = std::make_shared<Answer>();
        const bool queued = runOnWorker(
            [answer, service, action, body, context](ExamService &examService) {
                const SoapRequest soap = SoapMessage::parseRequest(service, action, body);
                if (!soap.operation)
                    return;
                answer->operation = soap.operation->name;
                const CallOutcome outcome = examService.call(soap, context);
                answer->refused = outcome.signInRefused;
                answer->dossierToken = outcome.dossierToken;
                if (!outcome.result)
                    return;
                answer->answered = true;
                answer->succeeded = outcome.result->value(u"m_CodeRet") == u"RET_OK"_s;
                answer->xml = SoapMessage::response(*soap.operation, *outcome.result);
            },
            [this, answer, ticket, respond, secure, throttled](bool ran) {
                if (throttled)
                    m_throttle.finish(ticket, ran, answer->refused, answer->succeeded, nowMs());
                if (!ran)
                    return respond(busy());
                if (!answer->answered)
                    return respond(fault(false, u"The server could not answer "_s + answer->operation));
                HttpResponse r = xml(answer->xml);
                r.headers.emplaceBack("X-Sign-In-Delay-Ms", QByteArray::number(ticket.delayMs));
                if (!answer->dossierToken.isEmpty()) {
                    // The patient file's session: its searches must bring it back.
                    QByteArray cookie =
                        kDossierCookie.toByteArray() + '=' + answer->dossierToken.toLatin1() +
                        "; Path=/; Max-Age=" + QByteArray::number(SessionStore::kSessionHours * 3600) +
                        "; HttpOnly; SameSite=Strict";
                    if (secure)
                        cookie += "; Secure";
                    r.headers.emplaceBack("Set-Cookie", cookie);
                }
                respond(r);
            },
            throttled ? SignInThrottle::addressKey(context.peer.toString()) : QString());
        if (!queued) {
            if (throttled)
                m_throttle.finish(ticket, false, false, false, nowMs());
            respond(busy());
        }
    };
    if (ticket.delayMs == 0)
        return run();
    // A throttled sign-in: it runs later, the server goes on meanwhile.
    qCInfo(lcHttp) << "sign-in slowed down by" << ticket.delayMs << "ms after repeated failures";
    QTimer::singleShot(ticket.delayMs, this, [this, run, respond, ticket]() {
        if (respond.alive())
            run();
        else
            m_throttle.finish(ticket, false, false, false, nowMs());
    });
}

void ImageServer::serveSignOut(const HttpRequest &request, const HttpConnection::Responder &respond) {
    // A patient file's session comes in its cookie, a doctor's as "Authorization: Bearer TOKEN"
    // (the m_sUserId of his sign-in). Either ends in the store, at every instance.
    const QByteArray authorization = request.header("authorization");
    const QString token = authorization.startsWith("Bearer ")
                              ? QString::fromLatin1(authorization.mid(7).trimmed())
                              : QString::fromLatin1(request.cookie(kDossierCookie.toByteArray()));
    const bool viaCookie = !authorization.startsWith("Bearer ");
    const bool secure = m_tls || request.header("x-forwarded-proto").trimmed().toLower() == "https";
    struct Ended {
        bool ok = false;
        QString kind, loginKey;
    };
    auto ended = std::make_shared<Ended>();
    const QHostAddress peer = request.peer;
    const bool queued = runOnWorker(
        [ended, token, peer](ExamService &service) {
            ended->ok = service.endSession(token, peer, &ended->kind, &ended->loginKey);
        },
        [ended, respond, viaCookie, secure](bool ran) {
            if (!ran || !ended->ok)
                return respond(busy());
            HttpResponse r = HttpResponse::text(200, "Signed out.");
            if (viaCookie) {
                QByteArray cookie =
                    kDossierCookie.toByteArray() + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict";
                if (secure)
                    cookie += "; Secure";
                r.headers.emplaceBack("Set-Cookie", cookie);
            }
            respond(r);
        });
    if (!queued)
        respond(busy());
}

void ImageServer::serveImage(const HttpRequest &request, const HttpConnection::Responder &respond) {
    // Only the addresses handed out at sign-in: signed, unexpired, unaltered, in the one spelling
    // they were handed out in. Checked before anything is looked up.
    if (!UrlSigner::expiryWellFormed(request.rawQuery))
        return respond(HttpResponse::text(400, "The address's expiry is malformed."));
    if (!m_signer.verify(request.path, request.rawQuery, QDateTime::currentSecsSinceEpoch()))
        return respond(HttpResponse::text(404, "No such image."));
    sendImageFile(request.path.mid(8), respond);
}

void ImageServer::sendImageFile(const QString &relative, const HttpConnection::Responder &respond,
                                bool dicom) {
    // Only plain relative paths of pictures: no dot segments, no empty segments, no backslashes
    // or control characters, and the file must lie inside the images folder.
    const QStringList segments = relative.split(u'/');
    const bool plain =
        !relative.isEmpty() && std::none_of(segments.cbegin(), segments.cend(), [](const QString &s) {
            return s.isEmpty() || s == u"." || s == u".." || s.contains(u'\\') ||
                   std::any_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() < 0x20; });
        });
    const QString root = m_imagesDir.canonicalPath();
    const QFileInfo file(m_imagesDir.filePath(relative));
    const QString canonical = plain ? file.canonicalFilePath() : QString();
    if (!plain || root.isEmpty() || canonical.isEmpty() || !canonical.startsWith(root + u'/') ||
        !file.isFile() || file.size() > kMaxImageBytes)
        return respond(HttpResponse::text(404, "No such image."));
    // The DICOM form of a picture lies next to it (CT and MR of the WADO exams): a picture
    // without one is not acceptable in that form.
    const QString served = dicom ? canonical.chopped(4) + u".dcm"_s : canonical;
    if (dicom && (!canonical.endsWith(u".jpg"_s) || !QFileInfo(served).isFile() ||
                  QFileInfo(served).size() > kMaxImageBytes))
        return respond(HttpResponse::text(406, "This object is served as image/jpeg only."));
    QFile f(served);
    if (!f.open(QIODevice::ReadOnly))
        return respond(HttpResponse::text(404, "No such image."));
    HttpResponse r;
    r.contentType = dicom ? "application/dicom" : "image/jpeg";
    r.body = f.readAll();
    // The address is a capability of one session: a shared cache must not keep it.
    r.headers.emplaceBack("Cache-Control", "private, max-age=3600");
    respond(r);
}

void ImageServer::serveWado(const HttpRequest &request, HttpConnection::Responder respond) {
    const QUrlQuery query(request.rawQuery);
    const QString requestType = query.queryItemValue(u"requestType"_s, QUrl::FullyDecoded);
    const QString study = query.queryItemValue(u"studyUID"_s, QUrl::FullyDecoded);
    const QString series = query.queryItemValue(u"seriesUID"_s, QUrl::FullyDecoded);
    const QString object = query.queryItemValue(u"objectUID"_s, QUrl::FullyDecoded);
    const QString contentType = query.queryItemValue(u"contentType"_s, QUrl::FullyDecoded);
    if (requestType != u"WADO" || study.isEmpty() || series.isEmpty() || object.isEmpty())
        return respond(HttpResponse::text(
            400, "A WADO request needs requestType=WADO, studyUID, seriesUID and objectUID."));
    const bool dicom = contentType == u"application/dicom";
    if (!contentType.isEmpty() && contentType != u"image/jpeg" && !dicom)
        return respond(HttpResponse::text(406, "Only image/jpeg and application/dicom are served."));
    // One signed address gives either form of its object: the signature covers the address as
    // it was handed out, with contentType=image/jpeg.
    QString signedQuery = request.rawQuery;
    if (dicom) {
        QUrlQuery jpeg;
        jpeg.addQueryItem(u"contentType"_s, u"image/jpeg"_s);
        QStringList items = request.rawQuery.split(u'&');
        for (QString &item : items)
            if (item.startsWith(u"contentType="_s))
                item = jpeg.toString(QUrl::FullyEncoded);
        signedQuery = items.join(u'&');
    }
    if (!UrlSigner::expiryWellFormed(request.rawQuery))
        return respond(HttpResponse::text(400, "The address's expiry is malformed."));
    if (!m_signer.verify(request.path, signedQuery, QDateTime::currentSecsSinceEpoch()))
        return respond(HttpResponse::text(404, "No such object."));
    struct Found {
        QString file;
        bool dbError = false;
    };
    auto found = std::make_shared<Found>();
    const bool queued = runOnWorker(
        [found, study, series, object](ExamService &service) {
            found->file = service.wadoFile(study, series, object, &found->dbError);
        },
        [this, found, respond, dicom](bool ran) {
            if (!ran || found->dbError)
                return respond(busy());
            if (found->file.isEmpty())
                return respond(HttpResponse::text(404, "No such object."));
            sendImageFile(found->file, respond, dicom);
        });
    if (!queued)
        respond(busy());
}

} // namespace mirelo::server
