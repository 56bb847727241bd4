/*
 * Reads DICOM JSON: parseDataSets() turns an answer's body into data sets, whose accessors look up
 * a tag's "Value" array and convert what it holds. The numeric and date accessors all go through
 * text(), so they see the first value only, trimmed. Absent or unreadable values give an empty,
 * invalid or fallback result, whereas a malformed body is an error. The two free checks at the end
 * test strings by themselves, without a data set.
 */
#include "DicomDataSet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace mirelo::server::archive {

using namespace Qt::StringLiterals;

namespace {

QString valueText(const QJsonValue &v) {
    if (v.isString())
        return v.toString().trimmed();
    if (v.isDouble()) {
        // A whole number in decimal; one beyond what a qint64 holds exactly (or a fraction) as
        // the double it is: converting it would overflow.
        const double d = v.toDouble();
        // The integer form matters to integer(): 1234567 as a double would print as "1.23457e+06",
        // which toInt() refuses.
        return std::abs(d) < 9.0e15 && d == std::trunc(d) ? QString::number(qint64(d)) : QString::number(d);
    }
    if (v.isObject()) // a person name: {"Alphabetic": "FAMILY^GIVEN", ...}
        return v.toObject().value(u"Alphabetic"_s).toString().trimmed();
    return QString();
}

} // namespace

QString DicomDataSet::text(const char16_t *tag) const {
    // A missing tag or "Value" needs no check: each step of the chain then yields an empty object
    // or array.
    const QJsonArray values = m_object.value(QString::fromUtf16(tag)).toObject().value(u"Value"_s).toArray();
    return values.isEmpty() ? QString() : valueText(values.first());
}

QStringList DicomDataSet::texts(const char16_t *tag) const {
    QStringList out;
    const QJsonArray values = m_object.value(QString::fromUtf16(tag)).toObject().value(u"Value"_s).toArray();
    for (const QJsonValue &v : values) {
        const QString t = valueText(v);
        // Empty values are dropped, so an index in the result may differ from the position in the
        // data set.
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}

int DicomDataSet::integer(const char16_t *tag, int fallback) const {
    bool ok = false;
    const int n = text(tag).toInt(&ok);
    return ok ? n : fallback;
}

QDate DicomDataSet::date(const char16_t *tag) const {
    return QDate::fromString(text(tag), u"yyyyMMdd"_s);
}

QDateTime DicomDataSet::dateTime(const char16_t *dateTag, const char16_t *timeTag) const {
    const QDate d = date(dateTag);
    if (!d.isValid())
        return QDateTime();
    // HHMMSS.FFFFFF, or HHMM, or HH; the fraction does not matter here.
    const QString t = text(timeTag).section(u'.', 0, 0);
    // Midnight stands when the time is absent or out of range, so a valid date is kept. "0930"
    // gives 09:30:00.
    QTime time(0, 0);
    if (t.size() >= 2) {
        const int h = t.mid(0, 2).toInt(), m = t.size() >= 4 ? t.mid(2, 2).toInt() : 0,
                  s = t.size() >= 6 ? t.mid(4, 2).toInt() : 0;
        if (QTime::isValid(h, m, s))
            time = QTime(h, m, s);
    }
    return QDateTime(d, time);
}

Result<QList<DicomDataSet>> parseDataSets(const QByteArray &body) {
    // An empty body counts as no match, not as an error; QIDO-RS may answer a search without
    // results that way.
    if (body.trimmed().isEmpty())
        return QList<DicomDataSet>();
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return makeError(u"the archive's answer is not JSON ("_s + parseError.errorString() + u')');
    if (!doc.isArray())
        return makeError(u"the archive's answer is not a JSON array of data sets"_s);
    const QJsonArray array = doc.array();
    QList<DicomDataSet> out;
    out.reserve(array.size());
    for (const QJsonValue &v : array) {
        // One element that is not an object fails the whole answer, so callers never get a partial
        // list.
        if (!v.isObject())
            return makeError(u"the archive's answer holds something else than data sets"_s);
        out.append(DicomDataSet(v.toObject()));
    }
    return out;
}

bool isValidUid(const QString &uid) {
    if (uid.isEmpty() || uid.size() > 64)
        return false;
    const QStringList parts = uid.split(u'.');
    for (const QString &p : parts) {
        if (p.isEmpty()) // no ".." nor a leading or trailing dot: never a dot segment
            return false;
        for (const QChar c : p)
            if (c < u'0' || c > u'9')
                return false;
    }
    return true;
}

bool isExactMatchValue(const QString &value) {
    if (value.isEmpty() || value.size() > 64)
        return false;
    // In DICOM matching * and ? are wildcards and a backslash separates values, so one of them
    // could match more than the exact value.
    for (const QChar c : value)
        if (c == u'*' || c == u'?' || c == u'\\' || !c.isPrint())
            return false;
    return true;
}

} // namespace mirelo::server::archive
