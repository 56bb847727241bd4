// AuditTrail: the record of every access to patient data and of every sign-in and account change:
// who (account, kind, client address as the trusted proxy gives it), what (patient, exam, the
// series with their picture counts, a search's patients), when, and the outcome ("granted",
// "refused", "error"). Events are rows of the store's audit_events table, which the server only
// appends to (triggers refuse any change), each chained to the one before by a SHA-256 over the
// previous hash and the row, so that an edited or removed row breaks the chain that verify()
// walks. Each event is also written as one JSON line to the audit log stream when one is set
// (serve --audit-log FILE), for a hospital's collector. No password, token or signed address is
// ever part of an event. One per connection to the store (one thread); the stream and the
// appending are shared by the whole process.
#pragma once

#include "utils/Result.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace mirelo::server {

class ServerDatabase;

struct AuditEvent {
    QString action;  // "sign-in", "exam-sign-in", "open-exam", "search", "sign-out", "account-add", ...
    QString outcome; // "granted", "refused" or "error"
    QString actor, actorKind, address;
    QString patient, exam;
    QJsonObject detail;
};

class AuditTrail {
public:
    explicit AuditTrail(ServerDatabase &db);
    ~AuditTrail();
    AuditTrail(const AuditTrail &) = delete;
    AuditTrail &operator=(const AuditTrail &) = delete;

    // Appends the events, chained after the last row, and returns once they are stored (false
    // when the store did not take them). The events that other threads of the process record
    // meanwhile go with them in one transaction, so that a crowd of callers waits for the disk
    // once, not once each (a failed transaction fails them all).
    bool record(const QList<AuditEvent> &events);
    bool record(const AuditEvent &event) { return record(QList<AuditEvent>{event}); }

    // The JSON-lines stream every recorded event is also written to (appended, owner-only); an
    // error text, empty on success.
    static QString openStream(const QString &path);

    // Walks the whole chain: how many rows when intact, else what is wrong, at which row, and how
    // many rows before it are intact.
    static Result<qint64> verify(ServerDatabase &db);
    // The events about a patient since a time (wall-clock ms), as the JSON objects of the stream,
    // oldest first; nothing when the store did not answer. A search counts when it listed the
    // patient.
    static std::optional<QList<QJsonObject>> show(ServerDatabase &db, const QString &patient, qint64 sinceMs);

    // The last row of a store's chain as this process last wrote it (the
    // appending groups keep it, one per store).
    struct ChainHead {
        qint64 seq = 0;
        QString hash;
        bool known = false;
    };

    // Who runs an operator's command: the user name of the process.
    static QString operatorName();

    // The identifier a person typed, as the trail keeps it: bounded, without control characters.
    static QString typedIdentifier(const QString &text);

private:
    // One transaction (two when the head was stale).
    bool append(const QList<AuditEvent> &events, ChainHead &head);

    // The statements of an append, prepared once per opening of the connection.
    struct Statements;
    Statements *statements();

    ServerDatabase &m_db;
    std::unique_ptr<Statements> m_statements;
};

} // namespace mirelo::server
