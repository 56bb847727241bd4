// RecordJson: the JSON form of records and payloads, walked from the descriptors. Used for the
// saved screen state and by the command-line client.
//
// Forms: absent is null and an empty text is ""; a date-time is {"$date": ISO 8601 with offset};
// a registered record is an object with "$type" and its fields; any other record, and a plain
// map, is an object of its named fields, and comes back as a QVariantMap.
#pragma once

#include "utils/Result.h"

#include <QJsonValue>
#include <QVariant>

namespace mirelo {

class RecordJson {
public:
    struct Options {
        bool typeEveryRecord = false; // write "$type" on unregistered records too (display only)
        bool maskSecrets = false;     // passwords and server sessions are written masked, "********"
        bool omitSecrets = false;     // passwords and server sessions are written absent (null)
    };
    // Whether a field holds a secret that must never reach a file: a password, or the server
    // session that a doctor's sign-in returns in m_sUserId.
    static bool isSecretField(const QString &fieldName);

    static QJsonValue toJson(const QVariant &value, const Options &options);
    static QJsonValue toJson(const QVariant &value) { return toJson(value, Options{}); }
    // Rebuilds a value; a document that is not of this form (unknown type, wrong field kind,
    // nesting deeper than 64) gives an error, never a half-built record.
    static Result<QVariant> fromJson(const QJsonValue &value);
};

// Reads one field by name from a payload, whether it is a record or a plain map of named fields.
class NamedFields {
public:
    static QVariant field(const QVariant &object, const QString &name);
    // The record, when the value holds one.
    static QSharedPointer<class Record> record(const QVariant &value);
};

} // namespace mirelo
