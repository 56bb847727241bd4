// Network: the one QNetworkAccessManager of the process and how every request is prepared
// (transfer time-out, certificate checking, extra trusted authorities). UI thread only.
#pragma once

#include "utils/Result.h"

#include <QList>
#include <QNetworkRequest>
#include <QSslCertificate>

class QNetworkAccessManager;

namespace mirelo {

class Network {
public:
    // The idle time-out that the application sets at start-up, in milliseconds.
    static constexpr int kDefaultTransferTimeoutMs = 900000;

    // Created at first use, lives until the process ends; belongs to the thread of that first use.
    static QNetworkAccessManager *manager();

    // Time without any data moving after which a transfer is abandoned (milliseconds, > 0).
    // Applies to the manager and to every request prepared afterwards.
    static void setTransferTimeout(int ms);
    static int transferTimeout();

    // The minimum transfer rate of the SOAP client: a request during which fewer than
    // kDefaultMinimumRateBytes arrived in one window of kDefaultMinimumRateWindowMs is abandoned
    // as timed out, so a peer that trickles a byte every few seconds cannot hold a call forever
    // (the idle time-out never fires for it). A window or byte count <= 0 turns the check off.
    static constexpr qint64 kDefaultMinimumRateBytes = 1024;
    static constexpr int kDefaultMinimumRateWindowMs = 60000;
    static void setMinimumTransferRate(qint64 bytes, int windowMs);
    static qint64 minimumRateBytes();
    static int minimumRateWindow();

    // Authorities trusted in addition to the system's, for a test CA or the --ca-file of the
    // command-line client. Certificates are always verified; nothing here relaxes that.
    static void setExtraCaCertificates(const QList<QSslCertificate> &certificates);
    static QList<QSslCertificate> extraCaCertificates();
    // Reads PEM certificates from a file and adds them to the extra authorities.
    static Result<void> addCaCertificatesFromFile(const QString &path);

    // Every authority trusted for https (the system's and the extra ones) as one PEM bundle, for
    // the image transport; built once until the extra authorities change.
    static QByteArray caBundlePem();

    // A request for url with the time-out, the TLS configuration and HTTP/2 allowed.
    static QNetworkRequest request(const QUrl &url);
};

} // namespace mirelo
