#include "services/soap/ReplyCheck.h"

#include "utils/Network.h"

#include <QNetworkReply>
#include <QSslError>
#include <QTimer>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
// Names of the dynamic properties that carry the reason for a failure from guard's handlers to
// transportFault.
const char *const kTooLarge = "mireloTooLarge";
const char *const kTooSlow = "mireloTooSlow";
const char *const kSslErrors = "mireloSslErrors";

// What Qt may hold for us between two reads; the body itself lives in ReplyBody.
constexpr qint64 kReadBufferBytes = 256 * 1024;

// The body of one guarded reply, a child of the reply.
class ReplyBody : public QObject {
public:
    explicit ReplyBody(QNetworkReply *reply)
        : QObject(reply) {
        setObjectName(u"mireloReplyBody"_s);
    }
    // Room for `more` bytes after those held, never past the bound: an announced length is
    // reserved at once, an unknown one doubles from 64 KB. The buffer grows in place (realloc:
    // a large buffer is a mapping of its own, moved by the kernel rather than copied), so what is
    // held is at most the bound, with no second copy beside it while it grows.
    void makeRoom(qint64 more, qint64 maxBytes) {
        const qint64 needed = data.size() + more;
        if (needed <= data.capacity())
            return;
        qint64 room = qMax<qint64>(qMax<qint64>(data.capacity() * 2, 64 * 1024), needed);
        if (announced > 0)
            room = qMax(room, announced);
        data.reserve(qMin(room, maxBytes));
    }
    QByteArray data;
    qint64 announced = 0;
    qint64 inWindow = 0;
    bool started = false;
};

// ReplyBody has no Q_OBJECT, so findChild cannot tell it from another QObject child by type. The
// object name singles it out and must stay the same as in the constructor. The result is null for
// a reply that was not guarded.
ReplyBody *bodyOf(QNetworkReply *reply) {
    return reply->findChild<ReplyBody *>(u"mireloReplyBody"_s, Qt::FindDirectChildrenOnly);
}

// The errors of a connection that could not be made with the scheme asked: nothing came back
// over HTTP. An unknown host or a proxy's refusal is no such case: no other scheme would help.
bool isConnectionFailure(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

void abortAs(QNetworkReply *reply, const char *why, const QVariant &value) {
    // The first reason wins; a later limit does not overwrite it or abort again.
    if (reply->property(kTooLarge).isValid() || reply->property(kTooSlow).isValid())
        return;
    // Set before abort, because abort emits finished and a listener may ask for the fault at once.
    // Without the property the cancelled reply would be reported as a plain time-out.
    reply->setProperty(why, value);
    reply->abort();
}
} // namespace

void ReplyCheck::forbidRedirects(QNetworkRequest &request) {
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
}

void ReplyCheck::guard(QNetworkReply *reply, qint64 maxBytes) {
    auto *body = new ReplyBody(reply);
    reply->setReadBufferSize(kReadBufferBytes);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, body, [reply, body, maxBytes] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes)
            abortAs(reply, kTooLarge, maxBytes);
        else if (length.isValid() && length.toLongLong() > 0)
            body->announced = length.toLongLong();
    });
    QObject::connect(reply, &QIODevice::readyRead, body, [reply, body, maxBytes] {
        const qint64 available = reply->bytesAvailable();
        if (available <= 0)
            return;
        body->inWindow += available;
        if (body->data.size() + available > maxBytes) {
            abortAs(reply, kTooLarge, maxBytes);
            return;
        }
        // Straight into the body's buffer: no piece of its own for each read.
        body->makeRoom(available, maxBytes);
        const qsizetype at = body->data.size();
        body->data.resize(at + available);
        const qint64 read = reply->read(body->data.data() + at, available);
        body->data.resize(at + qMax<qint64>(0, read));
    });
    QObject::connect(reply, &QNetworkReply::sslErrors, body, [reply](const QList<QSslError> &errors) {
        // Never ignored: the handshake fails after this; the fault names why.
        QStringList texts;
        for (const QSslError &e : errors)
            texts << e.errorString();
        reply->setProperty(kSslErrors, texts);
    });
    const int windowMs = Network::minimumRateWindow();
    const qint64 minBytes = Network::minimumRateBytes();
    if (windowMs > 0 && minBytes > 0) {
        auto *watch = new QTimer(body);
        watch->setInterval(windowMs);
        QObject::connect(watch, &QTimer::timeout, body, [reply, body, minBytes, windowMs] {
            if (reply->isFinished())
                return;
            if (body->inWindow < minBytes)
                abortAs(reply, kTooSlow, windowMs);
            body->inWindow = 0;
        });
        QObject::connect(reply, &QNetworkReply::finished, watch, &QTimer::stop);
        // The windows begin when the request is on the wire: a request that waits for a free
        // connection of the manager is not the peer's slowness.
        auto begin = [watch, body] {
            if (!watch->isActive() && !body->started) {
                body->started = true;
                watch->start();
            }
        };
        QObject::connect(reply, &QNetworkReply::requestSent, watch, begin);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, watch, begin);
        QObject::connect(reply, &QIODevice::readyRead, watch, begin);
    }
}

QByteArray ReplyCheck::body(QNetworkReply *reply) {
    ReplyBody *b = bodyOf(reply);
    // An unguarded reply still has its whole body in Qt's buffer.
    if (!b)
        return reply->readAll();
    // Takes what no readyRead handler has read yet. The bytes move into data, so a second call
    // returns the same body.
    if (reply->bytesAvailable() > 0)
        b->data += reply->readAll();
    return b->data;
}

std::optional<Fault> ReplyCheck::transportFault(QNetworkReply *reply) {
    const QVariant tooLarge = reply->property(kTooLarge);
    if (tooLarge.isValid())
        return Fault{FaultCodes::Response,
                     u"the answer is larger than %1 MB and was abandoned"_s.arg(tooLarge.toLongLong() >> 20)};
    const QVariant tooSlow = reply->property(kTooSlow);
    if (tooSlow.isValid())
        return Fault{FaultCodes::Timeout, u"the request timed out: fewer than %1 bytes came from %2 in %3 s"_s
                                              .arg(Network::minimumRateBytes())
                                              .arg(reply->url().host())
                                              .arg(tooSlow.toInt() / 1000.0)};
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        return Fault{FaultCodes::Timeout,
                     u"the request timed out (%1)"_s.arg(reply->url().toDisplayString())};
    const QStringList sslErrors = reply->property(kSslErrors).toStringList();
    if (!sslErrors.isEmpty())
        // An HTTPS server answered with a certificate this device does not trust: no fallback
        // to another scheme can help, so the code is not the one of a failed request.
        return Fault{FaultCodes::Certificate, u"the certificate of %1 is not trusted: %2"_s.arg(
                                                  reply->url().host(), sslErrors.join(u"; "_s))};
    const bool hasStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (!hasStatus) {
        if (error == QNetworkReply::NoError) // cannot happen for HTTP; keep it a fault all the same
            return Fault{FaultCodes::Request,
                         u"no HTTP answer from %1"_s.arg(reply->url().toDisplayString())};
        Fault f{FaultCodes::Request,
                u"HTTP request to %1 failed: %2"_s.arg(reply->url().toDisplayString(), reply->errorString())};
        f.noConnection = isConnectionFailure(error);
        return f;
    }
    // A status arrived but the connection broke before the announced body was complete.
    if (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        return Fault{FaultCodes::Response, u"the answer from %1 was cut off: %2"_s.arg(
                                               reply->url().toDisplayString(), reply->errorString())};
    return std::nullopt;
}

int ReplyCheck::httpStatus(QNetworkReply *reply) {
    // Gives 0 when no status arrived.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool ReplyCheck::isRedirect(QNetworkReply *reply) {
    const int status = httpStatus(reply);
    // 304 means "not modified" and sends the client nowhere else, so it does not count as a
    // redirect.
    return status >= 300 && status <= 399 && status != 304;
}

QString ReplyCheck::httpStatusText(QNetworkReply *reply) {
    // Trimming removes the space left at the end when the server sends no reason phrase.
    return u"HTTP %1 %2"_s.arg(httpStatus(reply))
        .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
        .trimmed();
}

} // namespace mirelo
