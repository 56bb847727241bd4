/*
 * Converts variants to JSON and back by recursion, with the record descriptors deciding which
 * fields exist and of what kind they are. Writing goes through encode(), which dispatches on the
 * exact type stored in the variant. Reading starts in decode(), which knows just the JSON shape;
 * once a "$type" names a registered kind, decodeRecord() and decodeField() take over and check
 * each value against its descriptor. Errors travel up as Result values, so one bad field rejects
 * the whole document. Both directions carry a depth counter that bounds the recursion.
 */
#include "valueObjects/RecordJson.h"

#include "valueObjects/Record.h"
#include "valueObjects/RecordTypeRegistry.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {

const QString kType = u"$type"_s;
const QString kDate = u"$date"_s;
const QString kMask = u"********"_s;
// Depth 64 is still processed and 65 is not. The two directions differ there: encode() writes null
// in place of the deeper value, while decoding fails with an error.
constexpr int kMaxDepth = 64;

QJsonValue dateToJson(const QDateTime &d) {
    return QJsonObject{{kDate, d.toString(Qt::ISODateWithMs)}};
}

// Declared ahead because encode() and encodeSequence() call each other.
QJsonValue encode(const QVariant &v, const RecordJson::Options &o, int depth);

QJsonArray encodeSequence(const RecordSequence &items, const RecordJson::Options &o, int depth) {
    QJsonArray a;
    for (const RecordPtr &r : items)
        a.append(encode(QVariant::fromValue(r), o, depth + 1));
    return a;
}

QJsonValue encode(const QVariant &v, const RecordJson::Options &o, int depth) {
    // An invalid variant is how an unset field is represented, and it becomes null. An empty
    // string is valid and stays "", so the two remain distinct after a round trip.
    if (!v.isValid() || depth > kMaxDepth)
        return QJsonValue::Null;
    const QMetaType t = v.metaType();
    // Compares the stored type itself, so a record must be put in the variant as a RecordPtr; a
    // pointer to a derived class is another metatype and would not take this branch.
    if (t == QMetaType::fromType<RecordPtr>()) {
        const RecordPtr r = v.value<RecordPtr>();
        if (!r)
            return QJsonValue::Null;
        QJsonObject obj;
        // Without a type name the object is read back as a plain map, unless it sits in a record
        // field whose descriptor already tells its kind.
        if (o.typeEveryRecord || RecordTypeRegistry::isRegistered(r->entityName()))
            obj.insert(kType, r->entityName());
        const RecordDescriptor &d = r->descriptor();
        // Omission is tested before masking, so with both options set a password becomes null.
        // With masking alone a set password becomes "********" and an unset one stays null, which
        // keeps the difference visible. The mask is ordinary text to the decoder and would be
        // loaded as the value.
        for (int i = 0; i < d.fieldCount(); ++i) {
            const QString &name = d.field(i).name;
            if (o.omitSecrets && RecordJson::isSecretField(name))
                obj.insert(name, QJsonValue::Null);
            else if (o.maskSecrets && RecordJson::isSecretField(name) && r->valueAt(i).isValid())
                obj.insert(name, kMask);
            else
                obj.insert(name, encode(r->valueAt(i), o, depth + 1));
        }
        return obj;
    }
    if (t == QMetaType::fromType<RecordListPtr>()) {
        const RecordListPtr l = v.value<RecordListPtr>();
        return l ? encodeSequence(l->items(), o, depth) : QJsonValue(QJsonValue::Null);
    }
    if (t == QMetaType::fromType<RecordSequence>())
        return encodeSequence(v.value<RecordSequence>(), o, depth);
    switch (t.id()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QString:
        return v.toString();
    case QMetaType::QDateTime:
        return dateToJson(v.toDateTime());
    case QMetaType::QDate:
        // A plain date is stored as the first moment of its day and therefore comes back as a
        // QDateTime, not a QDate.
        return dateToJson(v.toDate().startOfDay());
    case QMetaType::QVariantMap: {
        QJsonObject obj;
        const QVariantMap m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
            // Map keys get the same secret test as record fields, since a payload may carry a
            // password without being a record.
            const bool secret = RecordJson::isSecretField(it.key());
            if (secret && o.omitSecrets)
                obj.insert(it.key(), QJsonValue::Null);
            else if (secret && o.maskSecrets && it.value().isValid())
                obj.insert(it.key(), kMask);
            else
                obj.insert(it.key(), encode(it.value(), o, depth + 1));
        }
        return obj;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray a;
        for (const QVariant &item : v.toList())
            a.append(encode(item, o, depth + 1));
        return a;
    }
    default:
        // Types with no case above are reduced to their text form, so their original type is lost
        // on reading.
        return v.toString();
    }
}

Result<QVariant> decode(const QJsonValue &v, int depth);

Result<QDateTime> decodeDate(const QJsonObject &obj) {
    // The "$date" key must stand alone: an object with a second key beside it is refused instead
    // of losing that key silently.
    if (obj.size() != 1 || !obj.value(kDate).isString())
        return makeError(u"malformed date object"_s);
    const QDateTime d = QDateTime::fromString(obj.value(kDate).toString(), Qt::ISODateWithMs);
    if (!d.isValid())
        return makeError(u"invalid date "_s + obj.value(kDate).toString());
    return d;
}

Result<RecordPtr> decodeRecord(const RecordDescriptor &d, const QJsonObject &obj, int depth);

// A field's JSON value brought back to its kind; a value of another kind is an error.
Result<QVariant> decodeField(const FieldDescriptor &f, const QJsonValue &v, int depth) {
    const auto wrong = [&f] {
        return makeError(u"field "_s + f.name + u": "_s + fieldKindName(f.kind) + u" expected"_s);
    };
    // Null is accepted for each kind of field and means unset, which is also how omitted secrets
    // come back.
    if (v.isNull())
        return QVariant();
    switch (f.kind) {
    case FieldKind::Text:
        if (!v.isString())
            return wrong();
        return QVariant(v.toString());
    case FieldKind::Integer: {
        const double x = v.toDouble(std::nan(""));
        // JSON has a single number type, so a whole number within int range is checked for
        // explicitly: 7 passes, 7.5 fails the floor test and 2147483648 exceeds INT_MAX. The range
        // test must precede the cast to int below.
        if (!v.isDouble() || std::floor(x) != x || x < INT_MIN || x > INT_MAX)
            return wrong();
        return QVariant(int(x));
    }
    case FieldKind::Flag:
        if (!v.isBool())
            return wrong();
        return QVariant(v.toBool());
    case FieldKind::DateTime: {
        if (!v.isObject())
            return wrong();
        auto d = decodeDate(v.toObject());
        if (!d)
            return makeError(u"field "_s + f.name + u": "_s + d.error());
        return QVariant(*d);
    }
    case FieldKind::Record: {
        // The kind comes from the field's descriptor, not from the document, so a nested record
        // needs no "$type" and its kind need not be registered.
        const RecordDescriptor *nested = RecordDescriptor::byEntity(f.entity);
        if (!v.isObject() || !nested)
            return wrong();
        auto r = decodeRecord(*nested, v.toObject(), depth + 1);
        if (!r)
            return makeError(r.error());
        return QVariant::fromValue(*r);
    }
    case FieldKind::List: {
        const RecordDescriptor *item = RecordDescriptor::byEntity(f.entity);
        if (!v.isArray() || !item)
            return wrong();
        RecordSequence seq;
        for (const QJsonValue &e : v.toArray()) {
            // Null may stand for an absent field but not for a list item: [null] is an error.
            if (!e.isObject())
                return makeError(u"item of "_s + f.name + u" is not a record"_s);
            auto r = decodeRecord(*item, e.toObject(), depth + 1);
            if (!r)
                return makeError(r.error());
            seq.append(*r);
        }
        return QVariant::fromValue(RecordList::create(std::move(seq)));
    }
    }
    return wrong();
}

Result<RecordPtr> decodeRecord(const RecordDescriptor &d, const QJsonObject &obj, int depth) {
    if (depth > kMaxDepth)
        return makeError(u"saved document nested too deeply"_s);
    // A missing "$type" is accepted because unregistered records are written without one; a type
    // name that contradicts the descriptor is an error.
    if (obj.contains(kType) && obj.value(kType).toString() != d.entityName())
        return makeError(u"record of kind "_s + obj.value(kType).toString() + u" where "_s + d.entityName() +
                         u" was expected"_s);
    RecordPtr r = d.create();
    // Walks the descriptor, not the object: a field missing from the document keeps the value
    // create() gave it, and a key unknown to the descriptor is ignored.
    for (int i = 0; i < d.fieldCount(); ++i) {
        const FieldDescriptor &f = d.field(i);
        const auto it = obj.constFind(f.name);
        if (it == obj.constEnd())
            continue;
        auto value = decodeField(f, it.value(), depth);
        if (!value)
            return makeError(value.error());
        // Fresh record: nobody listens yet, so the notifying write costs nothing but the store.
        r->setValueAt(i, *value);
    }
    return r;
}

Result<QVariant> decode(const QJsonValue &v, int depth) {
    if (depth > kMaxDepth)
        return makeError(u"saved document nested too deeply"_s);
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QVariant();
    case QJsonValue::Bool:
        return QVariant(v.toBool());
    case QJsonValue::Double: {
        const double x = v.toDouble();
        // With no descriptor to consult, the number itself decides: 3.0 becomes the int 3, while
        // 2.5 and 3000000000 stay doubles.
        if (std::floor(x) == x && x >= INT_MIN && x <= INT_MAX)
            return QVariant(int(x));
        return QVariant(x);
    }
    case QJsonValue::String:
        return QVariant(v.toString());
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue &e : v.toArray()) {
            auto item = decode(e, depth + 1);
            if (!item)
                return item;
            list.append(*item);
        }
        return QVariant(list);
    }
    case QJsonValue::Object: {
        const QJsonObject obj = v.toObject();
        // The two marker keys are tested before the plain map, so a map that uses "$date" or
        // "$type" as an ordinary key is not read back as a map.
        if (obj.contains(kDate)) {
            auto d = decodeDate(obj);
            if (!d)
                return makeError(d.error());
            return QVariant(*d);
        }
        if (obj.contains(kType)) {
            const QString type = obj.value(kType).toString();
            const RecordDescriptor *d = RecordDescriptor::byEntity(type);
            // Knowing the kind is not enough here: it must also have been registered, so
            // registration has to happen before a saved document is read.
            if (!d || !RecordTypeRegistry::isRegistered(type))
                return makeError(u"unknown record type "_s + type);
            auto r = decodeRecord(*d, obj, depth + 1);
            if (!r)
                return makeError(r.error());
            return QVariant::fromValue(*r);
        }
        QVariantMap map;
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            auto item = decode(it.value(), depth + 1);
            if (!item)
                return item;
            map.insert(it.key(), *item);
        }
        return QVariant(map);
    }
    }
    return makeError(u"unreadable value"_s);
}

} // namespace

// The password test matches part of the name in whatever case, so "oldpassword" counts; the
// session field must match exactly.
bool RecordJson::isSecretField(const QString &fieldName) {
    return fieldName.contains(u"Password"_s, Qt::CaseInsensitive) || fieldName == u"m_sUserId"_s;
}

QJsonValue RecordJson::toJson(const QVariant &value, const Options &options) {
    return encode(value, options, 0);
}

Result<QVariant> RecordJson::fromJson(const QJsonValue &value) {
    return decode(value, 0);
}

// An absent map key, a null record pointer and a value of another type each give an invalid
// variant, so the caller cannot tell these cases apart.
QVariant NamedFields::field(const QVariant &object, const QString &name) {
    if (const RecordPtr r = record(object))
        return r->value(name);
    if (object.metaType() == QMetaType::fromType<QVariantMap>())
        return object.toMap().value(name);
    return QVariant();
}

RecordPtr NamedFields::record(const QVariant &value) {
    if (value.metaType() == QMetaType::fromType<RecordPtr>())
        return value.value<RecordPtr>();
    return RecordPtr();
}

} // namespace mirelo
