// ReplyCheck: how a QNetworkReply of the SOAP client is bounded while it runs (size counted as
// the bytes arrive, a minimum transfer rate, no redirect followed by Qt) and how a finished one
// turns into a fault when no usable HTTP answer came, written once for the description loader
// and the calls.
#pragma once

#include "services/soap/Fault.h"

#include <QByteArray>

#include <optional>

class QNetworkReply;
class QNetworkRequest;

namespace mirelo {

class ReplyCheck {
public:
    // Prepares a request of the SOAP client: Qt follows no redirect (the caller decides).
    static void forbidRedirects(QNetworkRequest &request);

    // Reads the body of reply as it arrives into a buffer of the reply's own (Qt's buffer stays
    // small), aborts the reply as soon as more than maxBytes arrived or an announced length is
    // larger, and aborts it when fewer than the minimum bytes of Network arrived within one of
    // its windows (a trickling peer). Certificate errors are recorded for the fault. Call it
    // right after the request is made; read the body with body().
    static void guard(QNetworkReply *reply, qint64 maxBytes);
    // The body read so far by guard() (all of it once the reply finished).
    static QByteArray body(QNetworkReply *reply);

    // The fault of a reply that brought no HTTP answer (refused, unreachable, TLS refused, an
    // untrusted certificate, timed out, too slow, too large, cut off), or nullopt when an HTTP
    // status and its body arrived. Qt 6.4 reports a transfer time-out as OperationCanceledError,
    // which this maps to the time-out.
    static std::optional<Fault> transportFault(QNetworkReply *reply);

    static int httpStatus(QNetworkReply *reply);
    static bool isRedirect(QNetworkReply *reply);
    // "HTTP 503 Service Unavailable"
    static QString httpStatusText(QNetworkReply *reply);
};

} // namespace mirelo
