// SoapEnvelope: writes the SOAP 1.1 document/literal request of an operation from its arguments,
// in the element order, namespaces and absent-value forms of the service description; values
// in the forms of wire/WireLexicon.h.
#pragma once

#include "services/soap/ServiceDescription.h"
#include "wire/WireLexicon.h"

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
    static constexpr const char *kXsiNs = wire::kXsiNs;

    // The envelope, or an error when the description does not allow what the arguments hold
    // (an absent value for an element that is neither optional nor nillable, an unknown type).
    static Result<QByteArray> write(const ServiceDescription &description, const OperationInfo &operation,
                                    const QList<SoapArgument> &arguments);
};

} // namespace mirelo
