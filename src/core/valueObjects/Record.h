// Record: the base of every record kind. One descriptor per kind names its fields in wire order;
// by-name access, wire coding and the saved-state JSON all walk it.
#pragma once

#include "utils/Result.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace mirelo {

class Record;
class RecordList;
using RecordPtr = QSharedPointer<Record>;
using RecordListPtr = QSharedPointer<RecordList>;
// A plain sequence of records; written into a list field it is wrapped into a new list object.
using RecordSequence = QList<RecordPtr>;
using OptText = std::optional<QString>;
template<typename T> QSharedPointer<T> recordCast(const RecordPtr &record);

enum class FieldKind { Text, Integer, Flag, DateTime, Record, List };

QString fieldKindName(FieldKind kind);

struct FieldDescriptor {
    QString name;
    FieldKind kind;
    QString entity; // kind of the nested record, or of the items of a list
};

class RecordDescriptor {
public:
    using Factory = std::function<RecordPtr()>;
    RecordDescriptor(QString entityName, QList<FieldDescriptor> fields, Factory factory);

    const QString &entityName() const { return m_entityName; }
    const QList<FieldDescriptor> &fields() const { return m_fields; }
    int fieldCount() const { return int(m_fields.size()); }
    const FieldDescriptor &field(int index) const { return m_fields.at(index); }
    // Index of a field by name, -1 when the kind has no such field.
    int indexOf(QStringView name) const;
    RecordPtr create() const { return m_factory(); }

    // Requests by name. Each refuses an unknown name with its own message.
    Result<FieldKind> propertyKind(const QString &name) const;
    Result<QString> collectionItemKind(const QString &name) const;
    Result<QVariant> read(const Record &record, const QString &name) const;
    Result<bool> isAvailable(const Record &record, const QString &name) const;
    Result<void> write(Record &record, const QString &name, const QVariant &value) const;
    Result<QStringList> dependentFields(const QString &name) const;

    // Every record kind of the program, by entity name; nullptr for an unknown name.
    static const RecordDescriptor *byEntity(QStringView entityName);
    static QList<const RecordDescriptor *> all();

private:
    static constexpr int kLinearIndexLimit = 32;
    QString m_entityName;
    QList<FieldDescriptor> m_fields;
    QHash<QString, int> m_index;
    Factory m_factory;
};

// A list object of a list field. Two fields that hold the same list object share it.
class RecordList {
public:
    explicit RecordList(RecordSequence items = {})
        : m_items(std::move(items)) {}
    static RecordListPtr create(RecordSequence items = {}) { return RecordListPtr::create(std::move(items)); }
    ~RecordList();
    RecordList(const RecordList &) = default;
    RecordList &operator=(const RecordList &) = default;

    const RecordSequence &items() const { return m_items; }
    RecordSequence &items() { return m_items; }
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    RecordPtr at(qsizetype i) const { return m_items.value(i); }
    void append(RecordPtr item) { m_items.append(std::move(item)); }
    template<typename T> QSharedPointer<T> itemAs(qsizetype i) const { return recordCast<T>(at(i)); }
    template<typename T> QList<QSharedPointer<T>> itemsAs() const {
        QList<QSharedPointer<T>> out;
        out.reserve(m_items.size());
        for (const RecordPtr &r : m_items)
            out.append(recordCast<T>(r));
        return out;
    }

private:
    RecordSequence m_items;
};

// The change notifier of one record. A record has none until a listener asks for it
// (Record::notifier()), so the thousands of records of an answer carry no QObject; once it
// exists, every write compares first and a change is signalled after it is stored.
class RecordNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void propertyChanged(const QString &name, const QVariant &oldValue, const QVariant &newValue);
};

// A record is a plain object shared by identity (RecordPtr). It belongs to no thread: a reader
// on a worker thread may build it and hand it over; listeners then ask for its notifier on the
// thread that watches it.
class Record {
public:
    virtual ~Record();
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    const RecordDescriptor &descriptor() const { return *m_descriptor; }
    QString entityName() const { return m_descriptor->entityName(); }

    // The record's change notifier, made on first request (in the calling thread) and kept as
    // long as the record. Listeners connect to its propertyChanged and disconnect from it.
    RecordNotifier *notifier();

    // Stored value of a field: an invalid QVariant stands for absent. Texts are QString, integers
    // int, flags bool, date-times QDateTime, records RecordPtr and lists RecordListPtr.
    QVariant valueAt(int index) const { return m_values.at(index); }
    // Length of a text field without a copy of it: 0 when absent.
    qsizetype textLengthAt(int index) const;
    // Convenience read by name; absent for an unknown name (use the descriptor to get the error).
    QVariant value(QStringView name) const;

    // The notifying write: compares (records, lists by identity; the rest by value), stores, then
    // emits the notifier's propertyChanged. A list field refuses anything but a list, a plain
    // sequence or absent.
    Result<void> setValueAt(int index, const QVariant &value);
    // The write of a reader that builds a record: the value is already in its field's stored
    // form (see valueAt; absent integers and flags as 0 and false). Stored without comparing and,
    // while the record has no notifier, without notification; once it has one, it is the
    // notifying write.
    void storeBuilt(int index, QVariant value);
    // The stored form of an absent value of a field kind: 0, false, or an invalid QVariant.
    static QVariant absentValue(FieldKind kind);

protected:
    // values: the record's own array, one value for each field of its kind (see RecordOf); count
    // is its size, which must be the kind's number of fields.
    Record(const RecordDescriptor &descriptor, QVariant *values, int count);
    OptText textAt(int index) const;
    int intAt(int index) const { return m_values.at(index).toInt(); }
    bool flagAt(int index) const { return m_values.at(index).toBool(); }
    QDateTime dateAt(int index) const { return m_values.at(index).toDateTime(); }
    RecordPtr recordAt(int index) const;
    RecordListPtr listAt(int index) const;
    // Sets a value without notification, for start values written by a constructor.
    void initAt(int index, QVariant value) { m_values[index] = std::move(value); }

private:
    // The values, held by the record class itself.
    class Values {
    public:
        Values(QVariant *data, int count)
            : m_data(data)
            , m_count(count) {}
        const QVariant *data() const { return m_data; }
        int count() const { return m_count; }
        const QVariant &at(int i) const {
            Q_ASSERT(i >= 0 && i < m_count);
            return m_data[i];
        }
        QVariant &operator[](int i) {
            Q_ASSERT(i >= 0 && i < m_count);
            return m_data[i];
        }

    private:
        QVariant *m_data;
        int m_count;
    };
    friend class RecordPrefetch;
    // Asks the processor to bring the record's values into its cache ahead of a read, and those
    // of the records its record fields hold (see RecordPrefetch).
    void prefetch() const;
    void prefetchNested() const;

    const RecordDescriptor *m_descriptor;
    Values m_values;
    std::unique_ptr<RecordNotifier> m_notifier;
};

// The values of a record class of N fields, inside the record: a record and its values are one
// block (with its reference counts, see create()).
template<int N> struct RecordValues { std::array<QVariant, N> m_storage; };

// The base of a record class of N fields. The values come first, so that they exist when the
// record sets their start values.
template<int N> class RecordOf : private RecordValues<N>, public Record {
protected:
    static constexpr int kValueCount = N;
    explicit RecordOf(const RecordDescriptor &descriptor)
        : RecordValues<N>()
        , Record(descriptor, RecordValues<N>::m_storage.data(), N) {}
};

// A record of a kind that has no class of its own: its values in a list beside it.
struct RecordValueList {
    explicit RecordValueList(int count)
        : m_list(count) {}
    QList<QVariant> m_list;
};
class GenericRecord final : private RecordValueList, public Record {
public:
    explicit GenericRecord(const RecordDescriptor &descriptor)
        : RecordValueList(descriptor.fieldCount())
        , Record(descriptor, m_list.data(), descriptor.fieldCount()) {}
};

// The record behind a pointer as a record class, or null when it is of another kind. A record
// class is the one class of its kind, so the descriptor tells it without a dynamic cast.
template<typename T> QSharedPointer<T> recordCast(const RecordPtr &record) {
    if (record && &record->descriptor() == &T::staticDescriptor())
        return record.template staticCast<T>();
    return qSharedPointerDynamicCast<T>(record);
}

QVariant textVariant(const OptText &text);

// The C++ type each accessor of a field kind hands out: the table the compile-time check of every
// record class reads (MIRELO_RECORD_DESCRIPTOR).
template<typename T> struct FieldKindOf;
template<> struct FieldKindOf<OptText> { static constexpr FieldKind kind = FieldKind::Text; };
template<> struct FieldKindOf<int> { static constexpr FieldKind kind = FieldKind::Integer; };
template<> struct FieldKindOf<bool> { static constexpr FieldKind kind = FieldKind::Flag; };
template<> struct FieldKindOf<QDateTime> { static constexpr FieldKind kind = FieldKind::DateTime; };
template<typename T> struct FieldKindOf<QSharedPointer<T>> {
    static_assert(std::is_base_of_v<Record, T>, "a record field holds a record class");
    static constexpr FieldKind kind = FieldKind::Record;
};
template<> struct FieldKindOf<RecordListPtr> { static constexpr FieldKind kind = FieldKind::List; };

// The entity of a field's nested record or list items, as a descriptor holds it: a null text for
// the other kinds.
inline QString fieldEntity(const char *className) {
    return *className ? QString::fromLatin1(className) : QString();
}

} // namespace mirelo

Q_DECLARE_METATYPE(mirelo::RecordPtr)
Q_DECLARE_METATYPE(mirelo::RecordListPtr)
Q_DECLARE_METATYPE(mirelo::RecordSequence)

// A record kind is declared once, as the list of its fields in wire order (see Examen.h): a macro
// MIRELO_<KIND>_FIELDS(F) whose body is one F(Kind, name, Class) per field, for example
// F(Flag, m_bIsAnonyme, ), F(Record, m_Patient, Patient), F(List, m_ListeSeries, SerieImage).
// Each entry gives the field's kind (Text, Integer, Flag, DateTime, Record, List), its name, and for
// a record or a list the class of the nested record or of the items. The class derives from
// RecordOf<MIRELO_FIELD_COUNT(LIST)> and opens with MIRELO_RECORD_CLASS(Class, LIST), which makes
// the index constant NAME_field and the typed accessors of each field; its .cpp holds
// MIRELO_RECORD_DESCRIPTOR(Class, LIST), which makes the descriptor from the same list and checks
// at compile time that every accessor hands out the C++ type of its field's kind.
#define MIRELO_FIELD_COUNT_ONE(KIND, NAME, TYPE) +1
#define MIRELO_FIELD_COUNT(FIELDS) (0 FIELDS(MIRELO_FIELD_COUNT_ONE))

#define MIRELO_FIELD_ENUM_ENTRY(KIND, NAME, TYPE) NAME##_field,
#define MIRELO_FIELD_KIND_ENTRY(KIND, NAME, TYPE) ::mirelo::FieldKind::KIND,
#define MIRELO_FIELD_ACCESSORS(KIND, NAME, TYPE) MIRELO_ACCESSORS_##KIND(NAME, TYPE)

#define MIRELO_RECORD_CLASS(CLASS, FIELDS)                                                                   \
public:                                                                                                      \
    static const ::mirelo::RecordDescriptor &staticDescriptor();                                             \
    static QSharedPointer<CLASS> create() {                                                                  \
        /* one block for the record and its reference counts */                                              \
        struct Made final : CLASS {};                                                                        \
        return QSharedPointer<Made>::create();                                                               \
    }                                                                                                        \
    enum FieldIndex : int { FIELDS(MIRELO_FIELD_ENUM_ENTRY) kFieldCount };                                   \
    static constexpr ::mirelo::FieldKind kFieldKinds[] = {FIELDS(MIRELO_FIELD_KIND_ENTRY)};                  \
    static_assert(int(kFieldCount) == kValueCount,                                                           \
                  #CLASS " derives from RecordOf<MIRELO_FIELD_COUNT(list)>");                                \
    FIELDS(MIRELO_FIELD_ACCESSORS)                                                                           \
                                                                                                             \
public:

#define MIRELO_FIELD_DESCRIPTOR_ENTRY(KIND, NAME, TYPE)                                                      \
    {QStringLiteral(#NAME), ::mirelo::FieldKind::KIND, ::mirelo::fieldEntity(#TYPE)},
#define MIRELO_FIELD_KIND_CHECK(KIND, NAME, TYPE)                                                            \
    static_assert(                                                                                           \
        ::mirelo::FieldKindOf<std::decay_t<decltype(std::declval<const Self &>().NAME())>>::kind ==          \
            Self::kFieldKinds[Self::NAME##_field],                                                           \
        "the accessor " #NAME "() does not hand out the type of the field's kind");

// The descriptor of a record class, made from its field list; in the class's .cpp.
#define MIRELO_RECORD_DESCRIPTOR(CLASS, FIELDS)                                                              \
    const ::mirelo::RecordDescriptor &CLASS::staticDescriptor() {                                            \
        using Self = CLASS;                                                                                  \
        FIELDS(MIRELO_FIELD_KIND_CHECK)                                                                      \
        static const ::mirelo::RecordDescriptor descriptor(                                                  \
            QStringLiteral(#CLASS), {FIELDS(MIRELO_FIELD_DESCRIPTOR_ENTRY)},                                 \
            [] { return ::mirelo::RecordPtr(CLASS::create()); });                                            \
        return descriptor;                                                                                   \
    }

// The index of a field, for code that reads or writes the values by index.
#define MIRELO_FIELD_INDEX(NAME)                                                                             \
    static constexpr int NAME##_index() {                                                                    \
        return NAME##_field;                                                                                 \
    }

#define MIRELO_ACCESSORS_Text(NAME, TYPE)                                                                    \
    MIRELO_FIELD_INDEX(NAME)                                                                                 \
    ::mirelo::OptText NAME() const {                                                                         \
        return textAt(NAME##_field);                                                                         \
    }                                                                                                        \
    void set_##NAME(const ::mirelo::OptText &v) {                                                            \
        setValueAt(NAME##_field, ::mirelo::textVariant(v));                                                  \
    }

#define MIRELO_ACCESSORS_Integer(NAME, TYPE)                                                                 \
    MIRELO_FIELD_INDEX(NAME)                                                                                 \
    int NAME() const {                                                                                       \
        return intAt(NAME##_field);                                                                          \
    }                                                                                                        \
    void set_##NAME(int v) {                                                                                 \
        setValueAt(NAME##_field, QVariant(v));                                                               \
    }

#define MIRELO_ACCESSORS_Flag(NAME, TYPE)                                                                    \
    MIRELO_FIELD_INDEX(NAME)                                                                                 \
    bool NAME() const {                                                                                      \
        return flagAt(NAME##_field);                                                                         \
    }                                                                                                        \
    void set_##NAME(bool v) {                                                                                \
        setValueAt(NAME##_field, QVariant(v));                                                               \
    }

// Date-times: an invalid QDateTime stands for absent.
#define MIRELO_ACCESSORS_DateTime(NAME, TYPE)                                                                \
    MIRELO_FIELD_INDEX(NAME)                                                                                 \
    QDateTime NAME() const {                                                                                 \
        return dateAt(NAME##_field);                                                                         \
    }                                                                                                        \
    void set_##NAME(const QDateTime &v) {                                                                    \
        setValueAt(NAME##_field, v.isValid() ? QVariant(v) : QVariant());                                    \
    }

#define MIRELO_ACCESSORS_Record(NAME, TYPE)                                                                  \
    MIRELO_FIELD_INDEX(NAME)                                                                                 \
    QSharedPointer<TYPE> NAME() const {                                                                      \
        return ::mirelo::recordCast<TYPE>(recordAt(NAME##_field));                                           \
    }                                                                                                        \
    void set_##NAME(const QSharedPointer<TYPE> &v) {                                                         \
        setValueAt(NAME##_field, v ? QVariant::fromValue(::mirelo::RecordPtr(v)) : QVariant());              \
    }

#define MIRELO_ACCESSORS_List(NAME, TYPE)                                                                    \
    MIRELO_FIELD_INDEX(NAME)                                                                                 \
    ::mirelo::RecordListPtr NAME() const {                                                                   \
        return listAt(NAME##_field);                                                                         \
    }                                                                                                        \
    QList<QSharedPointer<TYPE>> NAME##Items() const {                                                        \
        const auto list = NAME();                                                                            \
        return list ? list->itemsAs<TYPE>() : QList<QSharedPointer<TYPE>>();                                 \
    }                                                                                                        \
    void set_##NAME(const ::mirelo::RecordListPtr &v) {                                                      \
        setValueAt(NAME##_field, v ? QVariant::fromValue(v) : QVariant());                                   \
    }                                                                                                        \
    void set_##NAME(const ::mirelo::RecordSequence &v) {                                                     \
        setValueAt(NAME##_field, QVariant::fromValue(v));                                                    \
    }
