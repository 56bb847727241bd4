// ValueDifference: the first difference between two values of records or saved payloads, named
// by where it lies ("Examen.m_Patient.m_dDateDeNaissance: ..."), or an empty text when they are
// the same. Records compare field by field through their descriptors, lists item by item, maps
// of named fields key by key, date-times by instant to the millisecond and by offset from UTC;
// the rest by value. Header-only: the tests and the fuzz entries include it.
#pragma once

#include "valueObjects/Record.h"

#include <QDateTime>
#include <QVariant>

namespace mirelo::testing {

using namespace Qt::StringLiterals;

QString valueDifference(const QVariant &a, const QVariant &b, const QString &at);

inline QString recordDifference(const RecordPtr &a, const RecordPtr &b, const QString &at) {
    if (!a || !b)
        return a || b ? at + u": one side has no record"_s : QString();
    if (&a->descriptor() != &b->descriptor())
        return at + u": "_s + a->entityName() + u" against "_s + b->entityName();
    const RecordDescriptor &d = a->descriptor();
    for (int i = 0; i < d.fieldCount(); ++i) {
        const QString difference = valueDifference(a->valueAt(i), b->valueAt(i), at + u'.' + d.field(i).name);
        if (!difference.isEmpty())
            return difference;
    }
    return QString();
}

inline QString valueDifference(const QVariant &a, const QVariant &b, const QString &at) {
    if (a.isValid() != b.isValid())
        return at + u": absent on one side"_s;
    if (!a.isValid())
        return QString();
    if (a.metaType() != b.metaType())
        return at + u": "_s + QString::fromLatin1(a.metaType().name()) + u" against "_s +
               QString::fromLatin1(b.metaType().name());
    const QMetaType type = a.metaType();
    if (type == QMetaType::fromType<RecordPtr>())
        return recordDifference(a.value<RecordPtr>(), b.value<RecordPtr>(), at);
    if (type == QMetaType::fromType<RecordListPtr>()) {
        const RecordListPtr l = a.value<RecordListPtr>(), m = b.value<RecordListPtr>();
        if (bool(l) != bool(m) || (l && l->size() != m->size()))
            return at + u": lists of other lengths"_s;
        for (qsizetype k = 0; l && k < l->size(); ++k) {
            const QString inner = recordDifference(l->at(k), m->at(k), at + u'[' + QString::number(k) + u']');
            if (!inner.isEmpty())
                return inner;
        }
        return QString();
    }
    if (type == QMetaType::fromType<QVariantMap>()) {
        const QVariantMap x = a.toMap(), y = b.toMap();
        if (x.keys() != y.keys())
            return at + u": fields "_s + x.keys().join(u',') + u" against "_s + y.keys().join(u',');
        for (auto it = x.cbegin(); it != x.cend(); ++it) {
            const QString inner = valueDifference(it.value(), y.value(it.key()), at + u'.' + it.key());
            if (!inner.isEmpty())
                return inner;
        }
        return QString();
    }
    if (type == QMetaType::fromType<QVariantList>()) {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size())
            return at + u": lists of other lengths"_s;
        for (qsizetype k = 0; k < x.size(); ++k) {
            const QString inner = valueDifference(x.at(k), y.at(k), at + u'[' + QString::number(k) + u']');
            if (!inner.isEmpty())
                return inner;
        }
        return QString();
    }
    if (type == QMetaType::fromType<QDateTime>()) {
        const QDateTime p = a.toDateTime(), q = b.toDateTime();
        if (p.isValid() != q.isValid() || (p.isValid() && (p.toMSecsSinceEpoch() != q.toMSecsSinceEpoch() ||
                                                           p.offsetFromUtc() != q.offsetFromUtc())))
            return at + u": "_s + p.toString(Qt::ISODateWithMs) + u" against "_s +
                   q.toString(Qt::ISODateWithMs);
        return QString();
    }
    if (a != b)
        return at + u": "_s + a.toString() + u" against "_s + b.toString();
    return QString();
}

} // namespace mirelo::testing
