// ImageServer: the HTTP side of the reference server: service descriptions, SOAP calls, pictures
// and WADO retrieval, health and readiness, over plain TCP or TLS. This thread accepts the
// connections and hands each to one of a few connection threads (ConnectionLoop), which read the
// requests and send the pictures from the open-file cache; SOAP calls (parsing, key derivation,
// store queries) run on a small worker pool, each thread with its own ExamService. The sign-ins
// meet their throttle and their queue on a thread of their own (the gate), so that a flood of
// them never holds up the accepting of connections, the pictures or the searches. Bounds:
// connections per address and in all, queued answers in all, waiting calls, and the sign-in
// throttle.
#pragma once

#include "ConnectionLoop.h"
#include "ExamService.h"
#include "HealthProbe.h"
#include "HttpConnection.h"
#include "LdapDirectory.h"
#include "OpenFileCache.h"
#include "ServerDatabase.h"
#include "SignInThrottle.h"
#include "UrlSigner.h"
#include "archive/ArchiveConfig.h"

#include <QDir>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QSslConfiguration>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <mutex>

QT_BEGIN_NAMESPACE
class QTcpServer;
class QTcpSocket;
QT_END_NAMESPACE

namespace mirelo::server {

class ImageServer : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxRequestBytes = HttpConnection::kMaxBodyBytes;
    static constexpr int kMaxConnectionsPerAddress = 128;
    static constexpr int kMaxConnections = 4000;
    static constexpr qint64 kMaxQueuedBytesInAll = 256ll << 20;
    static constexpr int kMaxWaitingCalls = 512;
    // Sign-ins wait in a queue per address (the client's, as the throttle counts it) and are
    // taken from each address in turn onto a pool of their own: a crowd of sign-ins (unknown
    // identifiers cost a key derivation too) never holds up the searches, and one address's
    // crowd never holds up another address's sign-in. The addresses that the throttle holds back
    // (past their free failures) wait behind those that it does not.
    static constexpr int kMaxWaitingSignIns = 2048;
    static constexpr int kMaxWaitingSignInsPerAddress = 16;
    // The share of the connections kept for addresses that hold none yet, so that a few
    // addresses cannot take them all.
    static constexpr int kNewAddressSharePercent = 10;
    // From this share of the places taken on, quiet connections are closed sooner (see
    // ConnectionLoop::kPressureIdleMs).
    static constexpr int kPressurePercent = 75;
    // A call that could not start on a worker within this time is answered "busy" (503).
    static constexpr int kMaxCallWaitMs = 15000;

    // A SQLite store locked by another process holds the sign-in throttle (on the gate, the
    // thread of every sign-in) this long at most; the throttle then lets the attempt through.
    static constexpr int kThrottleBusyTimeoutMs = 200;
    // A database that does not answer is asked again by the throttle this often at most: a
    // connection attempt to an unreachable host holds this thread up to the connect time-out.
    static constexpr int kThrottleRetryPauseMs = 10000;

    // A WADO object's file, once looked up, is not asked of the store again for this long.
    static constexpr int kWadoLookupValidMs = 10000;
    static constexpr int kMaxWadoLookups = 4096;

    ImageServer(const QString &dataDir, const StoreLocation &store, QObject *parent = nullptr);
    ~ImageServer() override;

    // Loads the address-signing key (creating it when missing). An error text, empty on success.
    QString prepare();
    // Listens on address:port (0 picks a free port); with a TLS configuration, HTTPS only.
    // Returns the bound port, or why nothing listens.
    Result<quint16> start(const QHostAddress &address, quint16 port, const QSslConfiguration *tls);
    bool isTls() const { return m_tls; }
    // Makes the server a gateway to that DICOMweb archive; before start().
    void setArchive(const archive::ArchiveConfig &config) { m_archive = config; }
    // Reverse proxies (a load balancer in front of several instances) whose connections are not
    // held to the per-address bound, and whose requests name their client in the last entry of
    // X-Forwarded-For and their scheme in X-Forwarded-Proto. Those headers from anyone else are
    // ignored.
    void setTrustedProxies(const QList<QHostAddress> &proxies) { m_trustedProxies = proxies; }
    // The bound over all connections (kMaxConnections unless told otherwise); before start().
    void setMaxConnections(int count) { m_maxConnections = std::max(count, 10); }
    // Doctors and radiologists without a local account sign in against this directory; before start().
    void setDirectory(std::shared_ptr<const LdapDirectory> directory) { m_directory = std::move(directory); }

    // The TLS settings the server accepts: TLS 1.2 and 1.3 with forward-secret AEAD suites only.
    static void restrictTls(QSslConfiguration &config);

    // Resolves the images folder again and forgets the open files and WADO look-ups (SIGHUP:
    // the folder was moved, or pictures replaced).
    void reloadFolders();
    // Connection threads: the cores this process may use, at most kMaxConnectionThreads;
    // before start().
    static int defaultConnectionThreads();
    static constexpr int kMaxConnectionThreads = 8;
    void setConnectionThreads(int count) { m_loopCount = std::clamp(count, 1, kMaxConnectionThreads); }

private:
    void accept(QTcpSocket *socket);
    void onConnectionClosed(const QHostAddress &peer);
    void notePressure();
    void serveHealth(const HttpRequest &request, const HttpConnection::Responder &respond);
    void handle(const HttpRequest &request, HttpConnection::Responder respond);
    void serveDescription(const HttpRequest &request, const HttpConnection::Responder &respond,
                          const QString &service);
    void serveSoap(const HttpRequest &request, HttpConnection::Responder respond, const QString &service);
    void serveImage(const HttpRequest &request, const HttpConnection::Responder &respond);
    void serveWado(const HttpRequest &request, HttpConnection::Responder respond);
    // dicom: the picture's DICOM form (application/dicom) instead of the JPEG.
    void sendImageFile(const QString &relative, const HttpConnection::Responder &respond,
                       const QByteArray &operation, bool dicom = false);
    QString baseUrl(const HttpRequest &request) const;
    // The request as seen from its client: through a trusted proxy, the client's address; from
    // anyone else, without the proxy headers.
    HttpRequest fromClient(const HttpRequest &request) const;
    bool isTrustedProxy(const QHostAddress &peer) const;

    // Runs work on pool (the general one when null, or the archive's) with the worker's own
    // ExamService, then done(ran) on the thread of context; ran is false when the call waited too
    // long for a worker and was skipped. Refused (false, and done is never called) when too many
    // calls wait already.
    bool runOnWorker(QObject *context, std::function<void(ExamService &)> work,
                     std::function<void(bool ran)> done, QThreadPool *pool = nullptr);
    // On the gate: a sign-in's work on the sign-in pool, after the waiting sign-ins of the other
    // addresses before it (see kMaxWaitingSignIns), and after those of every address without
    // failures when it is suspect (the throttle held it back); false when its address or all wait
    // too many already.
    bool runSignIn(const QString &address, bool suspect, std::function<void(ExamService &)> work,
                   std::function<void(bool ran)> done);
    void startSignIns();
    void serveSignOut(const HttpRequest &request, const HttpConnection::Responder &respond);
    QString cachedWado(const QString &key);
    void rememberWado(const QString &key, const QString &file);
    // A call once read: on the gate for a sign-in (throttleKey names what it tries), else on the
    // connection's thread.
    void callService(const QString &service, const HttpRequest &request,
                     const HttpConnection::Responder &respond, const QString &throttleKey,
                     const QString &operationName);

    QString m_dataDir;
    QString m_imagesDir;
    OpenFileCache m_files;
    struct WadoLookup {
        QString file;
        qint64 atMs = 0;
    };
    std::mutex m_wadoMutex;
    QHash<QString, WadoLookup> m_wado;
    QElapsedTimer m_clock;
    StoreLocation m_store;
    std::optional<archive::ArchiveConfig> m_archive;
    UrlSigner m_signer;
    // The gate: the thread of the sign-in throttle (with its own connection to the store, made
    // and used there) and of the sign-ins' queue.
    struct Gate;
    QThread *m_gateThread = nullptr;
    Gate *m_gate = nullptr;
    QThreadPool m_pool;
    QThreadPool m_signInPool;
    int m_waitingSignIns = 0, m_runningSignIns = 0, m_runningSuspectSignIns = 0;
    QHash<QString, QList<std::function<void()>>> m_signInQueues; // by address
    QStringList m_signInTurns;                                   // the addresses without failures, in turn
    QStringList m_suspectSignInTurns;                            // the others, in turn
    int m_maxConnections = kMaxConnections;
    QThreadPool m_archivePool; // the calls that ask the archive
    std::shared_ptr<const LdapDirectory> m_directory;
    std::atomic<int> m_waitingCalls{0};
    bool m_tls = false;
    int m_loopCount = 1;
    QList<QThread *> m_loopThreads;
    QList<ConnectionLoop *> m_loops;
    ConnectionLoop *m_tlsLoop = nullptr; // on this thread
    int m_nextLoop = 0;
    int m_openConnections = 0;
    bool m_underPressure = false;
    std::atomic<int> m_openGauge{0};
    QHash<QHostAddress, int> m_perAddress;
    std::unique_ptr<HealthProbe> m_health;
    QList<QHostAddress> m_trustedProxies;
};

} // namespace mirelo::server
