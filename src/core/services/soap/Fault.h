// Fault: how every failed service call comes back, with a code and a text for the user.
//
// Codes produced by the client itself (a SOAP fault of the server keeps the server's own code):
//   "Server.Error.Request"  the HTTP request failed: refused, unreachable, TLS not spoken,
//                           description that cannot be fetched
//   "Client.Error.Timeout"  the request timed out, or too few bytes came within a window of the
//                           minimum transfer rate (contains "timeout" on purpose: isTimeout())
//   "Client.Error.Certificate"  an HTTPS server answered with a certificate the device does not
//                           trust; unlike a failed request it never starts the scheme fallback
//   "Client.Error.Description"  the service description cannot be understood
//   "Client.Error.Response"     the answer is not a SOAP answer we can read (HTML page, malformed
//                               or truncated XML, wrong value, too large, too deep, too many
//                               items or attributes, a redirect in answer to a call)
//   "Client.Error.Handler"  a promise's result handler raised an error (Promise)
#pragma once

#include <QMetaType>
#include <QString>

namespace mirelo {

struct Fault {
    QString faultCode;
    QString faultString;
    // The connection itself could not be made: refused, reset or closed before any HTTP answer,
    // TLS not spoken. Only such a failure may be the scheme's fault; an HTTP answer (503, 404, a
    // captive page), a time-out, an unknown host or an untrusted certificate never is.
    bool noConnection = false;

    // A time-out, ours or the server's: the code holds "timeout" in any case. The user reads
    // "Request Time out" for it, whatever the fault string says.
    bool isTimeout() const { return faultCode.contains(QLatin1String("timeout"), Qt::CaseInsensitive); }
};

// The event that carries one fault to the fault callbacks.
struct FaultEvent {
    Fault fault;
};

namespace FaultCodes {
inline const QString Request = QStringLiteral("Server.Error.Request");
inline const QString Timeout = QStringLiteral("Client.Error.Timeout");
inline const QString Certificate = QStringLiteral("Client.Error.Certificate");
inline const QString Description = QStringLiteral("Client.Error.Description");
inline const QString Response = QStringLiteral("Client.Error.Response");
inline const QString Handler = QStringLiteral("Client.Error.Handler");
} // namespace FaultCodes

} // namespace mirelo

Q_DECLARE_METATYPE(mirelo::Fault)
Q_DECLARE_METATYPE(mirelo::FaultEvent)
