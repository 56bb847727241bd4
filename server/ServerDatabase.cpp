#include "ServerDatabase.h"

#include "PasswordHasher.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <algorithm>

namespace mirelo::server {

using namespace Qt::StringLiterals;

namespace {

// Version 1: the exam data and the accounts.
const QString kBaseSchema = uR"(
CREATE TABLE accounts(login_key TEXT PRIMARY KEY, login TEXT NOT NULL, kind TEXT NOT NULL, target TEXT,
    nom TEXT, prenom TEXT, message TEXT, disabled INTEGER NOT NULL DEFAULT 0,
    salt {blob} NOT NULL, hash {blob} NOT NULL, iterations INTEGER NOT NULL);
CREATE TABLE patients(id TEXT PRIMARY KEY, nom TEXT, prenom TEXT, sexe TEXT, naissance TEXT,
    anonyme INTEGER NOT NULL DEFAULT 0, traitant TEXT, search_key TEXT);
CREATE TABLE exams(id TEXT PRIMARY KEY, numero TEXT, patient_id TEXT NOT NULL REFERENCES patients(id),
    date_examen TEXT, modalite TEXT, protocole TEXT, statut INTEGER, libelle_statut TEXT,
    report_status INTEGER, report TEXT, instance_uid TEXT, dossier TEXT,
    non_dispo INTEGER NOT NULL DEFAULT 0, anomalie INTEGER NOT NULL DEFAULT 0, libelle_anomalie TEXT,
    obsolete INTEGER NOT NULL DEFAULT 0, message TEXT, prescripteur TEXT, wado INTEGER NOT NULL DEFAULT 0);
CREATE TABLE series(id TEXT PRIMARY KEY, exam_id TEXT NOT NULL REFERENCES exams(id), position INTEGER,
    numero TEXT, description TEXT, instance_uid TEXT, bookmarked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE images(id {rowid}, series_id TEXT NOT NULL REFERENCES series(id), position INTEGER,
    file TEXT NOT NULL, sop_uid TEXT, bookmarked INTEGER NOT NULL DEFAULT 0);
CREATE INDEX exams_patient ON exams(patient_id);
CREATE INDEX series_exam ON series(exam_id, position);
CREATE INDEX images_series ON images(series_id, position);
CREATE INDEX images_sop ON images(sop_uid)
)"_s;

// Version 2: the state the instances share, so that any of them answers any request. A session is
// kept by the SHA-256 of its token only: a copy of the store opens no session.
const QString kSharedState = uR"(
CREATE TABLE schema_version(version INTEGER NOT NULL);
CREATE TABLE sessions(token_hash {blob} PRIMARY KEY, login_key TEXT NOT NULL, kind TEXT NOT NULL,
    peer TEXT, expires BIGINT NOT NULL);
CREATE INDEX sessions_expires ON sessions(expires);
CREATE TABLE sign_in_failures(throttle_key TEXT NOT NULL, at BIGINT NOT NULL);
CREATE INDEX sign_in_failures_key ON sign_in_failures(throttle_key, at);
CREATE INDEX sign_in_failures_at ON sign_in_failures(at);
CREATE TABLE sign_in_turns(throttle_key TEXT PRIMARY KEY, next_slot BIGINT NOT NULL)
)"_s;

// Version 3: the links of accounts to the studies of a DICOMweb archive (serve --archive): a
// PatientID (every study of that patient) or a StudyInstanceUID.
const QString kArchiveLinks = uR"(
CREATE TABLE archive_links(login_key TEXT NOT NULL, kind TEXT NOT NULL CHECK (kind IN ('patient', 'study')),
    value TEXT NOT NULL, PRIMARY KEY (login_key, kind, value))
)"_s;

// Version 4: passwords hashed in the encoded form of PasswordHasher (the older columns stay for
// the rows not yet re-hashed), the proofs of patient-file sign-ins, and the audit trail: one row
// per event, chained by hash (see AuditTrail), that the server only ever appends to.
const QString kAccountsAndAudit = uR"(
ALTER TABLE accounts ADD COLUMN password_hash TEXT;
ALTER TABLE sessions ADD COLUMN proof {blob};
ALTER TABLE sessions ADD COLUMN proof_expires BIGINT;
CREATE TABLE audit_events(seq BIGINT PRIMARY KEY, at BIGINT NOT NULL, actor TEXT, actor_kind TEXT,
    address TEXT, action TEXT NOT NULL, outcome TEXT NOT NULL, patient TEXT, exam TEXT, detail TEXT,
    prev_hash TEXT NOT NULL, hash TEXT NOT NULL);
CREATE INDEX audit_events_patient ON audit_events(patient, at);
CREATE INDEX audit_events_at ON audit_events(at)
)"_s;

// The audit rows cannot be changed or removed through SQL the server could run: triggers refuse
// it (their bodies hold semicolons, so they are kept apart from the statements above).
const QStringList kAuditGuardsSqlite = {
    u"CREATE TRIGGER audit_events_no_update BEFORE UPDATE ON audit_events "
    "BEGIN SELECT RAISE(ABORT, 'the audit trail is append-only'); END"_s,
    u"CREATE TRIGGER audit_events_no_delete BEFORE DELETE ON audit_events "
    "BEGIN SELECT RAISE(ABORT, 'the audit trail is append-only'); END"_s,
};
const QStringList kAuditGuardsPostgres = {
    u"CREATE OR REPLACE FUNCTION audit_events_append_only() RETURNS trigger LANGUAGE plpgsql AS "
    "$$ BEGIN RAISE EXCEPTION 'the audit trail is append-only'; END $$"_s,
    u"CREATE TRIGGER audit_events_append_only BEFORE UPDATE OR DELETE OR TRUNCATE ON audit_events "
    "FOR EACH STATEMENT EXECUTE FUNCTION audit_events_append_only()"_s,
};

// The time of the last failed connection attempt of each store this process connects to, shared
// by all its connections to that store.
std::shared_ptr<std::atomic<qint64>> failedOpenTimeOf(const QString &store) {
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<std::atomic<qint64>>> stores;
    const QMutexLocker lock(&mutex);
    auto &time = stores[store];
    if (!time)
        time = std::make_shared<std::atomic<qint64>>(-1);
    return time;
}

qint64 steadyMs() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// Qt keeps connections in a process-wide table by name, and adding a name twice replaces the first
// connection, so each object needs a name of its own.
QString connectionName() {
    return u"mirelo-server-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

ServerDatabase::ServerDatabase(StoreLocation location, int busyTimeoutMs, int retryPauseMs)
    : m_location(std::move(location))
    , m_busyTimeoutMs(busyTimeoutMs)
    , m_retryPauseMs(retryPauseMs)
    , m_connection(connectionName())
    , m_failedOpenAt(failedOpenTimeOf(m_location.displayName())) {
    m_db = QSqlDatabase::addDatabase(isPostgres() ? u"QPSQL"_s : u"QSQLITE"_s, m_connection);
}

// The member must let go of the connection before removeDatabase(), because Qt requires that no
// QSqlDatabase object still refers to the name being removed.
ServerDatabase::~ServerDatabase() {
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

bool ServerDatabase::open() {
    m_db.close();
    ++m_openings;
    m_broken = false;
    if (isPostgres()) {
        m_db.setHostName(m_location.host);
        m_db.setPort(m_location.port);
        m_db.setUserName(m_location.user);
        m_db.setPassword(m_location.password);
        m_db.setDatabaseName(m_location.name);
        // Every statement, and every wait for a lock, is cut after the same bound as a SQLite
        // store's busy time-out: a table that another session holds locked gives a clean
        // failure instead of a stalled worker.
        m_db.setConnectOptions(u"connect_timeout="_s + QString::number(kConnectTimeoutSecs) +
                               u";options='-c statement_timeout="_s + QString::number(m_busyTimeoutMs) +
                               u" -c lock_timeout="_s + QString::number(m_busyTimeoutMs) + u"'"_s);
    } else {
        m_db.setDatabaseName(m_location.sqlitePath);
        // A store locked by another process: each statement waits this long, then fails cleanly.
        m_db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT="_s + QString::number(m_busyTimeoutMs));
    }
    if (!m_db.open())
        return false;
    if (!m_commitsWaitForDisk)
        QSqlQuery(m_db).exec(isPostgres() ? u"SET synchronous_commit = off"_s
                                          : u"PRAGMA synchronous = NORMAL"_s);
    return true;
}

bool ServerDatabase::ensureOpen() {
    // Opened once and checked then; later failures show in the queries themselves, so that no
    // call pays for a probe (a store locked by another process would make every probe wait).
    if (m_db.isOpen() && !m_broken)
        return true;
    // A store that just refused a connection is not asked again at once: a crowd of calls while
    // the database is down ends in quick faults instead of a queue of connection attempts.
    const qint64 failedAt = m_failedOpenAt->load();
    if (failedAt >= 0 && steadyMs() - failedAt < m_retryPauseMs)
        return false;
    if (!isPostgres() && !QFileInfo(m_location.sqlitePath).isFile())
        return false;
    const auto current = [this] {
        const Result<int> version = schemaVersion();
        return version && *version == kSchemaVersion;
    };
    if (!open() || !current()) {
        m_db.close();
        m_failedOpenAt->store(steadyMs());
        return false;
    }
    m_failedOpenAt->store(-1);
    return true;
}

Error storeFailure(const QSqlQuery &query) {
    return makeError(u"the store did not answer: "_s + query.lastError().text());
}

// Any error that is not a lock counts as a lost connection, even a violated constraint. The price
// is one reopening at the next ensureOpen().
void ServerDatabase::noteFailure(const QSqlQuery &query) {
    if (!isBusy(query))
        m_broken = true;
}

bool ServerDatabase::exec(QSqlQuery &query) {
    if (query.exec())
        return true;
    noteFailure(query);
    return false;
}

bool ServerDatabase::isBusy(const QSqlQuery &query) {
    // SQLITE_BUSY (5) and SQLITE_LOCKED (6): another process holds the store; it stays usable.
    // (A PostgreSQL connection never answers so: it waits for the lock.)
    // On PostgreSQL, a statement cut by its time-out (57014) or a lock not had in time (55P03):
    // the connection stays usable, and asking again at once would wait as long.
    const QString code = query.lastError().nativeErrorCode();
    if (!query.driver())
        return false;
    if (query.driver()->dbmsType() == QSqlDriver::PostgreSQL)
        return code == u"57014" || code == u"55P03";
    return query.driver()->dbmsType() == QSqlDriver::SQLite && (code == u"5" || code == u"6");
}

QString ServerDatabase::openForChange(bool create) {
    if (!isPostgres() && !create && !QFileInfo(m_location.sqlitePath).isFile())
        return u"there is no store at "_s + m_location.displayName();
    if (!open())
        return u"cannot open the store "_s + m_location.displayName() + u": "_s + m_db.lastError().text();
    if (!isPostgres()) {
        // Readers never wait for a writer (nor the other way round): the sessions are written
        // by the worker threads while others read.
        QSqlQuery q(m_db);
        q.exec(u"PRAGMA journal_mode=WAL"_s);
    } else {
        // init and migrate write a whole data set or change every row: no bound on them.
        QSqlQuery q(m_db);
        q.exec(u"SET statement_timeout = 0"_s);
        q.exec(u"SET lock_timeout = 0"_s);
    }
    return QString();
}

// No value means the catalogue could not be read, which callers must keep apart from a missing
// table. On PostgreSQL only the current schema is searched, so a table of the same name in another
// schema does not count.
std::optional<bool> ServerDatabase::tableExists(const QString &table) {
    QSqlQuery q(m_db);
    q.prepare(isPostgres()
                  ? u"SELECT 1 FROM pg_tables WHERE schemaname = current_schema() AND tablename = ?"_s
                  : u"SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"_s);
    q.addBindValue(table);
    if (!q.exec())
        return std::nullopt;
    return q.next();
}

Result<int> ServerDatabase::schemaVersion() {
    const auto unread = [this] {
        return makeError(u"cannot read the schema version of "_s + m_location.displayName() + u": "_s +
                         m_db.lastError().text());
    };
    const std::optional<bool> versioned = tableExists(u"schema_version"_s);
    if (!versioned)
        return unread();
    if (*versioned) {
        QSqlQuery q(m_db);
        if (!q.exec(u"SELECT max(version) AS version FROM schema_version"_s) || !q.next())
            return unread();
        return q.value(u"version"_s).toInt();
    }
    // The first stores had no version table.
    const std::optional<bool> accounts = tableExists(u"accounts"_s);
    if (!accounts)
        return unread();
    return *accounts ? 1 : 0;
}

QStringList ServerDatabase::migrationStep(int version) const {
    const QString text = version == 0   ? kBaseSchema
                         : version == 1 ? kSharedState
                         : version == 2 ? kArchiveLinks
                         : version == 3 ? kAccountsAndAudit
                                        : QString();
    QString dialect = text;
    dialect.replace(u"{blob}"_s, isPostgres() ? u"BYTEA"_s : u"BLOB"_s);
    dialect.replace(u"{rowid}"_s, isPostgres() ? u"INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"_s
                                               : u"INTEGER PRIMARY KEY"_s);
    QStringList statements;
    for (const QString &s : dialect.split(u';', Qt::SkipEmptyParts))
        if (!s.trimmed().isEmpty())
            statements.append(s.trimmed());
    if (version == 3)
        statements += isPostgres() ? kAuditGuardsPostgres : kAuditGuardsSqlite;
    return statements;
}

Result<int> ServerDatabase::migrate() {
    const Result<int> found = schemaVersion();
    if (!found)
        return found;
    const int version = *found;
    if (version > kSchemaVersion)
        return makeError(u"the store "_s + m_location.displayName() + u" has schema version "_s +
                         QString::number(version) + u", newer than this server knows ("_s +
                         QString::number(kSchemaVersion) + u')');
    if (version == kSchemaVersion)
        return version;
    if (!m_db.transaction())
        return makeError(u"cannot change the store: "_s + m_db.lastError().text());
    const QString error = applySteps(version);
    if (!error.isEmpty() || !m_db.commit()) {
        const QString text = error.isEmpty() ? m_db.lastError().text() : error;
        m_db.rollback();
        return makeError(text);
    }
    return version;
}

// Runs inside the transaction of migrate(). A store at version 1 skips kBaseSchema and begins with
// kSharedState; an empty one begins at 0 and runs every step.
QString ServerDatabase::applySteps(int fromVersion) {
    QSqlQuery q(m_db);
    for (int v = fromVersion; v < kSchemaVersion; ++v) {
        for (const QString &statement : migrationStep(v))
            if (!q.exec(statement))
                return u"cannot bring the store to schema version "_s + QString::number(v + 1) + u": "_s +
                       q.lastError().text();
    }
    // The step from version 1 creates this table, so it exists by now on every path. Deleting
    // before inserting leaves one row, whatever the starting version.
    bool written = q.exec(u"DELETE FROM schema_version"_s);
    q.prepare(u"INSERT INTO schema_version(version) VALUES(?)"_s);
    q.addBindValue(kSchemaVersion);
    if (!written || !q.exec())
        return u"cannot write the schema version: "_s + q.lastError().text();
    return QString();
}

Result<bool> ServerDatabase::accountExists(const QString &loginKey) {
    QSqlQuery q(m_db);
    q.prepare(u"SELECT 1 FROM accounts WHERE login_key = ?"_s);
    q.addBindValue(loginKey);
    if (!exec(q))
        return storeFailure(q);
    return q.next();
}

// An account without links gives an empty list, a failed query no value. The fixed order makes a
// list cut off at max hold the same links each time.
std::optional<QList<ArchiveLinkRow>> ServerDatabase::archiveLinks(const QString &loginKey, int max) {
    QSqlQuery q(m_db);
    q.prepare(u"SELECT kind, value FROM archive_links WHERE login_key = ? ORDER BY kind, value LIMIT "_s +
              QString::number(max));
    q.addBindValue(loginKey);
    if (!exec(q))
        return std::nullopt;
    QList<ArchiveLinkRow> out;
    while (q.next())
        out.append({q.value(u"kind"_s).toString(), q.value(u"value"_s).toString()});
    return out;
}

// Adding an existing link succeeds and changes nothing. A kind other than 'patient' or 'study'
// still fails on the table's CHECK, which the conflict clause does not cover.
bool ServerDatabase::addArchiveLink(const QString &loginKey, const QString &kind, const QString &value) {
    QSqlQuery q(m_db);
    q.prepare(u"INSERT INTO archive_links(login_key, kind, value) VALUES (?, ?, ?) ON CONFLICT DO NOTHING"_s);
    q.addBindValue(loginKey);
    q.addBindValue(kind);
    q.addBindValue(value);
    return exec(q);
}

namespace {

Account accountFrom(const QSqlQuery &q) {
    Account a;
    a.login = q.value(u"login"_s).toString();
    a.kind = q.value(u"kind"_s).toString();
    a.target = q.value(u"target"_s).toString();
    a.nom = q.value(u"nom"_s).toString();
    a.prenom = q.value(u"prenom"_s).toString();
    a.message = q.value(u"message"_s).toString();
    a.disabled = q.value(u"disabled"_s).toInt() != 0;
    return a;
}

const QString kAccountColumns =
    u"login, kind, target, nom, prenom, message, disabled, password_hash, salt, hash, iterations"_s;

} // namespace

Result<std::optional<Account>> ServerDatabase::account(const QString &loginKey) {
    QSqlQuery q(m_db);
    q.prepare(u"SELECT "_s + kAccountColumns + u" FROM accounts WHERE login_key = ?"_s);
    q.addBindValue(loginKey);
    if (!exec(q))
        return storeFailure(q);
    if (!q.next())
        return std::optional<Account>();
    return std::optional<Account>(accountFrom(q));
}

bool ServerDatabase::setPasswordHash(const QString &loginKey, const QByteArray &encoded) {
    QSqlQuery q(m_db);
    q.prepare(
        u"UPDATE accounts SET password_hash = ?, salt = ?, hash = ?, iterations = 0 WHERE login_key = ?"_s);
    q.addBindValue(QString::fromLatin1(encoded));
    q.addBindValue(QByteArray(""));
    q.addBindValue(QByteArray(""));
    q.addBindValue(loginKey);
    return exec(q) && q.numRowsAffected() == 1;
}

Result<std::optional<Account>> ServerDatabase::verify(const QString &identifier, const QString &password,
                                                      const QStringList &kinds) {
    QSqlQuery q(m_db);
    q.prepare(u"SELECT "_s + kAccountColumns + u" FROM accounts WHERE login_key = :key"_s);
    q.bindValue(u":key"_s, identifier.trimmed().toLower());
    // Not a wrong password: the store did not answer (locked, or gone).
    if (!exec(q))
        return storeFailure(q);
    std::optional<Account> found;
    StoredPassword stored;
    if (q.next()) {
        const Account a = accountFrom(q);
        stored.encoded = q.value(u"password_hash"_s).toString().toLatin1();
        stored.legacySalt = q.value(u"salt"_s).toByteArray();
        stored.legacyKey = q.value(u"hash"_s).toByteArray();
        stored.legacyIterations = q.value(u"iterations"_s).toInt();
        if (kinds.contains(a.kind))
            found = a;
    }
    // Derived even for an unknown identifier (PasswordHasher verifies against a hash of the same
    // cost), so that the answer time does not tell which exist.
    const PasswordHasher::Verdict verdict =
        PasswordHasher::verify(password, found ? stored : StoredPassword());
    if (!found || !verdict.matches)
        return std::optional<Account>();
    found->needsRehash = verdict.needsRehash;
    return found;
}

bool ServerDatabase::insertSession(const QByteArray &tokenHash, const SessionRow &row) {
    QSqlQuery q(m_db);
    q.prepare(u"INSERT INTO sessions(token_hash, login_key, kind, peer, expires, proof, proof_expires) "
              "VALUES(?,?,?,?,?,?,?)"_s);
    q.addBindValue(tokenHash);
    q.addBindValue(row.loginKey);
    q.addBindValue(row.kind);
    q.addBindValue(row.peer);
    q.addBindValue(row.expiresMs);
    q.addBindValue(row.proof.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(row.proof));
    q.addBindValue(row.proofExpiresMs);
    return exec(q);
}

Result<std::optional<SessionRow>> ServerDatabase::findSession(const QByteArray &tokenHash) {
    QSqlQuery q(m_db);
    q.prepare(u"SELECT token_hash, login_key, kind, peer, expires, proof, proof_expires FROM sessions "
              "WHERE token_hash = ?"_s);
    q.addBindValue(tokenHash);
    if (!exec(q))
        return storeFailure(q);
    // The index found the row; compare the hash once more in constant time, so that the answer
    // never depends on how much of a guess was right.
    if (!q.next() || !constantTimeEquals(q.value(u"token_hash"_s).toByteArray(), tokenHash))
        return std::optional<SessionRow>();
    return std::optional<SessionRow>(
        SessionRow{q.value(u"login_key"_s).toString(), q.value(u"kind"_s).toString(),
                   q.value(u"peer"_s).toString(), q.value(u"expires"_s).toLongLong(),
                   q.value(u"proof"_s).toByteArray(), q.value(u"proof_expires"_s).toLongLong()});
}

// True means the statement ran, also when no session had this hash, so signing out twice is no
// error.
bool ServerDatabase::deleteSession(const QByteArray &tokenHash) {
    QSqlQuery q(m_db);
    q.prepare(u"DELETE FROM sessions WHERE token_hash = ?"_s);
    q.addBindValue(tokenHash);
    return exec(q);
}

// A session expiring exactly at nowMs is kept. A failed purge is not reported; expired rows stay
// for the next one.
void ServerDatabase::purgeSessions(qint64 nowMs) {
    QSqlQuery q(m_db);
    q.prepare(u"DELETE FROM sessions WHERE expires < ?"_s);
    q.addBindValue(nowMs);
    exec(q);
}

namespace {

QString placeholders(qsizetype count, const QString &one = u"?"_s) {
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i)
        marks.append(one);
    return marks.join(u", "_s);
}

} // namespace

std::optional<QHash<QString, int>> ServerDatabase::failuresSince(const QStringList &keys, qint64 sinceMs,
                                                                 int upTo) {
    QHash<QString, int> counts;
    if (keys.isEmpty())
        return counts;
    // Each count stops at upTo: an address under a flood holds thousands of recent failures, and
    // counting them all at every attempt would hold up the thread that answers everyone.
    QStringList columns;
    for (qsizetype i = 0; i < keys.size(); ++i)
        columns.append(
            u"(SELECT count(*) FROM (SELECT 1 FROM sign_in_failures WHERE throttle_key = ? AND at >= ? "
            "LIMIT "_s +
            QString::number(upTo) + u") AS f"_s + QString::number(i) + u") AS c"_s + QString::number(i));
    QSqlQuery q(m_db);
    q.prepare(u"SELECT "_s + columns.join(u", "_s));
    for (const QString &key : keys) {
        q.addBindValue(key);
        q.addBindValue(sinceMs);
    }
    if (!exec(q) || !q.next())
        return std::nullopt;
    for (qsizetype i = 0; i < keys.size(); ++i)
        if (const int n = q.value(int(i)).toInt(); n > 0)
            counts.insert(keys.at(i), n);
    return counts;
}

bool ServerDatabase::addFailures(const QStringList &keys, qint64 atMs) {
    if (keys.isEmpty())
        return true;
    QSqlQuery q(m_db);
    q.prepare(u"INSERT INTO sign_in_failures(throttle_key, at) VALUES "_s +
              placeholders(keys.size(), u"(?, ?)"_s));
    for (const QString &key : keys) {
        q.addBindValue(key);
        q.addBindValue(atMs);
    }
    return exec(q);
}

bool ServerDatabase::clearFailures(const QStringList &keys) {
    if (keys.isEmpty())
        return true;
    QSqlQuery q(m_db);
    for (const QString &table : {u"sign_in_failures"_s, u"sign_in_turns"_s}) {
        q.prepare(u"DELETE FROM "_s + table + u" WHERE throttle_key IN ("_s + placeholders(keys.size()) +
                  u')');
        for (const QString &key : keys)
            q.addBindValue(key);
        if (!exec(q))
            return false;
    }
    return true;
}

// Returns the time at which the caller's turn ends, or 0 on failure. With a delay of 200, a first
// call at 1000 gets 1200, a second at 1050 queues behind it and gets 1400, and one at 3000 finds
// the queue past and gets 3200.
qint64 ServerDatabase::reserveTurn(const QString &key, qint64 nowMs, qint64 delayMs) {
    // One statement, so that two instances reserving turns of one key at once get one each.
    QSqlQuery q(m_db);
    q.prepare(u"INSERT INTO sign_in_turns(throttle_key, next_slot) VALUES(?, ?) "
              "ON CONFLICT(throttle_key) DO UPDATE SET next_slot = "
              "CASE WHEN sign_in_turns.next_slot > ? THEN sign_in_turns.next_slot ELSE ? END + ? "
              "RETURNING next_slot"_s);
    // Placeholders are filled by position: the key, the slot of a first turn, the current time for
    // the comparison and again for the ELSE branch, then the delay.
    q.addBindValue(key);
    q.addBindValue(nowMs + delayMs);
    q.addBindValue(nowMs);
    q.addBindValue(nowMs);
    q.addBindValue(delayMs);
    if (!exec(q) || !q.next())
        return 0;
    return q.value(u"next_slot"_s).toLongLong();
}

// Takes effect only while this turn is still the last one reserved. If a turn ending at 1200 is
// released after another caller moved the slot to 1400, no row matches and the later reservation
// stands.
void ServerDatabase::releaseTurn(const QString &key, qint64 turnEndMs, qint64 restartMs) {
    QSqlQuery q(m_db);
    q.prepare(u"UPDATE sign_in_turns SET next_slot = ? WHERE throttle_key = ? AND next_slot = ?"_s);
    q.addBindValue(restartMs);
    q.addBindValue(key);
    q.addBindValue(turnEndMs);
    exec(q);
}

// beforeMs must not lie after the start of the period failuresSince() is asked about, or failures
// that still count would be lost.
void ServerDatabase::purgeThrottle(qint64 beforeMs, qint64 nowMs) {
    QSqlQuery q(m_db);
    q.prepare(u"DELETE FROM sign_in_failures WHERE at < ?"_s);
    q.addBindValue(beforeMs);
    exec(q);
    // A slot already past can go without effect: reserveTurn() would start from the current time
    // in either case.
    q.prepare(u"DELETE FROM sign_in_turns WHERE next_slot < ?"_s);
    q.addBindValue(nowMs);
    exec(q);
}

bool ServerDatabase::constantTimeEquals(const QByteArray &a, const QByteArray &b) {
    return PasswordHasher::constantTimeEquals(a, b);
}

} // namespace mirelo::server
