// ImageServer: the HTTP side of the reference server: service descriptions, SOAP calls, pictures
// and WADO retrieval, over plain TCP or TLS, with request size bounds and the sign-in throttle.
#pragma once

#include "ExamService.h"
#include "SignInThrottle.h"

#include <QAbstractHttpServer>
#include <QDir>
#include <QElapsedTimer>
#include <QSslConfiguration>

QT_BEGIN_NAMESPACE
class QTcpServer;
QT_END_NAMESPACE

namespace mirelo::server {

class ImageServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    static constexpr qint64 kMaxRequestBytes = 1 << 20;

    ImageServer(const QString &dataDir, QObject *parent = nullptr);

    // Listens on address:port (0 picks a free port); with a TLS configuration, HTTPS only.
    // Returns the bound port, or 0 with an error text.
    quint16 start(const QHostAddress &address, quint16 port, const QSslConfiguration *tls, QString *error);
    bool isTls() const { return m_tls; }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void serveDescription(const QHttpServerRequest &request, QTcpSocket *socket, const QString &service);
    void serveSoap(const QHttpServerRequest &request, QTcpSocket *socket, const QString &service);
    // dicom: the picture's DICOM form (application/dicom) instead of the JPEG.
    void serveImage(const QHttpServerRequest &request, QTcpSocket *socket, const QString &relative,
                    bool dicom = false);
    void serveWado(const QHttpServerRequest &request, QTcpSocket *socket);
    QString baseUrl(const QHttpServerRequest &request, QTcpSocket *socket) const;

    QDir m_imagesDir;
    ExamService m_service;
    SignInThrottle m_throttle;
    QElapsedTimer m_clock;
    bool m_tls = false;
};

} // namespace mirelo::server
