#include "services/soap/SoapAnswerDecoder.h"

#include "services/soap/SoapEnvelope.h"
#include "services/soap/XmlPrescan.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QXmlStreamReader>

#include <unordered_map>
#include <vector>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {

class Decoder {
public:
    explicit Decoder(const QByteArray &body)
        : envNs(QString::fromLatin1(SoapEnvelope::kEnvelopeNs))
        , xsiNs(QString::fromLatin1(SoapEnvelope::kXsiNs))
        , nilName(u"nil"_s) {
        // Through a device the reader decodes the answer a few kilobytes at a time; given the
        // bytes, it would make one UTF-16 copy of the whole answer, twice its size.
        source.setData(body);
        source.open(QIODevice::ReadOnly);
        r.setDevice(&source);
    }

    QString where() const { return u"at %1:%2"_s.arg(r.lineNumber()).arg(r.columnNumber()); }

    bool fail(const QString &message) {
        if (error.isEmpty())
            error = message;
        return false;
    }
    bool xmlError() { return fail(u"XML error %1: %2"_s.arg(where(), r.errorString())); }

    // Moves to the next child start element of the current element; false at its end tag or on
    // an error (then error is set).
    bool nextChild() {
        for (;;) {
            switch (r.readNext()) {
            case QXmlStreamReader::StartElement:
                if (++depth > SoapAnswerDecoder::kMaxDepth)
                    return fail(u"elements nested deeper than %1 %2"_s.arg(SoapAnswerDecoder::kMaxDepth)
                                    .arg(where()));
                return true;
            case QXmlStreamReader::EndElement:
                --depth;
                return false;
            case QXmlStreamReader::Invalid:
                return xmlError();
            case QXmlStreamReader::EndDocument:
                return fail(u"the answer ends too early %1"_s.arg(where()));
            case QXmlStreamReader::Characters:
                if (!r.isWhitespace())
                    return fail(u"unexpected text %1"_s.arg(where()));
                break;
            default:
                break;
            }
        }
    }

    // Skips the current element and everything inside it, with the same depth bound.
    bool skip() {
        const int base = depth - 1;
        while (depth > base) {
            switch (r.readNext()) {
            case QXmlStreamReader::StartElement:
                if (++depth > SoapAnswerDecoder::kMaxDepth)
                    return fail(u"elements nested deeper than %1 %2"_s.arg(SoapAnswerDecoder::kMaxDepth)
                                    .arg(where()));
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            case QXmlStreamReader::Invalid:
                return xmlError();
            case QXmlStreamReader::EndDocument:
                return fail(u"the answer ends too early %1"_s.arg(where()));
            default:
                break;
            }
        }
        return true;
    }

    bool isNil() const { return wire::isNil(r.attributes().value(xsiNs, nilName)); }

    // Text content of a simple element into the decoder's buffer, which keeps its capacity from
    // element to element: the text of a number, a flag or a date needs no string of its own. As
    // the reader's own element text: character data and entity references joined, comments and
    // processing instructions left out, a child element an error.
    bool readText() {
        buffer.resize(0);
        for (;;) {
            switch (r.readNext()) {
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::EntityReference:
                buffer.append(r.text());
                break;
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                return true;
            case QXmlStreamReader::StartElement:
                r.raiseError(QCoreApplication::translate("QXmlStream", "Expected character data."));
                return xmlError();
            default:
                if (!r.hasError())
                    r.raiseError(QCoreApplication::translate("QXmlStream", "Expected character data."));
                return xmlError();
            }
        }
    }

    // The same text as a string of its own; null for an empty element.
    bool text(QString *out) {
        if (!readText())
            return false;
        *out = buffer.isEmpty() ? QString() : QString(buffer.constData(), buffer.size());
        return true;
    }

    // The text just read as a string: the one of the same field's previous value when the text
    // is the same (the modality, sex or status of a list of exams repeat from one to the next),
    // so that a long list holds one copy of it instead of one per record. Made straight into
    // the stored value: one more holder of the string, no temporary.
    QVariant sharedText(QString &last) {
        if (buffer.isEmpty())
            return QVariant(u""_s);
        if (QStringView(last) != QStringView(buffer))
            last = QString(buffer.constData(), buffer.size());
        return QVariant(last);
    }

    // The field of the current element: the fields come in the descriptor's wire order, so the
    // one after the previous field is tried first, then the descriptor by name.
    static int fieldIndex(const RecordDescriptor &kind, QStringView name, int *next) {
        int i = *next;
        if (i >= kind.fieldCount() || kind.field(i).name != name)
            i = kind.indexOf(name);
        if (i >= 0)
            *next = i + 1;
        return i;
    }

    // The record kind a record or list field holds, resolved once per field.
    const RecordDescriptor *nestedKind(const FieldDescriptor &f) {
        auto it = nestedKinds.constFind(&f);
        if (it == nestedKinds.cend())
            it = nestedKinds.insert(&f, RecordDescriptor::byEntity(f.entity));
        return it.value();
    }

    bool decodeRecord(const RecordDescriptor &kind, RecordPtr *out) {
        if (++records > SoapAnswerDecoder::kMaxRecords)
            return fail(u"the answer holds more than %1 records %2"_s.arg(SoapAnswerDecoder::kMaxRecords)
                            .arg(where()));
        RecordPtr record = kind.create();
        // The previous texts of this kind's fields, looked up once a record.
        std::vector<QString> &last = lastTexts[&kind];
        if (last.empty())
            last.resize(kind.fieldCount());
        int next = 0;
        while (nextChild()) {
            const int i = fieldIndex(kind, r.name(), &next);
            if (i < 0) {
                if (!skip()) // unknown elements are left alone
                    return false;
                continue;
            }
            if (!decodeField(*record, kind.field(i), i, last[i]))
                return false;
        }
        if (!error.isEmpty())
            return false;
        *out = std::move(record);
        return true;
    }

    // The record is new and nobody watches it yet: the values are stored in their stored forms
    // without the comparison and notification of the notifying write.
    bool decodeField(Record &record, const FieldDescriptor &f, int index, QString &lastText) {
        if (isNil()) {
            record.storeBuilt(index, Record::absentValue(f.kind));
            return skip();
        }
        switch (f.kind) {
        case FieldKind::Text: {
            if (!readText())
                return false;
            record.storeBuilt(index, sharedText(lastText));
            return true;
        }
        case FieldKind::Integer: {
            if (!readText())
                return false;
            const std::optional<int> v = wire::readInteger(buffer);
            if (!v)
                return fail(u"%1 is not a valid integer in %2 %3"_s.arg(quoted(buffer), f.name, where()));
            record.storeBuilt(index, QVariant(*v));
            return true;
        }
        case FieldKind::Flag: {
            if (!readText())
                return false;
            const std::optional<bool> v = wire::readFlag(buffer);
            if (!v)
                return fail(u"%1 is not a valid boolean in %2 %3"_s.arg(quoted(buffer), f.name, where()));
            record.storeBuilt(index, QVariant(*v));
            return true;
        }
        case FieldKind::DateTime: {
            if (!readText())
                return false;
            const QDateTime d = wire::readDateTimeInKnownZone(buffer);
            if (!d.isValid())
                return fail(u"%1 is not a valid date-time in %2 %3"_s.arg(quoted(buffer), f.name, where()));
            record.storeBuilt(index, QVariant(d));
            return true;
        }
        case FieldKind::Record: {
            const RecordDescriptor *kind = nestedKind(f);
            RecordPtr nested;
            if (!kind || !decodeRecord(*kind, &nested))
                return kind ? false : fail(u"unknown record kind %1"_s.arg(f.entity));
            record.storeBuilt(index, QVariant::fromValue(nested));
            return true;
        }
        case FieldKind::List: {
            const RecordDescriptor *kind = nestedKind(f);
            if (!kind)
                return fail(u"unknown record kind %1"_s.arg(f.entity));
            RecordSequence items;
            int children = 0;
            while (nextChild()) {
                if (++children > SoapAnswerDecoder::kMaxListItems)
                    return fail(u"the list %1 holds more than %2 items %3"_s.arg(f.name)
                                    .arg(SoapAnswerDecoder::kMaxListItems)
                                    .arg(where()));
                if (isNil()) {
                    if (!skip())
                        return false;
                    continue;
                }
                RecordPtr item;
                if (!decodeRecord(*kind, &item))
                    return false;
                items.append(std::move(item));
            }
            if (!error.isEmpty())
                return false;
            record.storeBuilt(index, QVariant::fromValue(RecordList::create(std::move(items))));
            return true;
        }
        }
        return false;
    }

    static QString quoted(const QString &s) {
        return u"\""_s + (s.size() > 40 ? s.left(40) + u"..."_s : s) + u'"';
    }

    // Reads what follows the body's content so that a truncated or malformed tail is caught.
    bool finish() {
        while (!r.atEnd()) {
            r.readNext();
        }
        if (r.hasError())
            return xmlError();
        return true;
    }

    QBuffer source;
    QXmlStreamReader r;
    const QString envNs;
    const QString xsiNs;
    const QString nilName;
    QString error;
    QString buffer;
    int depth = 0;
    int records = 0;
    QHash<const FieldDescriptor *, const RecordDescriptor *> nestedKinds;
    // Node-based: a record's entry stays where it is while the records inside it add theirs.
    std::unordered_map<const RecordDescriptor *, std::vector<QString>> lastTexts;
};

SoapAnswerDecoder::Answer unreadable(const QString &message) {
    SoapAnswerDecoder::Answer a;
    a.kind = SoapAnswerDecoder::Answer::Unreadable;
    a.fault = {FaultCodes::Response, message};
    return a;
}

// The element inside the response wrapper that holds the result ("ConnexionPatientResult").
QString resultElementName(const ServiceDescription &d, const OperationInfo &op, const RecordDescriptor &kind,
                          bool *bare) {
    *bare = false;
    if (op.outputElements.isEmpty())
        return {};
    const SchemaElement *wrapper = d.schemas.element(op.outputElements.first());
    const ComplexType *type = wrapper ? d.schemas.complexTypeOf(*wrapper) : nullptr;
    if (!type)
        return {};
    const QList<SchemaElement> particles = d.schemas.particles(*type);
    for (const SchemaElement &p : particles) {
        if (kind.indexOf(p.name) >= 0) {
            *bare = true; // the response element is the record itself
            return {};
        }
    }
    return particles.isEmpty() ? QString() : particles.first().name;
}

} // namespace

SoapAnswerDecoder::Answer SoapAnswerDecoder::decode(const QByteArray &body,
                                                    const ServiceDescription &description,
                                                    const OperationInfo &operation,
                                                    const RecordDescriptor &resultKind) {
    if (body.trimmed().isEmpty())
        return unreadable(u"the answer is empty"_s);
    if (const QString flood = XmlPrescan::check(body); !flood.isEmpty())
        return unreadable(u"the answer cannot be read: "_s + flood);
    Decoder d(body);
    wire::refreshLocalZone(); // once for all the dates of the answer
    // The envelope.
    while (!d.r.atEnd() && d.r.readNext() != QXmlStreamReader::StartElement) {
    }
    if (d.r.hasError()) {
        d.xmlError();
        return unreadable(u"the answer is not readable XML: "_s + d.error);
    }
    if (d.r.tokenType() != QXmlStreamReader::StartElement)
        return unreadable(u"the answer is empty"_s);
    d.depth = 1;
    if (d.r.name() != u"Envelope" || d.r.namespaceUri() != d.envNs)
        return unreadable(
            u"the answer is not a SOAP envelope: it begins with <%1>"_s.arg(d.r.qualifiedName()));

    bool bare = false;
    const QString resultName = resultElementName(description, operation, resultKind, &bare);
    Answer answer;
    bool haveBody = false;
    while (d.nextChild()) {
        if (d.r.name() != u"Body" || d.r.namespaceUri() != d.envNs) {
            if (!d.skip()) // headers
                break;
            continue;
        }
        haveBody = true;
        if (!d.nextChild()) {
            if (d.error.isEmpty())
                d.fail(u"the SOAP body is empty"_s);
            break;
        }
        if (d.r.name() == u"Fault" && d.r.namespaceUri() == d.envNs) {
            answer.kind = Answer::ServerFault;
            while (d.nextChild()) {
                QString s;
                if (d.r.name() == u"faultcode") {
                    if (!d.text(&s))
                        break;
                    answer.fault.faultCode = s.trimmed();
                } else if (d.r.name() == u"faultstring") {
                    if (!d.text(&s))
                        break;
                    answer.fault.faultString = s;
                } else if (!d.skip()) {
                    break;
                }
            }
        } else if (bare) {
            answer.kind = Answer::Result;
            if (!d.decodeRecord(resultKind, &answer.record))
                break;
        } else {
            answer.kind = Answer::Result;
            if (!operation.outputElements.isEmpty() && d.r.name() != operation.outputElements.first().name) {
                d.fail(u"unexpected element <%1> in the SOAP body instead of %2"_s.arg(
                    d.r.qualifiedName(), operation.outputElements.first().name));
                break;
            }
            while (d.nextChild()) {
                if (!answer.record && (resultName.isEmpty() || d.r.name() == resultName)) {
                    if (d.isNil()) {
                        d.fail(u"the answer carries no result (%1 is nil)"_s.arg(d.r.name()));
                        break;
                    }
                    if (!d.decodeRecord(resultKind, &answer.record))
                        break;
                } else if (!d.skip()) {
                    break;
                }
            }
            if (d.error.isEmpty() && !answer.record)
                d.fail(u"the answer carries no result element %1"_s.arg(resultName));
        }
        if (!d.error.isEmpty())
            break;
        // Anything after the first body element is ignored, but must be well formed.
        while (d.nextChild()) {
            if (!d.skip())
                break;
        }
        break;
    }
    if (d.error.isEmpty() && !haveBody)
        d.fail(u"the SOAP envelope has no body"_s);
    if (d.error.isEmpty())
        d.finish();
    if (!d.error.isEmpty())
        return unreadable(u"the answer cannot be read: "_s + d.error);
    if (answer.kind == Answer::ServerFault && answer.fault.faultCode.isEmpty())
        return unreadable(u"the answer holds a SOAP fault without a fault code"_s);
    return answer;
}

} // namespace mirelo
