/*
 * Describes two SOAP services in one table of operations and generates from it the WSDL and the
 * XML schemas that clients read. The table in operations() is the single source: the lookups by
 * name or action search it, and the writers walk it to emit messages, bindings and parameter
 * elements. Record types are not listed there; recordEntities() finds them by following the fields
 * of the record descriptors from each operation's parameters and result. The schemas come in three
 * numbered parts, served one by one by schemaPart() or written inside the WSDL when a single
 * document is wanted. Nothing is kept between calls except the table, which is built once and
 * never changes.
 */
#include "ServiceCatalogue.h"

#include "valueObjects/Record.h"

#include <QSet>
#include <QXmlStreamWriter>

namespace mirelo::server {

using namespace Qt::StringLiterals;

namespace {

const QString kXs = u"http://www.w3.org/2001/XMLSchema"_s;
const QString kWsdl = u"http://schemas.xmlsoap.org/wsdl/"_s;
const QString kWsdlSoap = u"http://schemas.xmlsoap.org/wsdl/soap/"_s;
const QString kWsaw = u"http://www.w3.org/2006/05/addressing/wsdl"_s;

QString ns(const char *uri) {
    return QString::fromLatin1(uri);
}

// These three builders keep the table below short. Only a record parameter carries an entity name;
// for a text or a flag it stays empty.
Parameter text(const char *name, bool required) {
    return {QString::fromLatin1(name), Parameter::Kind::Text, QString(), required};
}
Parameter flag(const char *name, bool required) {
    return {QString::fromLatin1(name), Parameter::Kind::Flag, QString(), required};
}
Parameter record(const char *name, const char *entity, bool required) {
    return {QString::fromLatin1(name), Parameter::Kind::Record, QString::fromLatin1(entity), required};
}

// The address of one schema part: for ServiceMedecin and part 2 it is the base followed by
// "/ServiceMedecin.svc?xsd=xsd2". The slash is added here, so baseUrl must come without one at its
// end.
QString schemaLocation(const QString &service, int part, const QString &baseUrl) {
    return baseUrl + u'/' + service + u".svc?xsd=xsd"_s + QString::number(part);
}

// One xs:element of a record field or an operation parameter, in the WCF default form: every
// element may be left out, and the reference kinds (texts, records, lists, nullable dates) may
// be nil.
void writeFieldElement(QXmlStreamWriter &w, const QString &name, FieldKind kind, const QString &entity,
                       const QString &recordsPrefix) {
    // An empty element stays open for attributes until the next element is written, so the
    // attributes below still land on it and no writeEndElement() belongs to it.
    w.writeEmptyElement(kXs, u"element"_s);
    w.writeAttribute(u"minOccurs"_s, u"0"_s);
    w.writeAttribute(u"name"_s, name);
    // There is no default case: a new field kind needs its own case here, or its element would be
    // published without a type.
    switch (kind) {
    case FieldKind::Text:
        w.writeAttribute(u"nillable"_s, u"true"_s);
        w.writeAttribute(u"type"_s, u"xs:string"_s);
        break;
    case FieldKind::Integer:
        w.writeAttribute(u"type"_s, u"xs:int"_s);
        break;
    case FieldKind::Flag:
        w.writeAttribute(u"type"_s, u"xs:boolean"_s);
        break;
    case FieldKind::DateTime:
        w.writeAttribute(u"nillable"_s, u"true"_s);
        w.writeAttribute(u"type"_s, u"xs:dateTime"_s);
        break;
    case FieldKind::Record:
        w.writeAttribute(u"nillable"_s, u"true"_s);
        // The prefix is plain text inside an attribute value, which the writer does not check. The
        // caller passes the one its own schema binds to the records namespace: q1 in the
        // operations schema, tns in the records schema.
        w.writeAttribute(u"type"_s, recordsPrefix + u':' + entity);
        break;
    case FieldKind::List:
        w.writeAttribute(u"nillable"_s, u"true"_s);
        // Refers by name to the list type that writeRecordsSchema() declares, so both must build
        // the name in the same way.
        w.writeAttribute(u"type"_s, recordsPrefix + u":ArrayOf"_s + entity);
        break;
    }
}

// Declares a top-level element with the same name as its type. The type is looked up through tns,
// so the enclosing schema must have bound tns to its own target namespace.
void writeGlobalElement(QXmlStreamWriter &w, const QString &name) {
    w.writeEmptyElement(kXs, u"element"_s);
    w.writeAttribute(u"name"_s, name);
    w.writeAttribute(u"nillable"_s, u"true"_s);
    w.writeAttribute(u"type"_s, u"tns:"_s + name);
}

// Writes part 0: for each operation of the service, one wrapper element for the request and one
// for the response, which the messages of the WSDL refer to by name.
void writeOperationsSchema(QXmlStreamWriter &w, const QString &service, const QString &baseUrl, bool single) {
    w.writeStartElement(kXs, u"schema"_s);
    // Both prefixes must be declared by hand, because they occur only inside attribute values such
    // as "q1:RetourMed", where the writer cannot see that they are needed.
    w.writeNamespace(ns(kServiceNs), u"tns"_s);
    w.writeNamespace(ns(kRecordsNs), u"q1"_s);
    w.writeAttribute(u"elementFormDefault"_s, u"qualified"_s);
    w.writeAttribute(u"targetNamespace"_s, ns(kServiceNs));
    w.writeEmptyElement(kXs, u"import"_s);
    // In a single document the records schema stands beside this one, so the import names only the
    // namespace and gives no address to fetch.
    if (!single)
        w.writeAttribute(u"schemaLocation"_s, schemaLocation(service, 2, baseUrl));
    w.writeAttribute(u"namespace"_s, ns(kRecordsNs));
    for (const Operation &op : ServiceCatalogue::operations()) {
        if (op.service != service)
            continue;
        w.writeStartElement(kXs, u"element"_s);
        w.writeAttribute(u"name"_s, op.name);
        w.writeStartElement(kXs, u"complexType"_s);
        w.writeStartElement(kXs, u"sequence"_s);
        for (const Parameter &p : op.parameters) {
            // Parameters know only three kinds, so whatever is neither text nor flag is a record;
            // a list cannot be a direct parameter.
            const FieldKind kind = p.kind == Parameter::Kind::Text   ? FieldKind::Text
                                   : p.kind == Parameter::Kind::Flag ? FieldKind::Flag
                                                                     : FieldKind::Record;
            writeFieldElement(w, p.name, kind, p.entity, u"q1"_s);
        }
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();

        w.writeStartElement(kXs, u"element"_s);
        // ConnexionMedecin, for example, gets the element ConnexionMedecinResponse holding one
        // ConnexionMedecinResult of type q1:RetourMed. The output message in wsdl() builds the
        // same "Response" name.
        w.writeAttribute(u"name"_s, op.name + u"Response"_s);
        w.writeStartElement(kXs, u"complexType"_s);
        w.writeStartElement(kXs, u"sequence"_s);
        writeFieldElement(w, op.name + u"Result"_s, FieldKind::Record, op.resultEntity, u"q1"_s);
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
    }
    w.writeEndElement();
}

// Writes part 1, the fixed schema of the serialization namespace. It depends on neither the
// service nor the operation table.
void writeSerializationSchema(QXmlStreamWriter &w) {
    w.writeStartElement(kXs, u"schema"_s);
    w.writeNamespace(ns(kSerializationNs), u"tns"_s);
    w.writeAttribute(u"attributeFormDefault"_s, u"qualified"_s);
    w.writeAttribute(u"elementFormDefault"_s, u"qualified"_s);
    w.writeAttribute(u"targetNamespace"_s, ns(kSerializationNs));
    // The primitive elements every WCF service publishes; nillable where the CLR type is a reference.
    const QList<std::pair<const char *, bool>> primitives = {
        {"anyType", true},       {"anyURI", true},        {"base64Binary", true},  {"boolean", false},
        {"byte", false},         {"dateTime", false},     {"decimal", false},      {"double", false},
        {"float", false},        {"int", false},          {"long", false},         {"QName", true},
        {"short", false},        {"string", true},        {"unsignedByte", false}, {"unsignedInt", false},
        {"unsignedLong", false}, {"unsignedShort", false}};
    for (const auto &[name, nillable] : primitives) {
        w.writeEmptyElement(kXs, u"element"_s);
        w.writeAttribute(u"name"_s, QString::fromLatin1(name));
        if (nillable)
            w.writeAttribute(u"nillable"_s, u"true"_s);
        w.writeAttribute(u"type"_s, u"xs:"_s + QString::fromLatin1(name));
    }
    // Declares a simple type derived from base, with a global element of the same name. The facets
    // are a flat list of name and value in turn: the six strings of duration give pattern,
    // minInclusive and maxInclusive at i = 0, 2 and 4. An empty list, as for char, gives a
    // restriction without facets.
    const auto restricted = [&](const QString &name, const QString &base, const QStringList &facets) {
        w.writeEmptyElement(kXs, u"element"_s);
        w.writeAttribute(u"name"_s, name);
        w.writeAttribute(u"type"_s, u"tns:"_s + name);
        w.writeStartElement(kXs, u"simpleType"_s);
        w.writeAttribute(u"name"_s, name);
        w.writeStartElement(kXs, u"restriction"_s);
        w.writeAttribute(u"base"_s, base);
        for (int i = 0; i + 1 < facets.size(); i += 2) {
            w.writeEmptyElement(kXs, facets.at(i));
            w.writeAttribute(u"value"_s, facets.at(i + 1));
        }
        w.writeEndElement();
        w.writeEndElement();
    };
    restricted(u"char"_s, u"xs:int"_s, {});
    // The doubled backslashes are C++ escapes; the schema receives single ones, as its pattern
    // syntax expects.
    restricted(u"duration"_s, u"xs:duration"_s,
               {u"pattern"_s, u"\\-?P(\\d*D)?(T(\\d*H)?(\\d*M)?(\\d*(\\.\\d*)?S)?)?"_s, u"minInclusive"_s,
                u"-P10675199DT2H48M5.4775808S"_s, u"maxInclusive"_s, u"P10675199DT2H48M5.4775807S"_s});
    restricted(
        u"guid"_s, u"xs:string"_s,
        {u"pattern"_s, u"[\\da-fA-F]{8}-[\\da-fA-F]{4}-[\\da-fA-F]{4}-[\\da-fA-F]{4}-[\\da-fA-F]{12}"_s});
    for (const auto &[name, type] :
         {std::pair{"FactoryType", "xs:QName"}, {"Id", "xs:ID"}, {"Ref", "xs:IDREF"}}) {
        w.writeEmptyElement(kXs, u"attribute"_s);
        w.writeAttribute(u"name"_s, QString::fromLatin1(name));
        w.writeAttribute(u"type"_s, QString::fromLatin1(type));
    }
    w.writeEndElement();
}

// Writes part 2: a complex type and a global element for every record the service can reach, along
// with the ArrayOf types their list fields refer to.
void writeRecordsSchema(QXmlStreamWriter &w, const QString &service) {
    w.writeStartElement(kXs, u"schema"_s);
    w.writeNamespace(ns(kRecordsNs), u"tns"_s);
    w.writeAttribute(u"elementFormDefault"_s, u"qualified"_s);
    w.writeAttribute(u"targetNamespace"_s, ns(kRecordsNs));
    for (const QString &entity : ServiceCatalogue::recordEntities(service)) {
        // Used without a null check because recordEntities() returns only names for which a
        // descriptor was found.
        const RecordDescriptor *d = RecordDescriptor::byEntity(entity);
        w.writeStartElement(kXs, u"complexType"_s);
        w.writeAttribute(u"name"_s, entity);
        w.writeStartElement(kXs, u"sequence"_s);
        for (const FieldDescriptor &f : d->fields())
            writeFieldElement(w, f.name, f.kind, f.entity, u"tns"_s);
        w.writeEndElement();
        w.writeEndElement();
        writeGlobalElement(w, entity);
        // The list kinds, once per item kind.
        QSet<QString> arrays;
        for (const FieldDescriptor &f : d->fields()) {
            if (f.kind != FieldKind::List || arrays.contains(f.entity))
                continue;
            arrays.insert(f.entity);
            const QString arrayName = u"ArrayOf"_s + f.entity;
            w.writeStartElement(kXs, u"complexType"_s);
            w.writeAttribute(u"name"_s, arrayName);
            w.writeStartElement(kXs, u"sequence"_s);
            // The items of a list are elements named after their entity, in any number including
            // none, and a single item may be nil.
            w.writeEmptyElement(kXs, u"element"_s);
            w.writeAttribute(u"minOccurs"_s, u"0"_s);
            w.writeAttribute(u"maxOccurs"_s, u"unbounded"_s);
            w.writeAttribute(u"name"_s, f.entity);
            w.writeAttribute(u"nillable"_s, u"true"_s);
            w.writeAttribute(u"type"_s, u"tns:"_s + f.entity);
            w.writeEndElement();
            w.writeEndElement();
            writeGlobalElement(w, arrayName);
        }
    }
    w.writeEndElement();
}

// Maps the part number to its writer. Any number other than 0 and 1 gives the records schema, so
// callers check the range first. baseUrl and single matter only to part 0, the one part that
// imports another.
void writeSchemaPart(QXmlStreamWriter &w, const QString &service, int part, const QString &baseUrl,
                     bool single) {
    switch (part) {
    case 0:
        writeOperationsSchema(w, service, baseUrl, single);
        break;
    case 1:
        writeSerializationSchema(w);
        break;
    default:
        writeRecordsSchema(w, service);
        break;
    }
}

} // namespace

// For ConnexionMedecin this is the service namespace followed directly by
// "IServiceMedecin/ConnexionMedecin". The WSDL publishes this string and findByAction() compares
// against it, so a change here alters what clients must send.
QString Operation::soapAction() const {
    return ns(kServiceNs) + u'I' + service + u'/' + name;
}

// Built on the first call and constant from then on, so the pointers handed out by find() and
// findByAction() stay valid while the program runs. The order of the parameters is the order of
// the published xs:sequence and thus part of the contract. The required flag does not reach the
// schema, where every parameter has minOccurs 0.
const QList<Operation> &ServiceCatalogue::operations() {
    static const QList<Operation> ops = {
        {u"ServiceConnexion"_s,
         u"ConnexionPatient"_s,
         {text("sIdentifiant", true), text("sPassword", true), flag("bBookmarksOnly", false),
          text("sIdExamen", false)},
         u"RetourExamen"_s},
        {u"ServiceConnexion"_s,
         u"ConnexionExamen"_s,
         {text("sNumeroExamen", true), text("sDateNaissance", true), flag("bBookmarksOnly", false),
          text("sIdExamen", false)},
         u"RetourExamen"_s},
        {u"ServiceMedecin"_s,
         u"RechercherExamens"_s,
         {text("modeRecherche", true), record("criteres", "RechercheExamenCriteria", true),
          record("infosMedecin", "RechercheMedecin", false),
          record("infosPatient", "RecherchePatient", false), text("sInfosDossier", false),
          flag("firstCall", false)},
         u"ResuRechercheExamens"_s},
        {u"ServiceMedecin"_s,
         u"ConnexionMedecin"_s,
         {text("sIdentifiant", true), text("sPassword", true), flag("bRadiologue", true)},
         u"RetourMed"_s},
    };
    return ops;
}

// schemaPart() and wsdl() refuse any service not named here, so a service added to the table must
// be added here too.
QStringList ServiceCatalogue::serviceNames() {
    return {u"ServiceConnexion"_s, u"ServiceMedecin"_s};
}

// Exact, case-sensitive match on both names; nullptr when the service has no such operation.
const Operation *ServiceCatalogue::find(const QString &service, const QString &operationName) {
    for (const Operation &op : operations())
        if (op.service == service && op.name == operationName)
            return &op;
    return nullptr;
}

// The action is compared as it stands, so quotes around a header value must be removed before the
// call. An action that belongs to the other service is not found, even when it is valid there.
const Operation *ServiceCatalogue::findByAction(const QString &service, const QString &soapAction) {
    for (const Operation &op : operations())
        if (op.service == service && op.soapAction() == soapAction)
            return &op;
    return nullptr;
}

// Collects the record types of a service depth first, each one once and ahead of the records its
// own fields bring in. The walk starts from the record parameters and the result of each
// operation, in table order.
QStringList ServiceCatalogue::recordEntities(const QString &service) {
    QStringList out;
    // A std::function rather than a plain lambda, because the body has to call itself by name.
    std::function<void(const QString &)> visit = [&](const QString &entity) {
        if (entity.isEmpty() || out.contains(entity))
            return;
        const RecordDescriptor *d = RecordDescriptor::byEntity(entity);
        if (!d)
            return;
        // Added before its fields are visited: the list doubles as the set of visited names, so
        // records that refer to each other, or to themselves, do not recurse forever.
        out.append(entity);
        for (const FieldDescriptor &f : d->fields())
            if (f.kind == FieldKind::Record || f.kind == FieldKind::List)
                visit(f.entity);
    };
    for (const Operation &op : operations()) {
        if (op.service != service)
            continue;
        for (const Parameter &p : op.parameters)
            if (p.kind == Parameter::Kind::Record)
                visit(p.entity);
        visit(op.resultEntity);
    }
    return out;
}

// One schema as a document of its own: 0 for operations, 1 for serialization, 2 for records. An
// unknown service or another number gives an empty array.
QByteArray ServiceCatalogue::schemaPart(const QString &service, int part, const QString &baseUrl) {
    if (!serviceNames().contains(service) || part < 0 || part > 2)
        return QByteArray();
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    // Called before any element is open, so the declaration goes onto the root. The prefix must be
    // exactly xs, since the type attributes spell out "xs:string" and the like as text.
    w.writeNamespace(kXs, u"xs"_s);
    writeSchemaPart(w, service, part, baseUrl, false);
    w.writeEndDocument();
    return out;
}

// Builds the WSDL 1.1 document from the types inwards to the address: types, messages, port type,
// binding, service. The sections refer to each other by name through tns. With single the three
// schemas are written inline, otherwise they are imported by address. An unknown service gives an
// empty array.
QByteArray ServiceCatalogue::wsdl(const QString &service, const QString &baseUrl, bool single) {
    if (!serviceNames().contains(service))
        return QByteArray();
    // For ServiceMedecin the names are IServiceMedecin and BasicHttpBinding_IServiceMedecin. They
    // link the sections below, so each is built once and reused.
    const QString contract = u'I' + service;
    const QString binding = u"BasicHttpBinding_"_s + contract;
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeNamespace(kWsdl, u"wsdl"_s);
    w.writeNamespace(kWsdlSoap, u"soap"_s);
    w.writeNamespace(kXs, u"xs"_s);
    w.writeNamespace(kWsaw, u"wsaw"_s);
    w.writeNamespace(ns(kServiceNs), u"tns"_s);
    w.writeStartElement(kWsdl, u"definitions"_s);
    w.writeAttribute(u"name"_s, service);
    w.writeAttribute(u"targetNamespace"_s, ns(kServiceNs));

    w.writeStartElement(kWsdl, u"types"_s);
    if (single) {
        for (int part : {1, 0, 2})
            writeSchemaPart(w, service, part, baseUrl, true);
    } else {
        // This wrapper schema declares nothing itself and only imports the three parts. It has a
        // namespace of its own because a schema may not import its own target namespace.
        w.writeStartElement(kXs, u"schema"_s);
        w.writeAttribute(u"targetNamespace"_s, u"http://tempuri.org/Imports"_s);
        // The order must follow the part numbers of writeSchemaPart(), as the index pairs each
        // namespace with its address.
        const QStringList partNs = {ns(kServiceNs), ns(kSerializationNs), ns(kRecordsNs)};
        for (int part = 0; part < 3; ++part) {
            w.writeEmptyElement(kXs, u"import"_s);
            w.writeAttribute(u"schemaLocation"_s, schemaLocation(service, part, baseUrl));
            w.writeAttribute(u"namespace"_s, partNs.at(part));
        }
        w.writeEndElement();
    }
    w.writeEndElement(); // types

    // The pointers lead into the static table, so they outlast this call. The messages, the port
    // type and the binding all go through this list in the same order.
    QList<const Operation *> ops;
    for (const Operation &op : operations())
        if (op.service == service)
            ops.append(&op);
    for (const Operation *op : ops) {
        // Two messages per operation, such as IServiceMedecin_ConnexionMedecin_InputMessage. Each
        // has a single part that refers to a whole wrapper element of the operations schema, as
        // the document/literal style set in the binding requires.
        for (const auto &[suffix, element] : {std::pair{u"_InputMessage"_s, op->name},
                                              std::pair{u"_OutputMessage"_s, op->name + u"Response"_s}}) {
            w.writeStartElement(kWsdl, u"message"_s);
            w.writeAttribute(u"name"_s, contract + u'_' + op->name + suffix);
            w.writeEmptyElement(kWsdl, u"part"_s);
            w.writeAttribute(u"name"_s, u"parameters"_s);
            w.writeAttribute(u"element"_s, u"tns:"_s + element);
            w.writeEndElement();
        }
    }
    w.writeStartElement(kWsdl, u"portType"_s);
    w.writeAttribute(u"name"_s, contract);
    for (const Operation *op : ops) {
        w.writeStartElement(kWsdl, u"operation"_s);
        w.writeAttribute(u"name"_s, op->name);
        w.writeEmptyElement(kWsdl, u"input"_s);
        // The same action is repeated as soapAction in the binding below; both come from
        // soapAction() and so cannot drift apart. The output action is that string with "Response"
        // appended.
        w.writeAttribute(kWsaw, u"Action"_s, op->soapAction());
        w.writeAttribute(u"message"_s, u"tns:"_s + contract + u'_' + op->name + u"_InputMessage"_s);
        w.writeEmptyElement(kWsdl, u"output"_s);
        w.writeAttribute(kWsaw, u"Action"_s, op->soapAction() + u"Response"_s);
        w.writeAttribute(u"message"_s, u"tns:"_s + contract + u'_' + op->name + u"_OutputMessage"_s);
        w.writeEndElement();
    }
    w.writeEndElement(); // portType

    w.writeStartElement(kWsdl, u"binding"_s);
    w.writeAttribute(u"name"_s, binding);
    w.writeAttribute(u"type"_s, u"tns:"_s + contract);
    w.writeEmptyElement(kWsdlSoap, u"binding"_s);
    // This URI is the standard identifier for SOAP over HTTP, not an address to be fetched.
    w.writeAttribute(u"transport"_s, u"http://schemas.xmlsoap.org/soap/http"_s);
    for (const Operation *op : ops) {
        w.writeStartElement(kWsdl, u"operation"_s);
        w.writeAttribute(u"name"_s, op->name);
        w.writeEmptyElement(kWsdlSoap, u"operation"_s);
        w.writeAttribute(u"soapAction"_s, op->soapAction());
        w.writeAttribute(u"style"_s, u"document"_s);
        // Input and output get the same literal body, meaning that the messages follow the schema
        // types directly, without SOAP encoding.
        for (const QString &dir : {u"input"_s, u"output"_s}) {
            w.writeStartElement(kWsdl, dir);
            w.writeEmptyElement(kWsdlSoap, u"body"_s);
            w.writeAttribute(u"use"_s, u"literal"_s);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement(); // binding

    w.writeStartElement(kWsdl, u"service"_s);
    w.writeAttribute(u"name"_s, service);
    w.writeStartElement(kWsdl, u"port"_s);
    w.writeAttribute(u"name"_s, binding);
    w.writeAttribute(u"binding"_s, u"tns:"_s + binding);
    w.writeEmptyElement(kWsdlSoap, u"address"_s);
    // The endpoint clients call. It shares its form, base plus service plus ".svc", with
    // schemaLocation(), so the two must change together.
    w.writeAttribute(u"location"_s, baseUrl + u'/' + service + u".svc"_s);
    w.writeEndElement();
    w.writeEndElement(); // service

    w.writeEndElement(); // definitions
    w.writeEndDocument();
    return out;
}

} // namespace mirelo::server
