// SoapMessage: reads a SOAP 1.1 request of one of the catalogue's operations into typed arguments,
// and writes answers and faults. Records travel by walking their descriptors, fields in the
// descriptor's order; absent values are written as nil elements. Values in the forms of
// wire/WireLexicon.h, which the client shares.
#pragma once

#include "ServiceCatalogue.h"
#include "valueObjects/Record.h"

#include <QHash>
#include <QVariant>

namespace mirelo::server {

struct SoapRequest {
    const Operation *operation = nullptr;
    // By parameter name: texts QString, flags bool, records RecordPtr. A nil or left-out argument
    // has no entry.
    QHash<QString, QVariant> arguments;
    QString error; // not empty: the request cannot be read; answer with a client fault

    QString text(const QString &name) const { return arguments.value(name).toString(); }
    bool has(const QString &name) const { return arguments.contains(name); }
    bool flag(const QString &name) const { return arguments.value(name).toBool(); }
    RecordPtr record(const QString &name) const { return arguments.value(name).value<RecordPtr>(); }
};

class SoapMessage {
public:
    // What one request may hold, checked in one linear pass before it is parsed.
    static constexpr int kMaxAttributes = 32; // per element
    static constexpr qsizetype kMaxElements = 20000;
    static constexpr int kMaxDepth = 32;
    // An error text when the body goes beyond those bounds, else empty.
    static QString checkShape(const QByteArray &body);

    // soapAction: the SOAPAction header as received (quotes allowed); the shape is checked first.
    static SoapRequest parseRequest(const QString &service, const QByteArray &soapAction,
                                    const QByteArray &body);
    static QByteArray response(const Operation &operation, const Record &result);
    static QByteArray fault(bool clientFault, const QString &faultString);
};

} // namespace mirelo::server
