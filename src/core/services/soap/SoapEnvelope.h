// SoapEnvelope: writes the SOAP 1.1 document/literal request of an operation from its arguments,
// in the element order, namespaces and absent-value forms of the service description.
#pragma once

#include "services/soap/ServiceDescription.h"

#include <QByteArray>
#include <QDateTime>
#include <QVariant>

namespace mirelo {

// One argument of a call. The value is a QString, bool, int, QDateTime, RecordPtr or
// RecordListPtr; an invalid QVariant (or a null record) is an absent value.
struct SoapArgument {
    QString name;
    QVariant value;
};

class SoapEnvelope {
public:
    static constexpr const char *kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
    static constexpr const char *kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

    // The envelope, or an error when the description does not allow what the arguments hold
    // (an absent value for an element that is neither optional nor nillable, an unknown type).
    static Result<QByteArray> write(const ServiceDescription &description, const OperationInfo &operation,
                                    const QList<SoapArgument> &arguments);

    // XML Schema dateTime with an explicit offset ("Z" for UTC, else "+01:00"); milliseconds
    // only when there are some.
    static QString formatDateTime(const QDateTime &dateTime);
    // Reads an XML Schema dateTime with or without offset and fractional seconds (kept to the
    // millisecond). Without offset the time is local, and the value carries the offset from UTC
    // that local time has then (Qt::OffsetFromUTC). Invalid QDateTime on any error.
    static QDateTime parseDateTime(QStringView text);
    // The same for the many dates of one answer: the time zone (TZ) is looked up once, by
    // refreshLocalZone() on the same thread before them, instead of once a date.
    static void refreshLocalZone();
    static QDateTime parseDateTimeInKnownZone(QStringView text);
};

} // namespace mirelo
