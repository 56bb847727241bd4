// ImageServer: the HTTP side of the reference server: service descriptions, SOAP calls, pictures
// and WADO retrieval, over plain TCP or TLS. Connections are read by HttpConnection on this
// thread, which also sends the pictures; SOAP calls (parsing, key derivation, store queries) run
// on a small worker pool, each thread with its own ExamService. Bounds: connections per address
// and in all, queued answers in all, waiting calls, and the sign-in throttle.
#pragma once

#include "ExamService.h"
#include "HttpConnection.h"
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
    // The share of the connections kept for addresses that hold none yet, so that a few
    // addresses cannot fill them all; when even those are taken, the idlest connection that has
    // been quiet at least kMinIdleToCloseMs is closed for the newcomer.
    static constexpr int kNewAddressSharePercent = 10;
    static constexpr int kMinIdleToCloseMs = 1000;
    // Above this share of the connections, idle keep-alive connections close after
    // kIdleTimeoutUnderPressureMs instead of HttpConnection::kIdleTimeoutMs.
    static constexpr int kPressurePercent = 75;
    static constexpr int kIdleTimeoutUnderPressureMs = 2000;
    static constexpr qint64 kMaxQueuedBytesInAll = 256ll << 20;
    static constexpr int kMaxWaitingCalls = 512;
    static constexpr int kMaxWaitingSignIns = 2048;
    static constexpr int kMaxWaitingSignInsPerAddress = 16;
    // A call that could not start on a worker within this time is answered "busy" (503).
    static constexpr int kMaxCallWaitMs = 15000;

    // A SQLite store locked by another process holds the sign-in throttle (on the thread that
    // answers everyone) this long at most; the throttle then lets the attempt through.
    static constexpr int kThrottleBusyTimeoutMs = 200;
    // A database that does not answer is asked again by the throttle this often at most: a
    // connection attempt to an unreachable host holds this thread up to the connect time-out.
    static constexpr int kThrottleRetryPauseMs = 10000;

    ImageServer(const QString &dataDir, const StoreLocation &store, QObject *parent = nullptr);
    ~ImageServer() override;

    // Loads the address-signing key (creating it when missing). An error text, empty on success.
    QString prepare();
    // Listens on address:port (0 picks a free port); with a TLS configuration, HTTPS only.
    // Returns the bound port, or 0 with an error text.
    quint16 start(const QHostAddress &address, quint16 port, const QSslConfiguration *tls, QString *error);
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

    // The TLS settings the server accepts: TLS 1.2 and 1.3 with forward-secret AEAD suites only.
    static void restrictTls(QSslConfiguration &config);

private:
    void accept(QTcpSocket *socket);
    void handle(const HttpRequest &request, HttpConnection::Responder respond);
    void serveDescription(const HttpRequest &request, const HttpConnection::Responder &respond,
                          const QString &service);
    void serveSoap(const HttpRequest &request, HttpConnection::Responder respond, const QString &service);
    void serveImage(const HttpRequest &request, const HttpConnection::Responder &respond);
    void serveSignOut(const HttpRequest &request, const HttpConnection::Responder &respond);
    void serveWado(const HttpRequest &request, HttpConnection::Responder respond);
    // dicom: the picture's DICOM form (application/dicom) instead of the JPEG.
    void sendImageFile(const QString &relative, const HttpConnection::Responder &respond, bool dicom = false);
    QString baseUrl(const HttpRequest &request) const;
    // The request as seen from its client: through a trusted proxy, the client's address; from
    // anyone else, without the proxy headers.
    HttpRequest fromClient(const HttpRequest &request) const;
    bool isTrustedProxy(const QHostAddress &peer) const;
    bool roomForMore() const;
    // Whether a connection from an address that holds count connections may be taken now,
    // closing the idlest one for a newcomer when every place is taken.
    bool makeRoomFor(int count);
    void notePressure();
    void onBytesSent();

    // Runs work on the pool with the worker's own ExamService, then done(ran) on this thread;
    // ran is false when the call waited too long for a worker and was skipped. Refused (false,
    // and done is never called) when too many calls wait already.
    // With a sign-in address (the client's, as the throttle counts it): on the pool of the key
    // derivations, so that a crowd of sign-ins never holds up the searches, taken from the
    // waiting sign-ins of each address in turn, so that one address's crowd never holds up the
    // sign-in of another.
    bool runOnWorker(std::function<void(ExamService &)> work, std::function<void(bool ran)> done,
                     const QString &signInAddress = QString());
    void startSignIns();
    void callService(const QString &service, const HttpRequest &request,
                     const HttpConnection::Responder &respond, const QString &throttleKey);

    QString m_dataDir;
    QDir m_imagesDir;
    StoreLocation m_store;
    std::optional<archive::ArchiveConfig> m_archive;
    UrlSigner m_signer;
    ServerDatabase m_throttleDb; // this thread's own connection
    SignInThrottle m_throttle;
    QThreadPool m_pool;
    QThreadPool m_signInPool;
    int m_waitingCalls = 0;
    int m_waitingSignIns = 0;
    int m_runningSignIns = 0;
    QHash<QString, QList<std::function<void()>>> m_signInQueues; // by address
    QStringList m_signInTurns;                                   // the addresses, in turn
    bool m_tls = false;
    QSet<HttpConnection *> m_connections;
    int m_maxConnections = kMaxConnections;
    QHash<QHostAddress, int> m_perAddress;
    QList<QHostAddress> m_trustedProxies;
};

} // namespace mirelo::server
