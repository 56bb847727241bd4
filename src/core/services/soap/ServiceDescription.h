// ServiceDescription: what the client learns from a service's WSDL and its schemas: endpoint,
// SOAP actions, request and response elements, and the element order, nillability and
// namespaces of every complex type. Built by WsdlLoader from one or several documents.
#pragma once

#include "utils/Result.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

namespace mirelo {

struct QualifiedName {
    QString ns;
    QString name;
    bool isEmpty() const { return name.isEmpty(); }
    bool operator==(const QualifiedName &o) const { return ns == o.ns && name == o.name; }
};
size_t qHash(const QualifiedName &key, size_t seed = 0) noexcept;

// One element declaration: a global element, or a particle of a complex type's sequence.
struct SchemaElement {
    QString name;
    QString ns;          // namespace of the element on the wire; empty when unqualified
    QualifiedName type;  // named type; empty with an anonymous complex type
    int inlineType = -1; // index of an anonymous complex type
    int minOccurs = 1;
    bool repeated = false; // maxOccurs above 1 or "unbounded"
    bool nillable = false;
};

struct ComplexType {
    QualifiedName base; // complexContent extension: the base type's particles come first
    QList<SchemaElement> particles;
};

struct OperationInfo {
    QString name;
    QString soapAction;
    QList<QualifiedName> inputElements;  // body parts of the request, in order
    QList<QualifiedName> outputElements; // body parts of the answer
};

class SchemaSet {
public:
    const SchemaElement *element(const QualifiedName &name) const;
    // The complex type of an element (named or anonymous); nullptr for a simple type.
    const ComplexType *complexTypeOf(const SchemaElement &element) const;
    // Every particle of a type, those of its base types first; empty on a loop of bases.
    QList<SchemaElement> particles(const ComplexType &type) const;
    QStringList targetNamespaces() const { return m_namespaces; }

    // Filled by the parser.
    QHash<QualifiedName, SchemaElement> elements;
    QHash<QualifiedName, int> namedTypes;
    QList<ComplexType> types;
    QStringList m_namespaces;
};

class ServiceDescription {
public:
    QUrl endpoint;
    QString targetNamespace;
    QHash<QString, OperationInfo> operations;
    SchemaSet schemas;
};

// The raw content of the documents of one description, before the service and port are picked.
class DescriptionParser {
public:
    // Parses one fetched document (a WSDL or a schema) found at url. Returns the documents that it
    // imports or includes, resolved against url. An error names where the document broke.
    Result<QList<QUrl>> addDocument(const QUrl &url, const QByteArray &content);
    // Picks the service and port and checks that the description is complete for them.
    Result<ServiceDescription> build(const QString &serviceName, const QString &portName) const;

    struct Message {
        QList<QualifiedName> elements;
    };
    struct PortTypeOperation {
        QualifiedName input, output;
    };
    struct BindingOperation {
        QString soapAction;
        QString style;
    };
    struct Binding {
        QualifiedName portType;
        QString style;
        QHash<QString, BindingOperation> operations;
        QStringList order;
    };
    struct Port {
        QString name;
        QualifiedName binding;
        QString address;
    };

private:
    friend class DescriptionDocumentReader;
    QString m_firstTargetNamespace;
    QHash<QualifiedName, Message> m_messages;
    QHash<QualifiedName, QHash<QString, PortTypeOperation>> m_portTypes;
    QHash<QualifiedName, Binding> m_bindings;
    QHash<QString, QList<Port>> m_services;
    SchemaSet m_schemas;
};

} // namespace mirelo
