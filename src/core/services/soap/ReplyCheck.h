// ReplyCheck: how a finished QNetworkReply turns into a fault when no usable HTTP answer came,
// written once for the description loader and the calls.
#pragma once

#include "services/soap/Fault.h"

#include <optional>

class QNetworkReply;

namespace mirelo {

class ReplyCheck {
public:
    // Aborts the reply once more than maxBytes arrived; transportFault then reports it.
    static void limitSize(QNetworkReply *reply, qint64 maxBytes);

    // The fault of a reply that brought no HTTP answer (refused, unreachable, TLS refused, timed
    // out, too large, cut off), or nullopt when an HTTP status and its body arrived. Qt 6.4
    // reports a transfer time-out as OperationCanceledError, which this maps to the time-out.
    static std::optional<Fault> transportFault(QNetworkReply *reply);

    static int httpStatus(QNetworkReply *reply);
    // "HTTP 503 Service Unavailable"
    static QString httpStatusText(QNetworkReply *reply);
};

} // namespace mirelo
