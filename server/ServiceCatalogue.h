// ServiceCatalogue: the two services this server publishes, their operations and parameters,
// and the service descriptions (WSDL and its schema parts) generated from them and from the
// record descriptors, in the form a WCF service publishes by default.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace mirelo::server {

inline constexpr auto kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr auto kServiceNs = "http://tempuri.org/";
inline constexpr auto kRecordsNs = "http://schemas.datacontract.org/2004/07/Mirelo.Server";
inline constexpr auto kSerializationNs = "http://schemas.microsoft.com/2003/10/Serialization/";
inline constexpr auto kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

struct Parameter {
    enum class Kind { Text, Flag, Record };
    QString name;
    Kind kind;
    QString entity; // record kind of a Record parameter
    bool required;  // the operation cannot run without it: a missing or nil value is a client fault
};

struct Operation {
    QString service; // "ServiceConnexion" or "ServiceMedecin"
    QString name;
    QList<Parameter> parameters;
    QString resultEntity;

    QString soapAction() const; // http://tempuri.org/IServiceX/Name
};

class ServiceCatalogue {
public:
    static const QList<Operation> &operations();
    static QStringList serviceNames();
    static const Operation *find(const QString &service, const QString &operationName);
    static const Operation *findByAction(const QString &service, const QString &soapAction);

    // The documents, addressed from baseUrl (scheme://host:port, as the request came in).
    // part: 0 operations' elements, 1 serialization types, 2 records. Empty for an unknown service.
    static QByteArray wsdl(const QString &service, const QString &baseUrl, bool single);
    static QByteArray schemaPart(const QString &service, int part, const QString &baseUrl);

    // The record kinds one service carries, nested kinds included, in a stable order.
    static QStringList recordEntities(const QString &service);
};

} // namespace mirelo::server
