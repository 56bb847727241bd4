#include "services/soap/SoapEnvelope.h"

#include "valueObjects/Record.h"

#include <QHash>
#include <QXmlStreamWriter>

#include <cstdlib>
#include <optional>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxWriteDepth = 32;

class EnvelopeWriter {
public:
    EnvelopeWriter(const ServiceDescription &d, QByteArray *out)
        : desc(d)
        , xml(out) {}

    Result<void> writeElement(const SchemaElement &decl, const QVariant &value, int depth) {
        if (depth > kMaxWriteDepth)
            return makeError(u"records nested deeper than %1"_s.arg(kMaxWriteDepth));
        const bool absent =
            !value.isValid() ||
            (value.metaType() == QMetaType::fromType<RecordPtr>() && !value.value<RecordPtr>()) ||
            (value.metaType() == QMetaType::fromType<RecordListPtr>() && !value.value<RecordListPtr>());
        if (absent) {
            if (decl.nillable) {
                start(decl);
                xml.writeAttribute(QString::fromLatin1(SoapEnvelope::kXsiNs), u"nil"_s, u"true"_s);
                xml.writeEndElement();
                return {};
            }
            if (decl.minOccurs == 0)
                return {};
            return makeError(u"the element %1 needs a value and none was given"_s.arg(decl.name));
        }
        const QMetaType t = value.metaType();
        if (t == QMetaType::fromType<RecordPtr>())
            return writeRecord(decl, *value.value<RecordPtr>(), depth);
        if (t == QMetaType::fromType<RecordListPtr>())
            return writeList(decl, *value.value<RecordListPtr>(), depth);
        start(decl);
        switch (t.id()) {
        case QMetaType::Bool:
            xml.writeCharacters(value.toBool() ? u"true"_s : u"false"_s);
            break;
        case QMetaType::QDateTime:
            xml.writeCharacters(SoapEnvelope::formatDateTime(value.toDateTime()));
            break;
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
        if (items.size() != 1)
            return makeError(u"the description gives no item element for the list %1"_s.arg(decl.name));
        start(decl);
        for (const RecordPtr &item : list.items()) {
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

int digits(QStringView s, qsizetype pos, int count, bool *ok) {
    if (pos + count > s.size()) {
        *ok = false;
        return 0;
    }
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = s.at(pos + i);
        if (c < u'0' || c > u'9') {
            *ok = false;
            return 0;
        }
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

} // namespace

Result<QByteArray> SoapEnvelope::write(const ServiceDescription &description, const OperationInfo &operation,
                                       const QList<SoapArgument> &arguments) {
    QByteArray out;
    EnvelopeWriter w(description, &out);
    QXmlStreamWriter &xml = w.xml;
    const QString envNs = QString::fromLatin1(kEnvelopeNs);
    xml.writeStartDocument();
    xml.writeNamespace(envNs, u"s"_s);
    xml.writeNamespace(QString::fromLatin1(kXsiNs), u"i"_s);
    xml.writeStartElement(envNs, u"Envelope"_s);
    // Every schema namespace is declared once here rather than again on each element.
    int n = 0;
    for (const QString &ns : description.schemas.targetNamespaces())
        xml.writeNamespace(ns, u"q%1"_s.arg(n++));
    xml.writeStartElement(envNs, u"Body"_s);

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

QString SoapEnvelope::formatDateTime(const QDateTime &dateTime) {
    const bool ms = dateTime.time().msec() != 0;
    const QString fmt = ms ? u"yyyy-MM-ddTHH:mm:ss.zzz"_s : u"yyyy-MM-ddTHH:mm:ss"_s;
    if (dateTime.timeSpec() == Qt::UTC)
        return dateTime.toString(fmt) + u'Z';
    const int offset = dateTime.offsetFromUtc();
    const int a = qAbs(offset) / 60;
    return dateTime.toString(fmt) + (offset < 0 ? u'-' : u'+') +
           u"%1:%2"_s.arg(a / 60, 2, 10, QChar(u'0')).arg(a % 60, 2, 10, QChar(u'0'));
}

namespace {
// The local-time offsets of the days met on this thread, for the time zone they were resolved in.
struct Days {
    bool resolved = false;
    bool zoneSet = false; // TZ as it was when the days were resolved: unset differs from ""
    QByteArray zone;
    QHash<qint64, std::optional<int>> offsets;
};
thread_local Days days;

// The offset from UTC that local time has all through a calendar day, or nullopt for a day on
// which it changes (a daylight-saving switch). Asked once per day met and per thread: building
// a local-time value makes the C library look at the time zone again (tzset and mktime), which
// costs more than the rest of a date's decoding together.
std::optional<int> steadyLocalOffset(const QDate &date) {
    const auto it = days.offsets.constFind(date.toJulianDay());
    if (it != days.offsets.cend())
        return *it;
    const int start = QDateTime(date, QTime(0, 0), Qt::LocalTime).offsetFromUtc();
    const int end = QDateTime(date, QTime(23, 59, 59, 999), Qt::LocalTime).offsetFromUtc();
    const std::optional<int> steady = start == end ? std::optional<int>(start) : std::nullopt;
    if (days.offsets.size() > 20000) // a hostile answer with dates over many centuries
        days.offsets.clear();
    days.offsets.insert(date.toJulianDay(), steady);
    return steady;
}
} // namespace

void SoapEnvelope::refreshLocalZone() {
    // Forgets the days when TZ changed since they were resolved.
    const char *tz = std::getenv("TZ");
    if (!days.resolved || days.zoneSet != (tz != nullptr) || (tz && days.zone != tz)) {
        days.resolved = true;
        days.zoneSet = tz != nullptr;
        days.zone = tz ? QByteArray(tz) : QByteArray();
        days.offsets.clear();
    }
}

QDateTime SoapEnvelope::parseDateTime(QStringView text) {
    refreshLocalZone();
    return parseDateTimeInKnownZone(text);
}

QDateTime SoapEnvelope::parseDateTimeInKnownZone(QStringView s) {
    s = s.trimmed();
    bool ok = true;
    // yyyy-MM-ddTHH:mm:ss
    if (s.size() < 19 || s.at(4) != u'-' || s.at(7) != u'-' || s.at(10) != u'T' || s.at(13) != u':' ||
        s.at(16) != u':')
        return {};
    const int year = digits(s, 0, 4, &ok), month = digits(s, 5, 2, &ok), day = digits(s, 8, 2, &ok);
    const int hour = digits(s, 11, 2, &ok), minute = digits(s, 14, 2, &ok), second = digits(s, 17, 2, &ok);
    if (!ok)
        return {};
    qsizetype pos = 19;
    int msec = 0;
    if (pos < s.size() && s.at(pos) == u'.') {
        ++pos;
        int scale = 100, count = 0;
        while (pos < s.size() && s.at(pos) >= u'0' && s.at(pos) <= u'9') {
            msec += (s.at(pos).unicode() - u'0') * scale;
            scale /= 10;
            ++pos;
            ++count;
        }
        if (count == 0)
            return {};
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    if (!date.isValid() || !time.isValid())
        return {};
    if (pos == s.size()) {
        // No offset: local time, carried with the offset that local time has at that moment.
        if (const std::optional<int> offset = steadyLocalOffset(date))
            return QDateTime(date, time, Qt::OffsetFromUTC, *offset);
        const QDateTime local(date, time, Qt::LocalTime); // the day of a switch: asked per value
        if (local.isValid())
            return QDateTime(local.date(), local.time(), Qt::OffsetFromUTC, local.offsetFromUtc());
        // A wall-clock time that the switch skips (02:30 when clocks jump from 02:00 to 03:00)
        // names no local instant; a server still writes it, for a birth date say. Read it with
        // the offset in force before the switch rather than refuse the whole answer.
        const int before = QDateTime(date.addDays(-1), QTime(23, 0), Qt::LocalTime).offsetFromUtc();
        return QDateTime(date, time, Qt::OffsetFromUTC, before);
    }
    if (s.at(pos) == u'Z' && pos + 1 == s.size())
        return QDateTime(date, time, Qt::UTC);
    if ((s.at(pos) == u'+' || s.at(pos) == u'-') && pos + 6 == s.size() && s.at(pos + 3) == u':') {
        const int oh = digits(s, pos + 1, 2, &ok), om = digits(s, pos + 4, 2, &ok);
        if (!ok || oh > 14 || om > 59)
            return {};
        const int offset = (oh * 3600 + om * 60) * (s.at(pos) == u'-' ? -1 : 1);
        return QDateTime(date, time, Qt::OffsetFromUTC, offset);
    }
    return {};
}

} // namespace mirelo
