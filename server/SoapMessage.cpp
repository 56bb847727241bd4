/*
 * Reads requests in stages: the action picks the operation, checkShape bounds the raw bytes, a
 * first reader looks for a document type declaration, and a second walks envelope, body, operation
 * and parameters. Record parameters go through readRecord and readField, which call each other and
 * follow the descriptors; writeRecordFields and writeValue do the same in the other direction for
 * response. The first failure ends the reading and travels up as text into the request's error.
 * Nothing is kept between calls.
 */
#include "SoapMessage.h"

#include "wire/WireLexicon.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace mirelo::server {

using namespace Qt::StringLiterals;

namespace {

const QString kEnvNs = QString::fromLatin1(kSoapEnvelopeNs);
const QString kOpNs = QString::fromLatin1(kServiceNs);
const QString kRecNs = QString::fromLatin1(kRecordsNs);
const QString kNilNs = QString::fromLatin1(kXsiNs);

// Levels of nested records, counted from 0 at the parameter. Inside SoapMessage's own functions
// the class constant of the same name, 32 elements, hides this one. The two fit together: a list
// level costs two elements, the field and the item, so a record at depth 12 reached through lists
// alone sits at element level 4 + 2 * 12 = 28, and its text fields at 29.
constexpr int kMaxDepth = 12;

QString position(const QXmlStreamReader &r) {
    return QString::number(r.lineNumber()) + u':' + QString::number(r.columnNumber());
}

// The attribute is matched by its namespace, so the prefix the sender chose for it does not
// matter.
bool isNil(const QXmlStreamReader &r) {
    return wire::isNil(r.attributes().value(kNilNs, u"nil"_s));
}

// Reads the text content of the current element; child elements are an error.
std::optional<QString> readText(QXmlStreamReader &r, QString &error) {
    const QString name = r.name().toString();
    const QString value = r.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    // A child element and broken XML both show up here as a reader error and get the same message.
    if (r.hasError()) {
        error = u"element "_s + name + u" must hold text only (at "_s + position(r) + u')';
        return std::nullopt;
    }
    return value;
}

// Declared early because readField and readRecord call each other. A null result may come with an
// empty error when the XML itself broke; parseRequest then puts in the reader's own message.
RecordPtr readRecord(QXmlStreamReader &r, const RecordDescriptor &d, int depth, QString &error);

// Reads one field element of a record; the reader stands on its start element.
bool readField(QXmlStreamReader &r, Record &record, int index, int depth, QString &error) {
    const FieldDescriptor &f = record.descriptor().field(index);
    const QString where = record.entityName() + u'.' + f.name;
    // A nil field keeps the state that create gave it, but readRecord has already marked it as
    // seen, so a second element of that name is still refused. The skip takes the reader to the
    // field's end tag, where readRecord's loop goes on.
    if (isNil(r)) {
        r.skipCurrentElement();
        return true;
    }
    QVariant value;
    switch (f.kind) {
    case FieldKind::Text: {
        const auto t = readText(r, error);
        if (!t)
            return false;
        value = textVariant(*t);
        break;
    }
    case FieldKind::Integer: {
        const auto t = readText(r, error);
        if (!t)
            return false;
        const std::optional<int> v = wire::readInteger(*t);
        if (!v) {
            error = where + u" is not an int"_s;
            return false;
        }
        value = *v;
        break;
    }
    case FieldKind::Flag: {
        const auto t = readText(r, error);
        if (!t)
            return false;
        const auto v = wire::readFlag(*t);
        if (!v) {
            error = where + u" is not a boolean"_s;
            return false;
        }
        value = *v;
        break;
    }
    case FieldKind::DateTime: {
        const auto t = readText(r, error);
        if (!t)
            return false;
        const QDateTime v = wire::readDateTime(*t);
        if (!v.isValid()) {
            error = where + u" is not a dateTime"_s;
            return false;
        }
        value = v;
        break;
    }
    case FieldKind::Record: {
        const RecordDescriptor *nested = RecordDescriptor::byEntity(f.entity);
        // The child counts one level deeper, and readRecord refuses depth 13 before it creates
        // anything, so an entity that contains itself cannot drive the recursion further than
        // that.
        RecordPtr child = nested ? readRecord(r, *nested, depth + 1, error) : RecordPtr();
        if (!child)
            return false;
        value = QVariant::fromValue(child);
        break;
    }
    case FieldKind::List: {
        const RecordDescriptor *item = RecordDescriptor::byEntity(f.entity);
        // Tested before any item is read: at depth 12 even an empty list is refused, while a nil
        // one has already passed above.
        if (!item || depth >= kMaxDepth) {
            error = where + u" nests too deep"_s;
            return false;
        }
        RecordSequence items;
        while (r.readNextStartElement()) {
            if (r.name() != f.entity) {
                error = where + u" holds an item "_s + r.name().toString() + u", not "_s + f.entity;
                return false;
            }
            RecordPtr child = readRecord(r, *item, depth + 1, error);
            if (!child)
                return false;
            items.append(child);
        }
        // The loop above stops at the list's end tag and on broken XML alike; without this test a
        // list cut off in the middle would be taken as complete.
        if (r.hasError())
            return false;
        value = QVariant::fromValue(RecordList::create(items));
        break;
    }
    }
    const Result<void> written = record.setValueAt(index, value);
    if (!written.ok()) {
        error = written.error();
        return false;
    }
    return true;
}

// Reads a record element's children; the reader stands on the record's start element.
RecordPtr readRecord(QXmlStreamReader &r, const RecordDescriptor &d, int depth, QString &error) {
    if (depth > kMaxDepth) {
        error = d.entityName() + u" nests too deep"_s;
        return {};
    }
    RecordPtr record = d.create();
    // One mark per field of the descriptor: the elements may come in any order and may be left
    // out, but none may be repeated, since the later value would silently replace the earlier one.
    QList<bool> seen(d.fieldCount(), false);
    while (r.readNextStartElement()) {
        const int index = d.indexOf(r.name());
        if (index < 0) {
            error = r.name().toString() + u" is not a field of "_s + d.entityName();
            return {};
        }
        if (seen[index]) {
            error = r.name().toString() + u" appears twice in "_s + d.entityName();
            return {};
        }
        seen[index] = true;
        if (!readField(r, *record, index, depth, error))
            return {};
    }
    if (r.hasError())
        return {};
    return record;
}

void writeRecordFields(QXmlStreamWriter &w, const Record &record);

void writeValue(QXmlStreamWriter &w, const FieldDescriptor &f, const QVariant &value) {
    // An invalid variant stands for an absent value. A valid variant that holds a null record or
    // list is another case: it gets an empty element below, without the nil mark.
    if (!value.isValid()) {
        w.writeEmptyElement(kRecNs, f.name);
        w.writeAttribute(kNilNs, u"nil"_s, wire::flagText(true));
        return;
    }
    switch (f.kind) {
    case FieldKind::Text:
        w.writeTextElement(kRecNs, f.name, value.toString());
        break;
    case FieldKind::Integer:
        w.writeTextElement(kRecNs, f.name, wire::integerText(value.toInt()));
        break;
    case FieldKind::Flag:
        w.writeTextElement(kRecNs, f.name, wire::flagText(value.toBool()));
        break;
    case FieldKind::DateTime:
        w.writeTextElement(kRecNs, f.name, wire::dateTimeText(value.toDateTime()));
        break;
    case FieldKind::Record: {
        const RecordPtr nested = value.value<RecordPtr>();
        w.writeStartElement(kRecNs, f.name);
        if (nested)
            writeRecordFields(w, *nested);
        w.writeEndElement();
        break;
    }
    case FieldKind::List: {
        const RecordListPtr list = value.value<RecordListPtr>();
        w.writeStartElement(kRecNs, f.name);
        if (list) {
            for (const RecordPtr &item : list->items()) {
                // The outer element bears the field's name and each item the entity's name, the
                // same two levels that readField expects.
                w.writeStartElement(kRecNs, f.entity);
                if (item)
                    writeRecordFields(w, *item);
                w.writeEndElement();
            }
        }
        w.writeEndElement();
        break;
    }
    }
}

// Absent fields are written too, so the elements always follow the whole descriptor. Unlike
// reading, writing has no depth limit: the records must form a tree, as a record that held itself
// would never end.
void writeRecordFields(QXmlStreamWriter &w, const Record &record) {
    const RecordDescriptor &d = record.descriptor();
    for (int i = 0; i < d.fieldCount(); ++i)
        writeValue(w, d.field(i), record.valueAt(i));
}

} // namespace

// Works on bytes and does not judge whether the XML is well formed; a tag or comment that is cut
// off just ends the pass, and the parser reports it later. An end tag lowers the depth, a start
// tag is counted and scanned to its closing bracket. Example: an element a that holds an empty
// element b counts as two elements; the depth rises to 1 at a, stays there for b and falls to 0 at
// the end tag of a.
QString SoapMessage::checkShape(const QByteArray &body) {
    // One linear pass over the markup: attributes per element, elements and nesting.
    qsizetype elements = 0;
    int depth = 0;
    const qsizetype n = body.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (body.at(i) != '<')
            continue;
        if (i + 1 >= n)
            break;
        const char next = body.at(i + 1);
        if (next == '!' || next == '?') {
            // Comments, CDATA, declarations: skipped to their end, never counted as elements.
            const char *end = next == '?'                     ? "?>"
                              : body.mid(i, 4) == "<!--"      ? "-->"
                              : body.mid(i, 9) == "<![CDATA[" ? "]]>"
                                                              : ">";
            const qsizetype at = body.indexOf(end, i + 2);
            if (at < 0)
                break;
            // The scan goes on inside the end mark, which holds no opening bracket, so nothing of
            // it can be taken for a tag.
            i = at;
            continue;
        }
        if (next == '/') {
            --depth;
            continue;
        }
        if (++elements > kMaxElements)
            return u"The request has more than "_s + QString::number(kMaxElements) + u" elements"_s;
        int attributes = 0;
        char quote = 0;
        qsizetype j = i + 1;
        for (; j < n; ++j) {
            const char c = body.at(j);
            // Inside quotes only the matching quote means anything: an equals sign in a value adds
            // no attribute, and a closing bracket there does not end the tag.
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '=') {
                if (++attributes > kMaxAttributes)
                    return u"An element of the request has more than "_s + QString::number(kMaxAttributes) +
                           u" attributes"_s;
            } else if (c == '>') {
                break;
            }
        }
        // A slash just before the closing bracket marks an empty element, which opens no level.
        // The order of the tests matters: the depth is raised only when the first two hold. The
        // 33rd open level is the first one refused.
        if (j < n && body.at(j - 1) != '/' && ++depth > kMaxDepth)
            return u"The request nests elements deeper than "_s + QString::number(kMaxDepth) + u" levels"_s;
        // Continuing after the tag just scanned keeps the pass linear, as no byte is scanned as
        // part of two tags.
        i = j;
    }
    return QString();
}

// Each early return leaves operation null and error filled; operation is set only at the very end,
// when the whole message has been read and checked. On an error the arguments may be partly
// filled, so they mean nothing without an operation.
SoapRequest SoapMessage::parseRequest(const QString &service, const QByteArray &soapAction,
                                      const QByteArray &body) {
    SoapRequest req;
    QString action = QString::fromUtf8(soapAction).trimmed();
    // Takes off one pair of quotes. The size test is for a lone quote mark, which both starts and
    // ends the text without being a pair.
    if (action.size() >= 2 && action.startsWith(u'"') && action.endsWith(u'"'))
        action = action.mid(1, action.size() - 2);
    if (action.isEmpty()) {
        req.error = u"The request carries no SOAPAction"_s;
        return req;
    }
    const Operation *op = ServiceCatalogue::findByAction(service, action);
    if (!op) {
        req.error = u"The SOAPAction "_s + action + u" is not an operation of "_s + service;
        return req;
    }

    if (body.trimmed().isEmpty()) {
        req.error = u"The request body is empty"_s;
        return req;
    }
    // The work of reading is bounded before any parser sees the text.
    const QString shape = checkShape(body);
    if (!shape.isEmpty()) {
        req.error = shape;
        return req;
    }
    // A SOAP message carries no document type declaration: refusing it keeps entity tricks out.
    {
        // This reader is used up by looking at the prolog, so a new one starts again at the first
        // byte below. A malformed prolog ends the loop without an answer here; the second reader
        // meets the same error and reports it.
        QXmlStreamReader prolog(body);
        while (!prolog.atEnd() && !prolog.isStartElement()) {
            if (prolog.readNext() == QXmlStreamReader::DTD) {
                req.error = u"Document type declarations are not accepted in SOAP messages"_s;
                return req;
            }
        }
    }
    QXmlStreamReader r(body);
    const auto xmlError = [&r]() { return u"XML error at "_s + position(r) + u": "_s + r.errorString(); };
    if (!r.readNextStartElement() || r.name() != u"Envelope" || r.namespaceUri() != kEnvNs) {
        req.error = r.hasError() ? xmlError() : u"The request is not a SOAP 1.1 envelope"_s;
        return req;
    }
    bool bodySeen = false;
    while (r.readNextStartElement()) {
        // Headers are passed over unread, and only before the body. A header after the body falls
        // through to the next test and is refused there, as is a second body.
        if (r.namespaceUri() == kEnvNs && r.name() == u"Header" && !bodySeen) {
            r.skipCurrentElement();
            continue;
        }
        if (r.namespaceUri() != kEnvNs || r.name() != u"Body" || bodySeen) {
            req.error = u"Unexpected element "_s + r.name().toString() + u" in the envelope"_s;
            return req;
        }
        bodySeen = true;
        if (!r.readNextStartElement()) {
            req.error = r.hasError() ? xmlError() : u"The SOAP body is empty"_s;
            return req;
        }
        // Two tests tell two mistakes apart: first a name that the service does not have at all,
        // then one that it has but that is not the operation the action named.
        if (r.namespaceUri() != kOpNs || !ServiceCatalogue::find(service, r.name().toString())) {
            req.error = u"Unknown operation "_s + r.name().toString() + u" of "_s + service;
            return req;
        }
        if (r.name() != op->name) {
            req.error =
                u"The SOAPAction names "_s + op->name + u" but the body holds "_s + r.name().toString();
            return req;
        }
        // Parameters may come in any order. Each branch must leave the reader at the end tag of
        // its parameter; otherwise the next round would take an inner element for a parameter.
        while (r.readNextStartElement()) {
            const QString name = r.name().toString();
            const auto param = std::find_if(op->parameters.cbegin(), op->parameters.cend(),
                                            [&](const Parameter &p) { return p.name == name; });
            if (param == op->parameters.cend()) {
                req.error = name + u" is not a parameter of "_s + op->name;
                return req;
            }
            if (req.arguments.contains(name)) {
                req.error = name + u" is given twice"_s;
                return req;
            }
            if (isNil(r)) {
                r.skipCurrentElement();
                continue;
            }
            switch (param->kind) {
            case Parameter::Kind::Text: {
                const auto t = readText(r, req.error);
                if (!t)
                    return req;
                req.arguments.insert(name, t->isNull() ? u""_s : *t);
                break;
            }
            case Parameter::Kind::Flag: {
                const auto t = readText(r, req.error);
                if (!t)
                    return req;
                const auto v = wire::readFlag(*t);
                if (!v) {
                    req.error = name + u" is not a boolean"_s;
                    return req;
                }
                req.arguments.insert(name, *v);
                break;
            }
            case Parameter::Kind::Record: {
                const RecordDescriptor *d = RecordDescriptor::byEntity(param->entity);
                RecordPtr rec = d ? readRecord(r, *d, 0, req.error) : RecordPtr();
                if (!rec) {
                    if (req.error.isEmpty())
                        req.error = xmlError();
                    return req;
                }
                req.arguments.insert(name, QVariant::fromValue(rec));
                break;
            }
            }
        }
        if (r.hasError()) {
            req.error = xmlError();
            return req;
        }
        // Anything after the operation element inside the body is refused.
        if (r.readNextStartElement()) {
            req.error = u"The SOAP body holds more than one element"_s;
            return req;
        }
    }
    // Read to the end, so that a truncated or malformed tail is caught.
    while (!r.atEnd())
        r.readNext();
    if (r.hasError()) {
        req.error = xmlError();
        return req;
    }
    if (!bodySeen) {
        req.error = u"The envelope has no body"_s;
        return req;
    }
    // This can only run once all parameters are read, as their order is free. A nil parameter has
    // no entry either, so a required one sent as nil is refused like one left out.
    for (const Parameter &p : op->parameters) {
        if (p.required && !req.arguments.contains(p.name)) {
            req.error = u"Missing argument "_s + p.name + u" of "_s + op->name;
            return req;
        }
    }
    req.operation = op;
    return req;
}

QByteArray SoapMessage::response(const Operation &operation, const Record &result) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    // With no element open yet, the writer declares this namespace on the next one, the envelope,
    // so the prefix s holds for the whole message.
    w.writeNamespace(kEnvNs, u"s"_s);
    w.writeStartElement(kEnvNs, u"Envelope"_s);
    w.writeStartElement(kEnvNs, u"Body"_s);
    // The response element declares the service namespace as its default, as WCF writes it.
    w.writeStartElement(operation.name + u"Response"_s);
    w.writeDefaultNamespace(kOpNs);
    w.writeStartElement(kOpNs, operation.name + u"Result"_s);
    // The start tag of the result is still open, so both prefixes are declared on it: a for the
    // record fields and i for the nil marks of writeValue, without repeating them on each field.
    w.writeNamespace(kRecNs, u"a"_s);
    w.writeNamespace(kNilNs, u"i"_s);
    writeRecordFields(w, result);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

QByteArray SoapMessage::fault(bool clientFault, const QString &faultString) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeNamespace(kEnvNs, u"s"_s);
    w.writeStartElement(kEnvNs, u"Envelope"_s);
    w.writeStartElement(kEnvNs, u"Body"_s);
    w.writeStartElement(kEnvNs, u"Fault"_s);
    // The code is a qualified name written as plain text, which the writer does not adapt: its
    // prefix must stay the s declared above. The elements faultcode and faultstring themselves are
    // in no namespace, as SOAP 1.1 has them.
    w.writeTextElement(u"faultcode"_s, clientFault ? u"s:Client"_s : u"s:Server"_s);
    w.writeStartElement(u"faultstring"_s);
    w.writeAttribute(u"xml:lang"_s, u"en-US"_s);
    w.writeCharacters(faultString);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

} // namespace mirelo::server
