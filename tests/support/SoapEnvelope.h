// SoapEnvelope: a SOAP 1.1 request as the application writes it, for the tests and benchmarks
// that speak to mirelo-server directly.
#pragma once

#include <QByteArray>
#include <QString>

namespace testing::soap {

// The envelope of one operation of the services, its arguments already written as elements.
inline QByteArray envelope(const QString &operation, const QString &arguments) {
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                           "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                           "xmlns:a=\"http://schemas.datacontract.org/2004/07/Mirelo.Server\" "
                           "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><s:Body><") +
            operation + QStringLiteral(" xmlns=\"http://tempuri.org/\">") + arguments + QStringLiteral("</") +
            operation + QStringLiteral("></s:Body></s:Envelope>"))
        .toUtf8();
}

// One argument element, its value escaped.
inline QString arg(const QString &name, const QString &value) {
    return u'<' + name + u'>' + value.toHtmlEscaped() + QStringLiteral("</") + name + u'>';
}

} // namespace testing::soap
