#include "valueObjects/Record.h"

#include "valueObjects/RecordPrefetch.h"

namespace mirelo {

using namespace Qt::StringLiterals;

QString fieldKindName(FieldKind kind) {
    switch (kind) {
    case FieldKind::Text:
        return u"text"_s;
    case FieldKind::Integer:
        return u"integer"_s;
    case FieldKind::Flag:
        return u"flag"_s;
    case FieldKind::DateTime:
        return u"date-time"_s;
    case FieldKind::Record:
        return u"record"_s;
    case FieldKind::List:
        return u"list"_s;
    }
    return QString();
}

QVariant textVariant(const OptText &text) {
    if (!text)
        return QVariant();
    // An empty text stays present: never let it collapse into a null QString.
    return QVariant(text->isNull() ? QString(u""_s) : *text);
}

RecordDescriptor::RecordDescriptor(QString entityName, QList<FieldDescriptor> fields, Factory factory)
    : m_entityName(std::move(entityName))
    , m_fields(std::move(fields))
    , m_factory(std::move(factory)) {
    for (int i = 0; i < m_fields.size(); ++i)
        m_index.insert(m_fields.at(i).name, i);
}

int RecordDescriptor::indexOf(QStringView name) const {
    // A record kind has a few dozen fields at most: comparing the view with each name costs less
    // than building the QString a hash look-up needs.
    if (m_fields.size() <= kLinearIndexLimit) {
        for (int i = 0; i < m_fields.size(); ++i) {
            if (m_fields.at(i).name == name)
                return i;
        }
        return -1;
    }
    const auto it = m_index.constFind(name.toString());
    return it == m_index.cend() ? -1 : it.value();
}

Result<FieldKind> RecordDescriptor::propertyKind(const QString &name) const {
    const int i = indexOf(name);
    if (i < 0)
        return makeError(name + u" is not a property of "_s + m_entityName);
    return m_fields.at(i).kind;
}

Result<QString> RecordDescriptor::collectionItemKind(const QString &name) const {
    const int i = indexOf(name);
    if (i < 0 || m_fields.at(i).kind != FieldKind::List)
        return makeError(name + u" is not a collection property of entity "_s + m_entityName);
    return m_fields.at(i).entity;
}

Result<QVariant> RecordDescriptor::read(const Record &record, const QString &name) const {
    const int i = indexOf(name);
    if (i < 0)
        return makeError(name + u" does not exist for entity "_s + m_entityName);
    return record.valueAt(i);
}

Result<bool> RecordDescriptor::isAvailable(const Record &, const QString &name) const {
    if (indexOf(name) < 0)
        return makeError(name + u" does not exist for entity "_s + m_entityName);
    return true; // no field of any record is ever unavailable
}

Result<void> RecordDescriptor::write(Record &record, const QString &name, const QVariant &value) const {
    const int i = indexOf(name);
    if (i < 0)
        return makeError(name + u" is not a modifiable property of entity "_s + m_entityName);
    return record.setValueAt(i, value);
}

Result<QStringList> RecordDescriptor::dependentFields(const QString &name) const {
    if (indexOf(name) < 0)
        return makeError(name + u" is not a data property of entity "_s + m_entityName);
    return QStringList(); // no field is derived from another
}

const RecordDescriptor *RecordDescriptor::byEntity(QStringView entityName) {
    static const QHash<QString, const RecordDescriptor *> table = [] {
        QHash<QString, const RecordDescriptor *> t;
        for (const RecordDescriptor *d : all())
            t.insert(d->entityName(), d);
        return t;
    }();
    return table.value(entityName.toString(), nullptr);
}

Record::Record(const RecordDescriptor &descriptor, QVariant *values, int count)
    : m_descriptor(&descriptor)
    , m_values(values, count) {
    if (count != descriptor.fieldCount())
        qFatal("record %s holds %d values for %d fields", qPrintable(descriptor.entityName()), count,
               int(descriptor.fieldCount()));
    for (int i = 0; i < count; ++i) {
        switch (descriptor.field(i).kind) {
        case FieldKind::Integer:
            m_values[i] = QVariant(0);
            break;
        case FieldKind::Flag:
            m_values[i] = QVariant(false);
            break;
        default:
            break; // texts, date-times, records and lists start absent
        }
    }
}

Record::~Record() = default;

QVariant Record::value(QStringView name) const {
    const int i = m_descriptor->indexOf(name);
    return i < 0 ? QVariant() : m_values.at(i);
}

OptText Record::textAt(int index) const {
    const QVariant &v = m_values.at(index);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

RecordList::~RecordList() {
    // The last holder of a long list (an answer of thousands of exams) lets go of its records in
    // order, asking for the values of those a few places on before their destructors read them.
    if (!m_items.isDetached())
        return; // another list shares the items: they stay
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        RecordPrefetch::ahead(m_items, i);
        m_items[i].reset();
    }
}

void Record::prefetch() const {
    const char *begin = reinterpret_cast<const char *>(m_values.data());
    const char *end = reinterpret_cast<const char *>(m_values.data() + m_values.count());
    for (const char *p = begin; p < end; p += 64)
        __builtin_prefetch(p);
}

void Record::prefetchNested() const {
    for (int i = 0; i < m_values.count(); ++i) {
        const QVariant &v = m_values.at(i);
        if (v.metaType() == QMetaType::fromType<RecordPtr>())
            if (const Record *nested = static_cast<const RecordPtr *>(v.constData())->get())
                nested->prefetch();
    }
}

qsizetype Record::textLengthAt(int index) const {
    const QVariant &v = m_values.at(index);
    return v.metaType() == QMetaType::fromType<QString>()
               ? static_cast<const QString *>(v.constData())->size()
               : 0;
}

RecordPtr Record::recordAt(int index) const {
    return m_values.at(index).value<RecordPtr>();
}

RecordListPtr Record::listAt(int index) const {
    return m_values.at(index).value<RecordListPtr>();
}

namespace {

// Brings a written value to the stored form of its field kind. Lists are handled by the caller.
QVariant normalized(FieldKind kind, const QVariant &value) {
    if (!value.isValid())
        return kind == FieldKind::Integer ? QVariant(0)
               : kind == FieldKind::Flag  ? QVariant(false)
                                          : QVariant();
    // A value already in its stored form is kept as it is.
    const QMetaType type = value.metaType();
    if ((kind == FieldKind::Text && type == QMetaType::fromType<QString>() &&
         !static_cast<const QString *>(value.constData())->isNull()) ||
        (kind == FieldKind::Integer && type == QMetaType::fromType<int>()) ||
        (kind == FieldKind::Flag && type == QMetaType::fromType<bool>()) ||
        (kind == FieldKind::DateTime && type == QMetaType::fromType<QDateTime>() &&
         static_cast<const QDateTime *>(value.constData())->isValid()))
        return value;
    switch (kind) {
    case FieldKind::Text: {
        const QString s = value.toString();
        return QVariant(s.isNull() ? QString(u""_s) : s);
    }
    case FieldKind::Integer:
        return QVariant(value.toInt());
    case FieldKind::Flag:
        return QVariant(value.toBool());
    case FieldKind::DateTime: {
        const QDateTime d = value.toDateTime();
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case FieldKind::Record:
        return value.canConvert<RecordPtr>() && value.value<RecordPtr>() ? value : QVariant();
    case FieldKind::List:
        break;
    }
    return value;
}

bool sameValue(FieldKind kind, const QVariant &a, const QVariant &b) {
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return true;
    switch (kind) {
    case FieldKind::Text:
        return a.toString() == b.toString();
    case FieldKind::Integer:
        return a.toInt() == b.toInt();
    case FieldKind::Flag:
        return a.toBool() == b.toBool();
    case FieldKind::DateTime: {
        // Dates are values in C++: two date-times are the same when they name the same instant
        // written the same way.
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x == y && x.timeSpec() == y.timeSpec() && x.offsetFromUtc() == y.offsetFromUtc();
    }
    case FieldKind::Record:
        return a.value<RecordPtr>() == b.value<RecordPtr>();
    case FieldKind::List:
        return a.value<RecordListPtr>() == b.value<RecordListPtr>();
    }
    return false;
}

} // namespace

QVariant Record::absentValue(FieldKind kind) {
    return normalized(kind, QVariant());
}

RecordNotifier *Record::notifier() {
    if (!m_notifier)
        m_notifier = std::make_unique<RecordNotifier>();
    return m_notifier.get();
}

void Record::storeBuilt(int index, QVariant value) {
    if (m_notifier) {
        setValueAt(index, value);
        return;
    }
    m_values[index] = std::move(value);
}

Result<void> Record::setValueAt(int index, const QVariant &value) {
    const FieldDescriptor &f = m_descriptor->field(index);
    QVariant stored;
    if (f.kind == FieldKind::List) {
        if (!value.isValid()) {
            stored = QVariant();
        } else if (value.canConvert<RecordListPtr>() &&
                   value.metaType() == QMetaType::fromType<RecordListPtr>()) {
            stored = value;
        } else if (value.metaType() == QMetaType::fromType<RecordSequence>()) {
            // A plain sequence always becomes a new list object, so it always notifies.
            stored = QVariant::fromValue(RecordList::create(value.value<RecordSequence>()));
        } else if (value.metaType() == QMetaType::fromType<QVariantList>()) {
            RecordSequence seq;
            for (const QVariant &item : value.toList()) {
                if (!item.canConvert<RecordPtr>())
                    return makeError(u"value of "_s + f.name + u" must be a collection"_s);
                seq.append(item.value<RecordPtr>());
            }
            stored = QVariant::fromValue(RecordList::create(std::move(seq)));
        } else {
            return makeError(u"value of "_s + f.name + u" must be a collection"_s);
        }
    } else {
        stored = normalized(f.kind, value);
    }
    if (!m_notifier) {
        // Nobody listens (a record being filled): no old value to keep, nothing to emit, and
        // storing a value equal to the one held changes nothing anyone can see.
        m_values[index] = std::move(stored);
        return {};
    }
    if (sameValue(f.kind, m_values.at(index), stored))
        return {};
    const QVariant old = std::exchange(m_values[index], stored);
    emit m_notifier->propertyChanged(f.name, old, stored);
    return {};
}

} // namespace mirelo
