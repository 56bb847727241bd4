#include "ImageServer.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcHttp, "mirelo.server.http")

namespace mirelo::server {

using namespace Qt::StringLiterals;
using Status = QHttpServerResponder::StatusCode;

namespace {

constexpr const char *kBytesProperty = "mireloRequestBytes";
constexpr qint64 kMaxImageBytes = 64 << 20;

// Bounds what one request may send before the HTTP layer buffers it: the bytes received since
// the last complete request are counted, and a declared Content-Length is checked as soon as the
// head has arrived. Connected before the HTTP layer's own reader, so it runs first.
void installRequestGuard(QTcpSocket *socket) {
    socket->setProperty(kBytesProperty, qint64(0));
    QObject::connect(socket, &QIODevice::readyRead, socket, [socket]() {
        const qint64 before = socket->property(kBytesProperty).toLongLong();
        const qint64 seen = before + socket->bytesAvailable();
        socket->setProperty(kBytesProperty, seen);
        bool tooLarge = seen > ImageServer::kMaxRequestBytes;
        if (!tooLarge && before == 0) {
            const QByteArray head = socket->peek(16384);
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end > 0) {
                for (const QByteArray &line : head.left(end).split('\n')) {
                    const qsizetype colon = line.indexOf(':');
                    if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
                        bool ok = false;
                        const qint64 length = line.mid(colon + 1).trimmed().toLongLong(&ok);
                        tooLarge = !ok || length > ImageServer::kMaxRequestBytes;
                    }
                }
            }
        }
        if (tooLarge) {
            QObject::disconnect(socket, &QIODevice::readyRead, nullptr, nullptr);
            socket->write("HTTP/1.1 413 Payload Too Large\r\nContent-Type: text/plain\r\n"
                          "Content-Length: 26\r\nConnection: close\r\n\r\nThe request is too large.\n");
            socket->disconnectFromHost();
        }
    });
}

class GuardedTcpServer : public QTcpServer {
public:
    using QTcpServer::QTcpServer;
    QTcpSocket *nextPendingConnection() override {
        QTcpSocket *socket = QTcpServer::nextPendingConnection();
        if (socket)
            installRequestGuard(socket);
        return socket;
    }
};

class GuardedSslServer : public QSslServer {
public:
    using QSslServer::QSslServer;
    QTcpSocket *nextPendingConnection() override {
        QTcpSocket *socket = QSslServer::nextPendingConnection();
        if (socket)
            installRequestGuard(socket);
        return socket;
    }
};

QByteArray header(const QHttpServerRequest &request, const QByteArray &name) {
    for (const auto &[key, value] : request.headers())
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return QByteArray();
}

void writeText(QHttpServerResponder &responder, Status status, const QByteArray &text) {
    responder.write(text + '\n', "text/plain; charset=utf-8", status);
}

void writeXml(QHttpServerResponder &responder, const QByteArray &xml, Status status = Status::Ok) {
    responder.write(xml, "text/xml; charset=utf-8", status);
}

void writeFault(QHttpServerResponder &responder, bool client, const QString &message) {
    writeXml(responder, SoapMessage::fault(client, message), Status::InternalServerError);
}

QString methodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return u"GET"_s;
    case QHttpServerRequest::Method::Post:
        return u"POST"_s;
    case QHttpServerRequest::Method::Head:
        return u"HEAD"_s;
    default:
        return u"other"_s;
    }
}

} // namespace

ImageServer::ImageServer(const QString &dataDir, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_imagesDir(QDir(dataDir).filePath(u"images"_s))
    , m_service(QDir(dataDir).filePath(u"mirelo.sqlite"_s)) {
    m_clock.start();
}

quint16 ImageServer::start(const QHostAddress &address, quint16 port, const QSslConfiguration *tls,
                           QString *error) {
    QTcpServer *server = nullptr;
    if (tls) {
        auto *ssl = new GuardedSslServer(this);
        ssl->setSslConfiguration(*tls);
        server = ssl;
    } else {
        server = new GuardedTcpServer(this);
    }
    if (!server->listen(address, port)) {
        if (error)
            *error = server->errorString();
        delete server;
        return 0;
    }
    bind(server);
    m_tls = tls != nullptr;
    return server->serverPort();
}

QString ImageServer::baseUrl(const QHttpServerRequest &request, QTcpSocket *socket) const {
    static const QRegularExpression hostPattern(
        u"^(?:[A-Za-z0-9.\\-]{1,253}|\\[[0-9A-Fa-f:.]{2,45}\\])(?::[0-9]{1,5})?$"_s);
    const QString scheme = m_tls ? u"https"_s : u"http"_s;
    const QString host = QString::fromLatin1(header(request, "host")).trimmed();
    if (hostPattern.match(host).hasMatch())
        return scheme + u"://"_s + host;
    // No usable Host header: the address the connection came in on.
    const QHostAddress local = socket->localAddress();
    const QString address =
        local.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + local.toString() + u']' : local.toString();
    return scheme + u"://"_s + address + u':' + QString::number(socket->localPort());
}

bool ImageServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) {
    socket->setProperty(kBytesProperty, qint64(0));
    const QString path = request.url().path(QUrl::FullyDecoded);
    const auto method = request.method();
    qCDebug(lcHttp) << methodName(method) << request.url().path(QUrl::FullyEncoded);
    // GET only: the HTTP layer would send a body after the head of a HEAD answer.
    const bool readMethod = method == QHttpServerRequest::Method::Get;

    for (const QString &service : ServiceCatalogue::serviceNames()) {
        if (path.compare(u'/' + service + u".svc"_s, Qt::CaseInsensitive) != 0)
            continue;
        if (readMethod) {
            serveDescription(request, socket, service);
        } else if (method == QHttpServerRequest::Method::Post) {
            serveSoap(request, socket, service);
        } else {
            QHttpServerResponder responder = makeResponder(request, socket);
            writeText(responder, Status::MethodNotAllowed,
                      "Use GET for the description, POST for the operations.");
        }
        return true;
    }
    if (path.startsWith(u"/images/"_s) && readMethod) {
        serveImage(request, socket, path.mid(8));
        return true;
    }
    if (path == u"/wado" && readMethod) {
        serveWado(request, socket);
        return true;
    }
    missingHandler(request, socket);
    return true;
}

void ImageServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) {
    QHttpServerResponder responder = makeResponder(request, socket);
    writeText(responder, Status::NotFound, "Not found.");
}

void ImageServer::serveDescription(const QHttpServerRequest &request, QTcpSocket *socket,
                                   const QString &service) {
    QHttpServerResponder responder = makeResponder(request, socket);
    const QString query = request.url().query(QUrl::FullyDecoded);
    const QString base = baseUrl(request, socket);
    if (query.compare(u"wsdl"_s, Qt::CaseInsensitive) == 0) {
        writeXml(responder, ServiceCatalogue::wsdl(service, base, false));
    } else if (query.compare(u"singleWsdl"_s, Qt::CaseInsensitive) == 0) {
        writeXml(responder, ServiceCatalogue::wsdl(service, base, true));
    } else if (query.startsWith(u"xsd=xsd"_s, Qt::CaseInsensitive) && query.size() == 8 &&
               query.at(7).isDigit()) {
        const QByteArray part = ServiceCatalogue::schemaPart(service, query.at(7).digitValue(), base);
        if (part.isEmpty())
            writeText(responder, Status::NotFound, "No such schema part.");
        else
            writeXml(responder, part);
    } else if (query.isEmpty()) {
        writeText(responder, Status::Ok,
                  (service + u": SOAP 1.1 service. Its description is at "_s + base + u'/' + service +
                   u".svc?wsdl"_s)
                      .toUtf8());
    } else {
        writeText(responder, Status::NotFound, "Unknown query.");
    }
}

void ImageServer::serveSoap(const QHttpServerRequest &request, QTcpSocket *socket, const QString &service) {
    QHttpServerResponder responder = makeResponder(request, socket);
    const QByteArray body = request.body();
    if (body.size() > kMaxRequestBytes) {
        writeText(responder, Status::PayloadTooLarge, "The request is too large.");
        return;
    }
    const QByteArray contentType = header(request, "content-type").toLower();
    if (!contentType.startsWith("text/xml")) {
        writeFault(responder, true,
                   u"The request is not a SOAP 1.1 message: its content type is "_s +
                       (contentType.isEmpty() ? u"missing"_s : QString::fromLatin1(contentType)));
        return;
    }
    const SoapRequest soap = SoapMessage::parseRequest(service, header(request, "soapaction"), body);
    if (!soap.error.isEmpty()) {
        writeFault(responder, true, soap.error);
        return;
    }
    const CallContext context{baseUrl(request, socket), request.remoteAddress()};
    const QString key = ExamService::signInKey(soap);
    const qint64 delay = key.isEmpty() ? 0 : m_throttle.reserve(key, m_clock.elapsed());

    auto run = [this, soap, context, key, delay](QHttpServerResponder &out) {
        const CallOutcome outcome = m_service.call(soap, context);
        if (!key.isEmpty()) {
            if (outcome.signInRefused)
                m_throttle.recordFailure(key, m_clock.elapsed());
            else if (outcome.result && outcome.result->value(u"m_CodeRet") == u"RET_OK"_s)
                m_throttle.recordSuccess(key);
        }
        if (!outcome.result) {
            writeFault(out, false, u"The server could not answer "_s + soap.operation->name);
            return;
        }
        out.write(
            SoapMessage::response(*soap.operation, *outcome.result),
            {{"Content-Type", "text/xml; charset=utf-8"}, {"X-Sign-In-Delay-Ms", QByteArray::number(delay)}},
            Status::Ok);
    };
    if (delay == 0) {
        run(responder);
        return;
    }
    // A throttled sign-in: the answer is computed and sent later, the server goes on meanwhile.
    qCInfo(lcHttp) << "sign-in slowed down by" << delay << "ms after repeated failures";
    auto pending = std::make_shared<QHttpServerResponder>(std::move(responder));
    QTimer::singleShot(delay, this, [guard = QPointer<QTcpSocket>(socket), pending, run]() mutable {
        if (guard && guard->state() == QAbstractSocket::ConnectedState)
            run(*pending);
    });
}

void ImageServer::serveImage(const QHttpServerRequest &request, QTcpSocket *socket, const QString &relative,
                             bool dicom) {
    QHttpServerResponder responder = makeResponder(request, socket);
    // Only plain relative paths of known pictures: no dot segments, no empty segments, no
    // backslashes or control characters, and the file must lie inside the images folder.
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
        !file.isFile() || file.size() > kMaxImageBytes || !m_service.imageServed(relative)) {
        writeText(responder, Status::NotFound, "No such image.");
        return;
    }
    // The DICOM form of a picture lies next to it (CT and MR only): a picture without one is
    // not acceptable in that form.
    const QString served = dicom ? canonical.chopped(4) + u".dcm"_s : canonical;
    if (dicom && (!canonical.endsWith(u".jpg"_s) || !QFileInfo(served).isFile())) {
        writeText(responder, Status::NotAcceptable, "This object is served as image/jpeg only.");
        return;
    }
    QFile f(served);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxImageBytes) {
        writeText(responder, Status::NotFound, "No such image.");
        return;
    }
    responder.write(f.readAll(), dicom ? "application/dicom" : "image/jpeg");
}

void ImageServer::serveWado(const QHttpServerRequest &request, QTcpSocket *socket) {
    const QUrlQuery query = request.query();
    const QString requestType = query.queryItemValue(u"requestType"_s, QUrl::FullyDecoded);
    const QString study = query.queryItemValue(u"studyUID"_s, QUrl::FullyDecoded);
    const QString series = query.queryItemValue(u"seriesUID"_s, QUrl::FullyDecoded);
    const QString object = query.queryItemValue(u"objectUID"_s, QUrl::FullyDecoded);
    const QString contentType = query.queryItemValue(u"contentType"_s, QUrl::FullyDecoded);
    if (requestType != u"WADO" || study.isEmpty() || series.isEmpty() || object.isEmpty()) {
        QHttpServerResponder responder = makeResponder(request, socket);
        writeText(responder, Status::BadRequest,
                  "A WADO request needs requestType=WADO, studyUID, seriesUID and objectUID.");
        return;
    }
    const bool dicom = contentType == u"application/dicom";
    if (!contentType.isEmpty() && contentType != u"image/jpeg" && !dicom) {
        QHttpServerResponder responder = makeResponder(request, socket);
        writeText(responder, Status::NotAcceptable, "Only image/jpeg and application/dicom are served.");
        return;
    }
    const QString file = m_service.wadoFile(study, series, object);
    if (file.isEmpty()) {
        QHttpServerResponder responder = makeResponder(request, socket);
        writeText(responder, Status::NotFound, "No such object.");
        return;
    }
    serveImage(request, socket, file, dicom);
}

} // namespace mirelo::server
