#include "ImageServer.h"

#include "ServerMetrics.h"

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
#include <csignal>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcHttp, "mirelo.server.http")

namespace mirelo::server {

using namespace Qt::StringLiterals;

namespace {

// One constant for reading the cookie and for setting it in callService(), so the two names cannot
// drift apart.
constexpr QByteArrayView kDossierCookie = "MireloDossier";

HttpResponse xml(const QByteArray &body, int status = 200) {
    HttpResponse r;
    r.status = status;
    r.contentType = "text/xml; charset=utf-8";
    r.body = body;
    return r;
}

// The flag goes to SoapMessage::fault() and does not change the HTTP status: a client's bad
// message gets 500 too unless the caller passes another status.
HttpResponse fault(bool client, const QString &message, int status = 500) {
    return xml(SoapMessage::fault(client, message), status);
}

HttpResponse busy() {
    ServerMetrics::instance().busyRefusals.fetch_add(1, std::memory_order_relaxed);
    HttpResponse r = fault(false, u"The server is busy; try again in a moment."_s, 503);
    r.headers.emplaceBack("Retry-After", "5");
    return r;
}

// The answer with the name of what was asked, for the metrics and the access log.
HttpResponse named(HttpResponse r, const QByteArray &operation) {
    r.operation = operation;
    return r;
}

// The worker's own service, made on its first call (each worker thread has its own connection
// to the store; the pool keeps its threads, so that connection is reused).
struct WorkerService {
    // The server this thread's service was made for. runOnWorker() compares it with itself and
    // makes a new service when they differ, since a service is given pointers to its own server's
    // signer and archive.
    const void *owner = nullptr;
    std::unique_ptr<ExamService> service;
};
thread_local WorkerService t_worker;

// The throttle's clock: wall-clock time, the same at every instance.
qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

// The sign-ins' thread: the throttle, its connection to the store (made on first use, on this
// thread, as a connection must be) and the sign-ins' queue, touched here only.
struct ImageServer::Gate : QObject {
    explicit Gate(const StoreLocation &store)
        : m_store(store) {}
    SignInThrottle &throttle() {
        if (!m_throttle) {
            m_db = std::make_unique<ServerDatabase>(m_store, kThrottleBusyTimeoutMs, kThrottleRetryPauseMs);
            // A flood of failed sign-ins must not make the gate wait for the disk at each one (its
            // rows are worth nothing after a crash).
            m_db->setCommitsWaitForDisk(false);
            m_throttle = std::make_unique<SignInThrottle>(*m_db);
        }
        return *m_throttle;
    }
    ~Gate() override {
        m_throttle.reset();
        m_db.reset();
    }

    StoreLocation m_store;
    std::unique_ptr<ServerDatabase> m_db;
    std::unique_ptr<SignInThrottle> m_throttle;
};

ImageServer::ImageServer(const QString &dataDir, const StoreLocation &store, QObject *parent)
    : QObject(parent)
    , m_dataDir(dataDir)
    , m_imagesDir(QDir(dataDir).filePath(u"images"_s))
    , m_store(store) {
    // Half the cores at most: key derivations of a crowd of sign-ins leave room for the thread
    // that answers everyone else and sends the pictures.
    m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 2, 8));
    m_pool.setExpiryTimeout(-1);
    m_archivePool.setMaxThreadCount(m_pool.maxThreadCount());
    m_archivePool.setExpiryTimeout(-1);
    // The key derivations of sign-ins on a smaller pool of their own.
    m_signInPool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 4, 1, 4));
    m_signInPool.setExpiryTimeout(-1);
    m_gateThread = new QThread;
    m_gateThread->setObjectName(u"sign-ins"_s);
    m_gate = new Gate(store);
    m_gate->moveToThread(m_gateThread);
    connect(m_gateThread, &QThread::finished, m_gate, &QObject::deleteLater);
    m_gateThread->start();
    m_loopCount = defaultConnectionThreads();
    m_clock.start();
    m_files.setRoot(m_imagesDir);
}

ImageServer::~ImageServer() {
    m_signInPool.clear();
    m_archivePool.clear();
    m_pool.clear();
    m_signInPool.waitForDone();
    m_archivePool.waitForDone();
    m_pool.waitForDone();
    m_gateThread->quit();
    m_gateThread->wait();
    delete m_gateThread;
    for (QThread *thread : std::as_const(m_loopThreads)) {
        thread->quit();
        thread->wait();
        delete thread;
    }
}

int ImageServer::defaultConnectionThreads() {
#ifdef Q_OS_LINUX
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::clamp(CPU_COUNT(&set), 1, 4);
#endif
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

void ImageServer::reloadFolders() {
    m_files.setRoot(m_imagesDir);
    std::lock_guard lock(m_wadoMutex);
    m_wado.clear();
    qCInfo(lcHttp) << "images folder resolved again:" << (m_files.root().isEmpty() ? "missing" : "found");
}

QString ImageServer::prepare() {
    QString error = m_signer.load(m_dataDir);
    if (!error.isEmpty())
        return error;
    m_health = std::make_unique<HealthProbe>(m_store);
    auto &metrics = ServerMetrics::instance();
    metrics.setGauge("mirelo_connections_open", "Client connections open.",
                     [this]() { return double(m_openGauge.load()); });
    metrics.setGauge("mirelo_pool_queue", "Calls waiting for a worker or running on one.",
                     [this]() { return double(m_waitingCalls.load()); });
    metrics.setGauge("mirelo_ready", "1 when the instance is ready to serve (its store answers).",
                     [this]() { return m_health && m_health->state().storeReady ? 1.0 : 0.0; });
    if (m_archive) {
        const auto breaker = m_archive->breaker;
        metrics.setGauge("mirelo_archive_breaker_open", "1 while calls to the archive fail at once.",
                         [breaker]() { return breaker->isOpen() ? 1.0 : 0.0; });
    }
    return QString();
}

// Changes the configuration in place. The remaining ciphers keep their order, and with it their
// preference.
void ImageServer::restrictTls(QSslConfiguration &config) {
    config.setProtocol(QSsl::TlsV1_2OrLater);
    QList<QSslCipher> kept;
    for (const QSslCipher &cipher : config.ciphers()) {
        const QString name = cipher.name();
        // TLS 1.3 suites are all AEAD with ephemeral keys; for 1.2, ECDHE or DHE with GCM or
        // ChaCha20-Poly1305, never CBC, SHA-1 MACs or static RSA key exchange.
        const bool tls13 = cipher.protocol() == QSsl::TlsV1_3 || name.startsWith(u"TLS_"_s);
        // Both tests must hold below TLS 1.3: ECDHE-RSA-AES128-GCM-SHA256 stays,
        // ECDHE-RSA-AES256-SHA384 falls for want of GCM, and AES128-GCM-SHA256 for want of an
        // ephemeral key exchange.
        const bool forwardSecret = name.startsWith(u"ECDHE-"_s) || name.startsWith(u"DHE-"_s);
        const bool aead = name.contains(u"GCM"_s) || name.contains(u"CHACHA20"_s);
        if (tls13 || (forwardSecret && aead))
            kept.append(cipher);
    }
    config.setCiphers(kept);
}

quint16 ImageServer::start(const QHostAddress &address, quint16 port, const QSslConfiguration *tls,
                           QString *error) {
#ifdef Q_OS_LINUX
    // sendfile to a client that has gone raises SIGPIPE (it has no MSG_NOSIGNAL): the failed
    // write is seen as an error instead.
    ::signal(SIGPIPE, SIG_IGN);
#endif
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
    if (m_tls && !m_tlsLoop) {
        // A TLS socket that QSslServer made stays on this thread: TLS is for a server on its
        // own, without nginx in front, and its connections are served here as they always were.
        m_tlsLoop =
            new ConnectionLoop([this](const HttpRequest &request,
                                      HttpConnection::Responder respond) { handle(request, respond); },
                               kMaxQueuedBytesInAll);
        m_tlsLoop->setParent(this);
        connect(m_tlsLoop, &ConnectionLoop::connectionClosed, this, &ImageServer::onConnectionClosed);
    }
    if (!m_tls && m_loops.isEmpty()) {
        for (int i = 0; i < m_loopCount; ++i) {
            auto *thread = new QThread;
            thread->setObjectName(u"connections-"_s + QString::number(i));
            auto *loop =
                new ConnectionLoop([this](const HttpRequest &request,
                                          HttpConnection::Responder respond) { handle(request, respond); },
                                   kMaxQueuedBytesInAll / m_loopCount);
            loop->moveToThread(thread);
            connect(thread, &QThread::finished, loop, &QObject::deleteLater);
            connect(loop, &ConnectionLoop::connectionClosed, this, &ImageServer::onConnectionClosed);
            thread->start();
            m_loopThreads.append(thread);
            m_loops.append(loop);
        }
    }
    return server->serverPort();
}

void ImageServer::accept(QTcpSocket *socket) {
    const QHostAddress peer = socket->peerAddress();
    // A proxy speaks for many clients: only the bound over all connections holds it.
    const int perAddressBound = isTrustedProxy(peer) ? m_maxConnections : kMaxConnectionsPerAddress;
    int &count = m_perAddress[peer];
    // An address that holds connections already uses the shared places only; the rest are kept
    // for newcomers.
    const int shared = m_maxConnections - m_maxConnections * kNewAddressSharePercent / 100;
    const int bound = count > 0 ? shared : m_maxConnections;
    // Full: the quietest connection makes room (on the loop that holds the most), so that a
    // crowd of connections that wait for nothing cannot keep everyone else out. The newcomer
    // comes in meanwhile, a few over the bound at most while those close.
    const bool makeRoom = m_openConnections >= bound && count < perAddressBound && !m_loops.isEmpty() &&
                          m_openConnections < bound + std::max(8, m_maxConnections / 100);
    if (makeRoom) {
        ConnectionLoop *fullest = m_loops.first();
        for (ConnectionLoop *loop : std::as_const(m_loops))
            if (loop->connectionCount() > fullest->connectionCount())
                fullest = loop;
        QMetaObject::invokeMethod(
            fullest, [fullest]() { fullest->closeQuietest(); }, Qt::QueuedConnection);
    }
    if (count >= perAddressBound || (m_openConnections >= bound && !makeRoom)) {
        if (count == 0)
            m_perAddress.remove(peer);
        ServerMetrics::instance().connectionsRefused.fetch_add(1, std::memory_order_relaxed);
        qCInfo(lcHttp) << "connection refused: too many connections";
        socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 27\r\n"
                      "Connection: close\r\nRetry-After: 5\r\n\r\nToo many connections; wait.\n");
        socket->disconnectFromHost();
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(1000, socket, [socket]() { socket->abort(); });
        return;
    }
    ++count;
    ++m_openConnections;
    m_openGauge.store(m_openConnections);
    notePressure();
    if (m_tlsLoop && qobject_cast<QSslSocket *>(socket)) {
        socket->setParent(nullptr);
        m_tlsLoop->adopt(socket);
        return;
    }
    // The connection lives on the loop with the fewest connections (round robin among equals).
    ConnectionLoop *loop = m_loops.at(m_nextLoop);
    for (int i = 0; i < m_loops.size(); ++i) {
        ConnectionLoop *candidate = m_loops.at((m_nextLoop + i) % m_loops.size());
        if (candidate->connectionCount() < loop->connectionCount())
            loop = candidate;
    }
    m_nextLoop = (m_nextLoop + 1) % m_loops.size();
    socket->setParent(nullptr);
    socket->moveToThread(loop->thread());
    QMetaObject::invokeMethod(
        loop, [loop, socket]() { loop->adopt(socket); }, Qt::QueuedConnection);
}

void ImageServer::notePressure() {
    // Most places taken: connections quiet for a while are closed sooner than their time-out.
    const bool on = m_openConnections >= m_maxConnections * kPressurePercent / 100;
    if (on == m_underPressure)
        return;
    m_underPressure = on;
    qCInfo(lcHttp) << (on ? "most connection places taken: quiet connections are closed after"
                          : "connection places free again: quiet connections are closed after")
                   << (on ? ConnectionLoop::kPressureIdleMs : HttpConnection::kIdleTimeoutMs) << "ms";
    for (ConnectionLoop *loop : std::as_const(m_loops))
        loop->setUnderPressure(on);
    if (m_tlsLoop)
        m_tlsLoop->setUnderPressure(on);
}

void ImageServer::onConnectionClosed(const QHostAddress &peer) {
    --m_openConnections;
    m_openGauge.store(m_openConnections);
    notePressure();
    auto it = m_perAddress.find(peer);
    if (it != m_perAddress.end() && --*it <= 0)
        m_perAddress.erase(it);
}

bool ImageServer::runOnWorker(QObject *context, std::function<void(ExamService &)> work,
                              std::function<void(bool)> done, QThreadPool *pool) {
    if (m_waitingCalls.fetch_add(1) >= kMaxWaitingCalls) {
        --m_waitingCalls;
        return false;
    }
    QElapsedTimer queued;
    queued.start();
    const StoreLocation store = m_store;
    const archive::ArchiveConfig *archive = m_archive ? &*m_archive : nullptr;
    const UrlSigner *signer = &m_signer;
    const LdapDirectory *directory = m_directory.get();
    ImageServer *self = this;
    (pool ? pool : &m_pool)->start([=, work = std::move(work), done = std::move(done)]() {
        ServerMetrics::instance().poolWait(queued.elapsed());
        const bool ran = queued.elapsed() <= kMaxCallWaitMs;
        if (ran) {
            if (t_worker.owner != self || !t_worker.service) {
#ifdef Q_OS_LINUX
                // Workers yield to the thread that answers and streams: a crowd of sign-ins
                // must not slow the pictures down.
                setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 5);
#endif
                t_worker.service = std::make_unique<ExamService>(store, signer, archive);
                t_worker.service->setDirectory(directory);
                t_worker.owner = self;
            }
            work(*t_worker.service);
        }
        --self->m_waitingCalls;
        QMetaObject::invokeMethod(
            context, [done, ran]() { done(ran); }, Qt::QueuedConnection);
    });
    return true;
}

bool ImageServer::runSignIn(const QString &address, bool suspect, std::function<void(ExamService &)> work,
                            std::function<void(bool)> done) {
    // The waiting attempts of an address that the throttle holds back are a queue of their own,
    // taken after those of the addresses without failures.
    const QString key = (suspect ? u"!"_s : u"="_s) + address;
    if (m_waitingSignIns >= kMaxWaitingSignIns ||
        m_signInQueues.value(key).size() >= kMaxWaitingSignInsPerAddress)
        return false;
    ++m_waitingSignIns;
    QList<std::function<void()>> &queue = m_signInQueues[key];
    if (queue.isEmpty())
        (suspect ? m_suspectSignInTurns : m_signInTurns).append(key);
    queue.append([this, suspect, work = std::move(work), done = std::move(done)]() {
        const auto ended = [this, suspect]() {
            --m_waitingSignIns;
            --m_runningSignIns;
            if (suspect)
                --m_runningSuspectSignIns;
        };
        const bool queued = runOnWorker(
            m_gate, work,
            [this, ended, done](bool ran) {
                ended();
                startSignIns();
                done(ran);
            },
            &m_signInPool);
        if (!queued) {
            ended();
            done(false);
        }
    });
    startSignIns();
    return true;
}

void ImageServer::startSignIns() {
    // As many as the pool runs at once, the next one from the address whose turn it is (of
    // those, the one with the fewest waiting); the addresses without failures first.
    // The suspect ones never take the last place: an address without failures never waits for
    // a whole round of the crowd's derivations.
    const int suspectPlaces = std::max(1, m_signInPool.maxThreadCount() - 1);
    while (m_runningSignIns < m_signInPool.maxThreadCount()) {
        const bool clean = !m_signInTurns.isEmpty();
        if (!clean && (m_suspectSignInTurns.isEmpty() || m_runningSuspectSignIns >= suspectPlaces))
            break;
        QStringList &turns = clean ? m_signInTurns : m_suspectSignInTurns;
        if (!clean)
            ++m_runningSuspectSignIns;
        // Of the addresses in turn, the one with the fewest waiting goes first: a client that
        // waits for its one sign-in goes before a crowd that keeps its queue full.
        qsizetype next = 0;
        for (qsizetype i = 1; i < turns.size() && m_signInQueues.value(turns.at(next)).size() > 1; ++i)
            if (m_signInQueues.value(turns.at(i)).size() < m_signInQueues.value(turns.at(next)).size())
                next = i;
        const QString key = turns.takeAt(next);
        QList<std::function<void()>> &queue = m_signInQueues[key];
        std::function<void()> job = queue.takeFirst();
        if (queue.isEmpty())
            m_signInQueues.remove(key);
        else
            turns.append(key);
        ++m_runningSignIns;
        job();
    }
}

// Gives scheme, host and port without a closing slash; callers append the path.
QString ImageServer::baseUrl(const HttpRequest &request) const {
    // A name or IPv4 address, or an IPv6 address in brackets, each with an optional port:
    // "host:8443" passes, "host/path" does not. The header comes from the client and ends up in
    // the addresses of the descriptions, so quotes, slashes and spaces must not get through.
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
    // An IPv6 address needs brackets, or its own colons would run into the one before the port.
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

// Returns a copy with the client's address as peer when a trusted proxy passed the request on.
// From other peers both forwarding headers are dropped, so baseUrl() and the throttle cannot be
// misled by them.
HttpRequest ImageServer::fromClient(const HttpRequest &incoming) const {
    HttpRequest request = incoming;
    const bool viaProxy = isTrustedProxy(incoming.peer);
    QByteArray forwardedFor;
    // The test also notes the X-Forwarded-For value as it passes. With several such headers the
    // last one counts, as the list is walked in order.
    request.headers.removeIf([&](const std::pair<QByteArray, QByteArray> &h) {
        const bool forwarded = h.first.compare("x-forwarded-for", Qt::CaseInsensitive) == 0;
        if (forwarded)
            forwardedFor = h.second;
        return !viaProxy && (forwarded || h.first.compare("x-forwarded-proto", Qt::CaseInsensitive) == 0);
    });
    // From "A, B" the peer becomes B. A missing header splits into one empty entry, which gives a
    // null address, so the proxy stays the peer.
    if (viaProxy) {
        // The proxy appends the address it got the request from: the last entry. The ones
        // before it are whatever the client wrote.
        const QHostAddress client(QString::fromLatin1(forwardedFor.split(',').last().trimmed()));
        if (!client.isNull())
            request.peer = client;
    }
    return request;
}

// On a connection thread.
void ImageServer::handle(const HttpRequest &incoming, HttpConnection::Responder respond) {
    const HttpRequest request = fromClient(incoming);
    const QString &path = request.path;
    // GET only: a HEAD answer would need the length of a body it does not send.
    const bool readMethod = request.method == "GET";
    // Behind a load balancer, an instance that is not ready (its store out of reach) answers
    // everything but its health with a 503 before any work: nginx tries another instance, and
    // leaves this one out of its rotation for a while (mirelo-proxy.conf).
    // (Before its first probe an instance serves: its start checked the store already.)
    if (isTrustedProxy(incoming.peer) && m_health && !path.startsWith(u"/health/"_s)) {
        const HealthProbe::State health = m_health->state();
        if (health.probed && !health.storeReady) {
            HttpResponse r =
                fault(false, u"This instance cannot reach its store; try again in a moment."_s, 503);
            r.headers.emplaceBack("Retry-After", "5");
            r.failure = "not-ready";
            return respond(named(r, "not-ready"));
        }
    }
    // Pictures first: they are most of the requests.
    if (path.startsWith(u"/images/"_s) && readMethod)
        return serveImage(request, respond);
    for (const QString &service : ServiceCatalogue::serviceNames()) {
        if (path.compare(u'/' + service + u".svc"_s, Qt::CaseInsensitive) != 0)
            continue;
        if (readMethod) {
            serveDescription(request, respond, service);
        } else if (request.method == "POST") {
            serveSoap(request, respond, service);
        } else {
            respond(named(HttpResponse::text(405, "Use GET for the description, POST for the operations."),
                          "soap"));
        }
        return;
    }
    if (path == u"/wado" && readMethod)
        return serveWado(request, respond);
    if (path.startsWith(u"/health/"_s) && readMethod)
        return serveHealth(request, respond);
    if (path == u"/sign-out" && request.method == "POST")
        return serveSignOut(request, respond);
    respond(HttpResponse::text(404, "Not found."));
}

void ImageServer::serveHealth(const HttpRequest &request, const HttpConnection::Responder &respond) {
    HttpResponse r;
    r.operation = "health";
    r.headers.emplaceBack("Cache-Control", "no-store");
    if (request.path == u"/health/live") {
        r.body = "live\n";
        return respond(r);
    }
    if (request.path != u"/health/ready")
        return respond(named(HttpResponse::text(404, "Not found."), "health"));
    QStringList reasons;
    const HealthProbe::State store =
        m_health ? m_health->state() : HealthProbe::State{false, false, u"starting"_s};
    if (!store.storeReady)
        reasons.append(store.reason);
    if (m_waitingCalls.load() >= kMaxWaitingCalls)
        reasons.append(u"every worker is taken and the queue is full"_s);
    if (m_archive && m_archive->breaker->isOpen())
        reasons.append(u"the archive failed repeatedly"_s);
    if (reasons.isEmpty()) {
        r.body = "ready\n";
        return respond(r);
    }
    r.status = 503;
    r.headers.emplaceBack("Retry-After", "5");
    r.body = "not ready: " + reasons.join(u"; "_s).toUtf8() + '\n';
    respond(r);
}

void ImageServer::serveDescription(const HttpRequest &request, const HttpConnection::Responder &respond,
                                   const QString &service) {
    const QString query = QUrl::fromPercentEncoding(request.rawQuery.toLatin1());
    const QString base = baseUrl(request);
    const auto respondNamed = [&](HttpResponse r) { respond(named(std::move(r), "description")); };
    if (query.compare(u"wsdl"_s, Qt::CaseInsensitive) == 0) {
        respondNamed(xml(ServiceCatalogue::wsdl(service, base, false)));
    } else if (query.compare(u"singleWsdl"_s, Qt::CaseInsensitive) == 0) {
        respondNamed(xml(ServiceCatalogue::wsdl(service, base, true)));
    } else if (query.startsWith(u"xsd=xsd"_s, Qt::CaseInsensitive) && query.size() == 8 &&
               query.at(7).isDigit()) {
        const QByteArray part = ServiceCatalogue::schemaPart(service, query.at(7).digitValue(), base);
        respondNamed(part.isEmpty() ? HttpResponse::text(404, "No such schema part.") : xml(part));
    } else if (query.isEmpty()) {
        respondNamed(HttpResponse::text(200, (service + u": SOAP 1.1 service. Its description is at "_s +
                                              base + u'/' + service + u".svc?wsdl"_s)
                                                 .toUtf8()));
    } else {
        respondNamed(HttpResponse::text(404, "Unknown query."));
    }
}

void ImageServer::serveSoap(const HttpRequest &request, HttpConnection::Responder respond,
                            const QString &service) {
    if (request.body.size() > kMaxRequestBytes)
        return respond(named(HttpResponse::text(413, "The request is too large."), "soap"));
    const QByteArray contentType = request.header("content-type").toLower();
    if (!contentType.startsWith("text/xml"))
        return respond(
            named(fault(true, u"The request is not a SOAP 1.1 message: its content type is "_s +
                                  (contentType.isEmpty() ? u"missing"_s : QString::fromLatin1(contentType))),
                  "soap"));
    // First the reading, off this thread (its work is bounded by SoapMessage's limits): a bad
    // request is answered at once, a sign-in learns its throttle key.
    struct Parsed {
        QString error, key, operation;
    };
    auto parsed = std::make_shared<Parsed>();
    const QByteArray action = request.header("soapaction"), body = request.body;
    const bool queued = runOnWorker(
        respond.home(),
        [parsed, service, action, body](ExamService &) {
            const SoapRequest soap = SoapMessage::parseRequest(service, action, body);
            parsed->error = soap.error;
            if (soap.error.isEmpty())
                parsed->key = ExamService::signInKey(soap);
            if (soap.operation)
                parsed->operation = soap.operation->name;
        },
        [this, parsed, service, request, respond](bool ran) {
            if (!ran)
                return respond(named(busy(), "soap"));
            if (!parsed->error.isEmpty())
                return respond(named(fault(true, parsed->error), "soap"));
            if (parsed->key.isEmpty())
                return callService(service, request, respond, parsed->key, parsed->operation);
            // A sign-in meets its throttle on the gate.
            QMetaObject::invokeMethod(
                m_gate,
                [this, service, request, respond, parsed]() {
                    callService(service, request, respond, parsed->key, parsed->operation);
                },
                Qt::QueuedConnection);
        });
    if (!queued)
        respond(named(busy(), "soap"));
}

void ImageServer::callService(const QString &service, const HttpRequest &request,
                              const HttpConnection::Responder &respond, const QString &throttleKey,
                              const QString &operationName) {
    SignInThrottle::Ticket ticket;
    if (!throttleKey.isEmpty()) {
        ticket = m_gate->throttle().reserve(throttleKey, request.peer.toString(), nowMs());
        if (!ticket.admitted) {
            ServerMetrics::instance().signInRefused.fetch_add(1, std::memory_order_relaxed);
            qCInfo(lcHttp).noquote() << "request" << request.requestId
                                     << "sign-in refused: too many waiting attempts from one address";
            HttpResponse r = fault(false, u"Too many sign-in attempts are waiting; try again later."_s, 429);
            r.headers.emplaceBack("Retry-After", "16");
            return respond(named(r, "sign-in"));
        }
    }
    const CallContext context{baseUrl(request), request.peer,
                              QString::fromLatin1(request.cookie(kDossierCookie.toByteArray()))};
    const QByteArray action = request.header("soapaction"), body = request.body;
    // The cookie is Secure whenever the client speaks HTTPS: to this server, or to the trusted
    // proxy in front of it (fromClient() drops the header from anyone else).
    const bool secure = m_tls || request.header("x-forwarded-proto").trimmed().toLower() == "https";
    const QByteArray requestId = request.requestId;
    // With an archive, every operation but the doctors' sign-in asks it: those run on a pool of
    // their own, so that an archive that hangs holds up its own calls and no others.
    QThreadPool *pool = m_archive && operationName != u"ConnexionMedecin" ? &m_archivePool : &m_pool;

    auto run = [this, service, action, body, context, ticket, respond, secure, requestId, pool,
                throttled = !throttleKey.isEmpty()]() {
        struct Answer {
            QByteArray xml;
            QString operation;
            bool answered = false, refused = false, succeeded = false, storeFailed = false,
                 directoryDown = false;
            QString dossierToken;
        };
        auto answer = std::make_shared<Answer>();
        auto work = [answer, service, action, body, context](ExamService &examService) {
            const SoapRequest soap = SoapMessage::parseRequest(service, action, body);
            if (!soap.operation)
                return;
            answer->operation = soap.operation->name;
            const CallOutcome outcome = examService.call(soap, context);
            answer->refused = outcome.signInRefused;
            answer->dossierToken = outcome.dossierToken;
            answer->directoryDown = outcome.directoryDown;
            if (!outcome.result)
                return;
            answer->answered = true;
            const QString code = outcome.result->value(u"m_CodeRet").toString();
            answer->succeeded = code == u"RET_OK"_s;
            answer->storeFailed = code == u"RET_DB_CONNECT_ERR"_s;
            answer->xml = SoapMessage::response(*soap.operation, *outcome.result);
        };
        auto done = [this, answer, ticket, respond, secure, throttled, requestId](bool ran) {
            if (throttled)
                m_gate->throttle().finish(ticket, ran, answer->refused, answer->succeeded, nowMs());
            const QByteArray operation =
                answer->operation.isEmpty() ? QByteArray("soap") : answer->operation.toLatin1();
            if (!ran)
                return respond(named(busy(), operation));
            auto &metrics = ServerMetrics::instance();
            if (answer->refused)
                metrics.signInFailures.fetch_add(1, std::memory_order_relaxed);
            if (!answer->answered) {
                qCWarning(lcHttp).noquote() << "request" << requestId << answer->operation
                                            << "failed: the server could not make its answer";
                return respond(
                    named(fault(false, u"The server could not answer "_s + answer->operation), operation));
            }
            HttpResponse r = named(xml(answer->xml), operation);
            if (answer->storeFailed) {
                // Answered as the protocol wants (a result code), but a failure all the same.
                (answer->directoryDown ? metrics.directoryErrors : metrics.storeErrors)
                    .fetch_add(1, std::memory_order_relaxed);
                r.failure = "RET_DB_CONNECT_ERR";
                qCWarning(lcHttp).noquote()
                    << "request" << requestId << answer->operation << "failed:"
                    << (answer->directoryDown ? "the directory did not answer" : "the store did not answer");
            }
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
        };
        const bool queued = throttled && pool == &m_pool
                                ? runSignIn(SignInThrottle::addressKey(context.peer.toString()),
                                            ticket.ownDelayMs > 0, std::move(work), std::move(done))
                                : runOnWorker(throttled ? static_cast<QObject *>(m_gate) : respond.home(),
                                              std::move(work), std::move(done), pool);
        if (!queued) {
            if (throttled)
                m_gate->throttle().finish(ticket, false, false, false, nowMs());
            respond(named(busy(), "soap"));
        }
    };
    if (ticket.delayMs == 0)
        return run();
    // A throttled sign-in: it runs later, the server goes on meanwhile.
    ServerMetrics::instance().signInThrottled.fetch_add(1, std::memory_order_relaxed);
    qCInfo(lcHttp).noquote() << "request" << requestId << "sign-in slowed down by" << ticket.delayMs
                             << "ms after repeated failures";
    QTimer::singleShot(ticket.delayMs, m_gate, [this, run, respond, ticket]() {
        if (respond.alive())
            run();
        else
            m_gate->throttle().finish(ticket, false, false, false, nowMs());
    });
}

// On a connection thread.
void ImageServer::serveSignOut(const HttpRequest &request, const HttpConnection::Responder &respond) {
    // A patient file's session comes in its cookie, a doctor's as "Authorization: Bearer TOKEN"
    // (the m_sUserId of his sign-in). Either ends in the store, at every instance.
    const QByteArray authorization = request.header("authorization");
    const bool viaCookie = !authorization.startsWith("Bearer ");
    const QString token = viaCookie ? QString::fromLatin1(request.cookie(kDossierCookie.toByteArray()))
                                    : QString::fromLatin1(authorization.mid(7).trimmed());
    const bool secure = m_tls || request.header("x-forwarded-proto").trimmed().toLower() == "https";
    struct Ended {
        bool ok = false;
        QString kind, loginKey;
    };
    auto ended = std::make_shared<Ended>();
    const QHostAddress peer = request.peer;
    const bool queued = runOnWorker(
        respond.home(),
        [ended, token, peer](ExamService &service) {
            const Result<std::optional<SessionStore::Doctor>> session = service.endSession(token, peer);
            ended->ok = session.ok();
            if (session && session.value()) {
                ended->kind = session.value()->kind;
                ended->loginKey = session.value()->loginKey;
            }
        },
        [ended, respond, viaCookie, secure](bool ran) {
            if (!ran || !ended->ok)
                return respond(named(busy(), "sign-out"));
            HttpResponse r = HttpResponse::text(200, "Signed out.");
            if (viaCookie) {
                QByteArray cookie =
                    kDossierCookie.toByteArray() + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict";
                if (secure)
                    cookie += "; Secure";
                r.headers.emplaceBack("Set-Cookie", cookie);
            }
            respond(named(r, "sign-out"));
        });
    if (!queued)
        respond(named(busy(), "sign-out"));
}

void ImageServer::serveImage(const HttpRequest &request, const HttpConnection::Responder &respond) {
    // Only the addresses handed out at sign-in: signed, unexpired, unaltered. Checked before
    // anything is looked up.
    // ...in the one spelling it was handed out in.
    if (!UrlSigner::expiryWellFormed(request.rawQuery))
        return respond(named(HttpResponse::text(400, "The address's expiry is malformed."), "image"));
    static const QByteArray kImage = QByteArrayLiteral("image");
    if (!m_signer.verify(request.path, request.rawQuery, QDateTime::currentSecsSinceEpoch()))
        return respond(named(HttpResponse::text(404, "No such image."), kImage));
    sendImageFile(request.path.mid(8), respond, kImage);
}

void ImageServer::sendImageFile(const QString &relative, const HttpConnection::Responder &respond,
                                const QByteArray &operation, bool dicom) {
    // Only plain relative paths of pictures: no dot segments, no empty segments, no backslashes
    // or control characters; the open-file cache checks that the file lies inside the folder.
    bool plain = !relative.isEmpty();
    for (qsizetype start = 0; plain && start <= relative.size();) {
        qsizetype end = relative.indexOf(u'/', start);
        if (end < 0)
            end = relative.size();
        const QStringView s = QStringView(relative).sliced(start, end - start);
        plain = !s.isEmpty() && s != u"." && s != u".." && !s.contains(u'\\') &&
                std::none_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() < 0x20; });
        start = end + 1;
    }
    const OpenFilePtr picture = plain ? m_files.open(relative) : OpenFilePtr();
    if (!picture)
        return respond(named(HttpResponse::text(404, "No such image."), operation));
    // The DICOM form of a picture lies next to it (CT and MR of the WADO exams): a picture
    // without one is not acceptable in that form.
    OpenFilePtr served = picture;
    if (dicom) {
        served = relative.endsWith(u".jpg"_s) ? m_files.open(relative.chopped(4) + u".dcm"_s) : OpenFilePtr();
        if (!served)
            return respond(
                named(HttpResponse::text(406, "This object is served as image/jpeg only."), operation));
    }
    // Literals: no allocation for them at each picture.
    static const QByteArray kDicom = QByteArrayLiteral("application/dicom"),
                            kJpeg = QByteArrayLiteral("image/jpeg");
    static const QByteArray kCacheControl = QByteArrayLiteral("Cache-Control"),
                            kPrivate = QByteArrayLiteral("private, max-age=3600");
    HttpResponse r;
    r.operation = operation;
    r.contentType = dicom ? kDicom : kJpeg;
    r.file = served;
    // The address is a capability of one session: a shared cache must not keep it.
    r.headers.emplaceBack(kCacheControl, kPrivate);
    respond(r);
}

QString ImageServer::cachedWado(const QString &key) {
    std::lock_guard lock(m_wadoMutex);
    const auto it = m_wado.constFind(key);
    if (it == m_wado.cend() || m_clock.elapsed() - it->atMs >= kWadoLookupValidMs)
        return QString();
    return it->file;
}

void ImageServer::rememberWado(const QString &key, const QString &file) {
    std::lock_guard lock(m_wadoMutex);
    if (m_wado.size() >= kMaxWadoLookups) {
        const qint64 now = m_clock.elapsed();
        m_wado.removeIf([&](const auto &it) { return now - it.value().atMs >= kWadoLookupValidMs; });
        if (m_wado.size() >= kMaxWadoLookups)
            m_wado.clear();
    }
    m_wado.insert(key, WadoLookup{file, m_clock.elapsed()});
}

void ImageServer::serveWado(const HttpRequest &request, HttpConnection::Responder respond) {
    const QUrlQuery query(request.rawQuery);
    const QString requestType = query.queryItemValue(u"requestType"_s, QUrl::FullyDecoded);
    const QString study = query.queryItemValue(u"studyUID"_s, QUrl::FullyDecoded);
    const QString series = query.queryItemValue(u"seriesUID"_s, QUrl::FullyDecoded);
    const QString object = query.queryItemValue(u"objectUID"_s, QUrl::FullyDecoded);
    const QString contentType = query.queryItemValue(u"contentType"_s, QUrl::FullyDecoded);
    if (requestType != u"WADO" || study.isEmpty() || series.isEmpty() || object.isEmpty())
        return respond(
            named(HttpResponse::text(
                      400, "A WADO request needs requestType=WADO, studyUID, seriesUID and objectUID."),
                  "wado"));
    const bool dicom = contentType == u"application/dicom";
    if (!contentType.isEmpty() && contentType != u"image/jpeg" && !dicom)
        return respond(
            named(HttpResponse::text(406, "Only image/jpeg and application/dicom are served."), "wado"));
    const QByteArray operation = dicom ? "wado-dicom" : "wado";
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
        return respond(named(HttpResponse::text(400, "The address's expiry is malformed."), "wado"));
    if (!m_signer.verify(request.path, signedQuery, QDateTime::currentSecsSinceEpoch()))
        return respond(named(HttpResponse::text(404, "No such object."), operation));
    // An object asked again (a series scrolled once more, another device on the same exam)
    // needs no look-up in the store.
    const QString key = study + u'|' + series + u'|' + object;
    const QString known = cachedWado(key);
    if (!known.isEmpty())
        return sendImageFile(known, respond, operation, dicom);
    struct Found {
        QString file;
        bool dbError = false;
    };
    auto found = std::make_shared<Found>();
    const bool queued = runOnWorker(
        respond.home(),
        [found, study, series, object](ExamService &service) {
            const Result<QString> file = service.wadoFile(study, series, object);
            found->dbError = !file;
            found->file = file ? *file : QString();
        },
        [this, found, respond, dicom, operation, key](bool ran) {
            if (!ran || found->dbError) {
                HttpResponse r = named(busy(), operation);
                if (found->dbError)
                    ServerMetrics::instance().storeErrors.fetch_add(1, std::memory_order_relaxed);
                return respond(r);
            }
            if (found->file.isEmpty())
                return respond(named(HttpResponse::text(404, "No such object."), operation));
            rememberWado(key, found->file);
            sendImageFile(found->file, respond, operation, dicom);
        });
    if (!queued)
        respond(named(busy(), operation));
}

} // namespace mirelo::server
