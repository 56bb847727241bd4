#include "utils/Network.h"

#include "utils/CookieJar.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QSslConfiguration>

#include <optional>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
struct NetworkState {
    int transferTimeoutMs = Network::kDefaultTransferTimeoutMs;
    qint64 minimumRateBytes = Network::kDefaultMinimumRateBytes;
    int minimumRateWindowMs = Network::kDefaultMinimumRateWindowMs;
    QList<QSslCertificate> extraCa;
    QNetworkAccessManager *manager = nullptr;
    // Built once: reading the system's authorities on every request would cost a lot.
    std::optional<QSslConfiguration> tls;
    std::optional<QByteArray> caBundle;
};

NetworkState &state() {
    static NetworkState s;
    return s;
}
} // namespace

QNetworkAccessManager *Network::manager() {
    NetworkState &s = state();
    if (!s.manager) {
        // Never parented: it must outlive every proxy and cache, and the process ends with it.
        s.manager = new QNetworkAccessManager;
        s.manager->setTransferTimeout(s.transferTimeoutMs);
        s.manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        // Session cookies (a patient file's searches carry the one its sign-in set) live in
        // memory for the life of the process: this jar is never saved anywhere. Each goes back
        // only to the origin that set it.
        s.manager->setCookieJar(new CookieJar(s.manager));
    }
    return s.manager;
}

void Network::setTransferTimeout(int ms) {
    NetworkState &s = state();
    s.transferTimeoutMs = ms > 0 ? ms : kDefaultTransferTimeoutMs;
    if (s.manager)
        s.manager->setTransferTimeout(s.transferTimeoutMs);
}

int Network::transferTimeout() {
    return state().transferTimeoutMs;
}

void Network::setMinimumTransferRate(qint64 bytes, int windowMs) {
    state().minimumRateBytes = bytes;
    state().minimumRateWindowMs = windowMs;
}

qint64 Network::minimumRateBytes() {
    return state().minimumRateBytes;
}

int Network::minimumRateWindow() {
    return state().minimumRateWindowMs;
}

namespace {
// A cached connection keeps the TLS configuration it was opened with; new authorities must
// apply to the next request.
void dropCachedConnections() {
    state().tls.reset();
    state().caBundle.reset();
    if (state().manager)
        state().manager->clearConnectionCache();
}
} // namespace

void Network::setExtraCaCertificates(const QList<QSslCertificate> &certificates) {
    state().extraCa = certificates;
    dropCachedConnections();
}

QList<QSslCertificate> Network::extraCaCertificates() {
    return state().extraCa;
}

Result<void> Network::addCaCertificatesFromFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return makeError(u"cannot read the certificate file "_s + path + u": "_s + file.errorString());
    const QList<QSslCertificate> certs = QSslCertificate::fromData(file.read(4 * 1024 * 1024), QSsl::Pem);
    if (certs.isEmpty())
        return makeError(u"no PEM certificate in "_s + path);
    state().extraCa.append(certs);
    dropCachedConnections();
    return {};
}

QByteArray Network::caBundlePem() {
    NetworkState &s = state();
    if (!s.caBundle) {
        QByteArray pem;
        const QList<QSslCertificate> all = QSslConfiguration::systemCaCertificates() + s.extraCa;
        for (const QSslCertificate &c : all)
            pem += c.toPem();
        s.caBundle = pem;
    }
    return *s.caBundle;
}

QNetworkRequest Network::request(const QUrl &url) {
    QNetworkRequest req(url);
    req.setTransferTimeout(state().transferTimeoutMs);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    if (url.scheme() == u"https"_s) {
        NetworkState &s = state();
        if (!s.tls) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
            if (!s.extraCa.isEmpty())
                tls.setCaCertificates(tls.caCertificates() + s.extraCa);
            s.tls = tls;
        }
        req.setSslConfiguration(*s.tls);
    }
    return req;
}

} // namespace mirelo
