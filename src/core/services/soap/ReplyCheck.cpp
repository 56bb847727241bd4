#include "services/soap/ReplyCheck.h"

#include <QNetworkReply>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
const char *const kTooLarge = "mireloTooLarge";
}

void ReplyCheck::limitSize(QNetworkReply *reply, qint64 maxBytes) {
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes](qint64 received, qint64) {
                         if (received > maxBytes && !reply->property(kTooLarge).toBool()) {
                             reply->setProperty(kTooLarge, maxBytes);
                             reply->abort();
                         }
                     });
}

std::optional<Fault> ReplyCheck::transportFault(QNetworkReply *reply) {
    const QVariant tooLarge = reply->property(kTooLarge);
    if (tooLarge.isValid())
        return Fault{FaultCodes::Response,
                     u"the answer is larger than %1 MB and was abandoned"_s.arg(tooLarge.toLongLong() >> 20)};
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        return Fault{FaultCodes::Timeout,
                     u"the request timed out (%1)"_s.arg(reply->url().toDisplayString())};
    const bool hasStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (!hasStatus) {
        if (error == QNetworkReply::NoError) // cannot happen for HTTP; keep it a fault all the same
            return Fault{FaultCodes::Request,
                         u"no HTTP answer from %1"_s.arg(reply->url().toDisplayString())};
        return Fault{FaultCodes::Request, u"HTTP request to %1 failed: %2"_s.arg(
                                              reply->url().toDisplayString(), reply->errorString())};
    }
    // A status arrived but the connection broke before the announced body was complete.
    if (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        return Fault{FaultCodes::Response, u"the answer from %1 was cut off: %2"_s.arg(
                                               reply->url().toDisplayString(), reply->errorString())};
    return std::nullopt;
}

int ReplyCheck::httpStatus(QNetworkReply *reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QString ReplyCheck::httpStatusText(QNetworkReply *reply) {
    return u"HTTP %1 %2"_s.arg(httpStatus(reply))
        .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
        .trimmed();
}

} // namespace mirelo
