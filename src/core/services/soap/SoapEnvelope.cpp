/*
 * Builds the request top down: the envelope and its namespaces first, then the body, filled by
 * walking the schema elements of the operation and looking up a value for each by name. The schema
 * drives the walk, so it fixes the order of the output, and an argument or record field it doesn't
 * name is left out without an error. Records and lists recurse through writeElement, which also
 * decides how an absent value appears. All steps append to one XML stream, so elements must be
 * opened and closed in strict nesting. An error returns at once and the partly written bytes are
 * dropped.
 */
#include "services/soap/SoapEnvelope.h"

#include "valueObjects/Record.h"

#include "wire/WireLexicon.h"

#include <QXmlStreamWriter>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {

// Depth 32 is still written and 33 is refused. A list and its items each take a level: a list at
// depth 1 has its records at 2 and their fields at 3. The bound also ends the recursion when
// records refer to each other in a circle.
constexpr int kMaxWriteDepth = 32;

// Keeps a reference to the description and writes into the caller's byte array, so both must
// outlive it.
class EnvelopeWriter {
public:
    EnvelopeWriter(const ServiceDescription &d, QByteArray *out)
        : desc(d)
        , xml(out) {}

    Result<void> writeElement(const SchemaElement &decl, const QVariant &value, int depth) {
        if (depth > kMaxWriteDepth)
            return makeError(u"records nested deeper than %1"_s.arg(kMaxWriteDepth));
        // A valid QVariant can still hold a null record or list pointer, which would be
        // dereferenced further down. An empty string or an empty list is a value, not an absence,
        // and gets its element.
        const bool absent =
            !value.isValid() ||
            (value.metaType() == QMetaType::fromType<RecordPtr>() && !value.value<RecordPtr>()) ||
            (value.metaType() == QMetaType::fromType<RecordListPtr>() && !value.value<RecordListPtr>());
        if (absent) {
            // Tested before minOccurs, so an element that is both nillable and optional is sent as
            // nil rather than left out.
            if (decl.nillable) {
                start(decl);
                xml.writeAttribute(QString::fromLatin1(wire::kXsiNs), u"nil"_s, wire::flagText(true));
                xml.writeEndElement();
                return {};
            }
            if (decl.minOccurs == 0)
                return {};
            return makeError(u"the element %1 needs a value and none was given"_s.arg(decl.name));
        }
        // Records and lists branch off before start() because their own methods open the element,
        // once its type is known.
        const QMetaType t = value.metaType();
        if (t == QMetaType::fromType<RecordPtr>())
            return writeRecord(decl, *value.value<RecordPtr>(), depth);
        if (t == QMetaType::fromType<RecordListPtr>())
            return writeList(decl, *value.value<RecordListPtr>(), depth);
        start(decl);
        switch (t.id()) {
        case QMetaType::Bool:
            xml.writeCharacters(wire::flagText(value.toBool()));
            break;
        case QMetaType::QDateTime:
            xml.writeCharacters(wire::dateTimeText(value.toDateTime()));
            break;
        // Strings and integers end here: an int 42 becomes the text 42. writeCharacters escapes
        // markup characters in the text.
        default:
            xml.writeCharacters(value.toString());
            break;
        }
        xml.writeEndElement();
        return {};
    }

    void start(const SchemaElement &decl) {
        if (decl.ns.isEmpty())
            xml.writeStartElement(decl.name);
        else
            xml.writeStartElement(decl.ns, decl.name);
    }

    const ComplexType *typeOf(const SchemaElement &decl) const {
        if (const ComplexType *t = desc.schemas.complexTypeOf(decl))
            return t;
        // An element given by reference takes the type of the global element.
        if (const SchemaElement *global = desc.schemas.element(decl.type))
            return desc.schemas.complexTypeOf(*global);
        return nullptr;
    }

    Result<void> writeRecord(const SchemaElement &decl, const Record &record, int depth) {
        const ComplexType *type = typeOf(decl);
        if (!type)
            return makeError(
                u"the description gives no structure for %1 (%2)"_s.arg(decl.name, record.entityName()));
        start(decl);
        const RecordDescriptor &rd = record.descriptor();
        // A schema element without a matching record field is passed on as an absent value, so it
        // becomes nil, is omitted or fails by the same rules as a null field.
        for (const SchemaElement &p : desc.schemas.particles(*type)) {
            const int i = rd.indexOf(p.name);
            auto r = writeElement(p, i < 0 ? QVariant() : record.valueAt(i), depth + 1);
            if (!r)
                return r;
        }
        xml.writeEndElement();
        return {};
    }

    Result<void> writeList(const SchemaElement &decl, const RecordList &list, int depth) {
        const ComplexType *type = typeOf(decl);
        const QList<SchemaElement> items = type ? desc.schemas.particles(*type) : QList<SchemaElement>();
        // The list's type must hold exactly one particle, as its name and type serve for all the
        // items.
        if (items.size() != 1)
            return makeError(u"the description gives no item element for the list %1"_s.arg(decl.name));
        start(decl);
        for (const RecordPtr &item : list.items()) {
            // A null item is treated as an absent value: nil, skipped or an error, as the item's
            // declaration says.
            auto r = writeElement(items.first(), QVariant::fromValue(item), depth + 1);
            if (!r)
                return r;
        }
        xml.writeEndElement();
        return {};
    }

    const ServiceDescription &desc;
    QXmlStreamWriter xml;
};

} // namespace

Result<QByteArray> SoapEnvelope::write(const ServiceDescription &description, const OperationInfo &operation,
                                       const QList<SoapArgument> &arguments) {
    QByteArray out;
    EnvelopeWriter w(description, &out);
    QXmlStreamWriter &xml = w.xml;
    const QString envNs = QString::fromLatin1(kEnvelopeNs);
    xml.writeStartDocument();
    // Namespaces written before a start element are declared on that element, here Envelope.
    xml.writeNamespace(envNs, u"s"_s);
    xml.writeNamespace(QString::fromLatin1(kXsiNs), u"i"_s);
    xml.writeStartElement(envNs, u"Envelope"_s);
    // Every schema namespace is declared once here rather than again on each element.
    int n = 0;
    // Must come before Body is opened so that the declarations land on Envelope; two namespaces
    // get the prefixes q0 and q1.
    for (const QString &ns : description.schemas.targetNamespaces())
        xml.writeNamespace(ns, u"q%1"_s.arg(n++));
    xml.writeStartElement(envNs, u"Body"_s);

    // The first argument of a given name wins; null means that none was passed.
    auto argument = [&](const QString &name) -> const SoapArgument * {
        for (const SoapArgument &a : arguments) {
            if (a.name == name)
                return &a;
        }
        return nullptr;
    };

    if (operation.inputElements.isEmpty())
        return makeError(u"the operation %1 has no request element"_s.arg(operation.name));
    for (const QualifiedName &partName : operation.inputElements) {
        const SchemaElement *part = description.schemas.element(partName);
        if (!part)
            return makeError(
                u"the request element %1 of %2 is not declared"_s.arg(partName.name, operation.name));
        if (operation.inputElements.size() > 1) {
            // One body element per argument.
            const SoapArgument *a = argument(part->name);
            // A missing argument goes in as an invalid QVariant, leaving the schema to decide
            // whether that is allowed.
            auto r = w.writeElement(*part, a ? a->value : QVariant(), 0);
            if (!r)
                return makeError(r.error());
            continue;
        }
        // Wrapped: the request element holds one element per parameter, in the schema's order.
        const ComplexType *type = w.typeOf(*part);
        if (!type)
            return makeError(u"the request element %1 has no structure"_s.arg(part->name));
        w.start(*part);
        for (const SchemaElement &p : description.schemas.particles(*type)) {
            const SoapArgument *a = argument(p.name);
            auto r = w.writeElement(p, a ? a->value : QVariant(), 1);
            if (!r)
                return makeError(r.error());
        }
        xml.writeEndElement();
    }
    xml.writeEndElement(); // Body
    xml.writeEndElement(); // Envelope
    xml.writeEndDocument();
    return out;
}

} // namespace mirelo
