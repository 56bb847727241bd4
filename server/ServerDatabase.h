// ServerDatabase: the server's data-access layer over its store, the SQLite file of the data
// folder or a PostgreSQL database (see StoreLocation): accounts, patients, exams, series, images,
// and the state that every instance shares (sign-in sessions, failed sign-ins). One connection per
// object, used by one thread. Every statement is prepared with bound values; the few that differ
// between the two systems are chosen here. The schema is versioned: serve needs the current
// version, migrate() brings an older store up to it. Passwords are hashed by PasswordHasher.
#pragma once

#include "ExamRows.h"
#include "StoreLocation.h"
#include "utils/Result.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

QT_BEGIN_NAMESPACE
class QSqlQuery;
QT_END_NAMESPACE

namespace mirelo::server {

struct Account {
    QString login;
    QString kind;   // "exam", "dossier", "medecin", "radiologue"
    QString target; // exam id for "exam", patient id for "dossier"
    QString nom, prenom, message;
    bool disabled = false;
    bool needsRehash = false; // its password matched a hash older than today's parameters
};

// One sign-in session, found by the hash of its token.
struct SessionRow {
    QString loginKey;
    QString kind; // "medecin", "radiologue" or "dossier"
    QString peer; // the address that signed in, for a patient file
    qint64 expiresMs = 0;
    // A patient file's proof of its sign-in: the HMAC of the password under the session's
    // token, so that opening an exam of the file soon after derives no key again.
    QByteArray proof;
    qint64 proofExpiresMs = 0;
};

// A link of an account to the studies of a DICOMweb archive.
struct ArchiveLinkRow {
    QString kind;  // "patient" or "study"
    QString value; // a PatientID or a StudyInstanceUID
};

// The error of a statement the store did not carry out.
Error storeFailure(const QSqlQuery &query);

class ServerDatabase {
public:
    // The version of the schema this server reads and writes.
    static constexpr int kSchemaVersion = 4;
    // How long a statement waits for a SQLite store locked by another process before it fails;
    // on PostgreSQL, how long a statement may run or wait for a lock.
    static constexpr int kBusyTimeoutMs = 2000;
    // How long a PostgreSQL connection attempt may take.
    static constexpr int kConnectTimeoutSecs = 3;
    // After a failed connection attempt, calls fail at once for this long instead of trying again.
    // The pause is that of every connection of this process to the store: one that opens again
    // ends it for all, so that once the database is back no call is refused because another
    // connection failed a moment before.
    static constexpr int kRetryPauseMs = 500;

    explicit ServerDatabase(StoreLocation location, int busyTimeoutMs = kBusyTimeoutMs,
                            int retryPauseMs = kRetryPauseMs);
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase &) = delete;
    ServerDatabase &operator=(const ServerDatabase &) = delete;

    const StoreLocation &location() const { return m_location; }
    // For a connection that writes only state worth nothing after a crash (the sign-in
    // throttle's failures and turns): its commits do not wait for the disk (SQLite's
    // synchronous=NORMAL in WAL mode, PostgreSQL's synchronous_commit=off; neither can corrupt the
    // store). Before the first call.
    void setCommitsWaitForDisk(bool wait) { m_commitsWaitForDisk = wait; }
    bool isPostgres() const { return m_location.isPostgres(); }

    // Opens the store if needed (again after a failure: the database may be back) and checks that
    // it has the current schema; false when it cannot be used.
    bool ensureOpen();
    // Whether the last failure was of the connection: the store went away and the call may be
    // tried once more on a new connection.
    bool broken() const { return m_broken; }
    QSqlDatabase &db() { return m_db; }
    // Counts the times this connection was opened: statements prepared on it are kept only
    // while it stays the same.
    quint64 openings() const { return m_openings; }
    // A statement failed: a lost or broken connection is opened anew on the next call.
    void noteFailure(const QSqlQuery &query);
    static bool isBusy(const QSqlQuery &query);

    // --- schema ---
    // Opens the store for init or migrate, creating the SQLite file when asked; an error text,
    // empty on success.
    QString openForChange(bool create);
    // The schema version of the open store: 0 for an empty one; an error when it cannot be read.
    Result<int> schemaVersion();
    // Brings the store from its version to kSchemaVersion in one transaction: the version it had,
    // or an error.
    Result<int> migrate();
    // Runs the steps from fromVersion to kSchemaVersion and writes the version, inside the
    // caller's transaction; an error text, empty on success.
    QString applySteps(int fromVersion);
    // The statements that take a store from version `version` to the next one.
    QStringList migrationStep(int version) const;

    // --- accounts ---
    // The account of that identifier when the password matches, else nothing. Costs one key
    // derivation whether or not the identifier exists. An error when the store could not be
    // read, which is no refusal of the password.
    Result<std::optional<Account>> verify(const QString &identifier, const QString &password,
                                          const QStringList &kinds);

    Result<bool> accountExists(const QString &loginKey);
    // The account of that login key, without any password check; an error when the store did
    // not answer.
    Result<std::optional<Account>> account(const QString &loginKey);
    // Stores a new password hash of the account (and forgets an older form of it).
    bool setPasswordHash(const QString &loginKey, const QByteArray &encoded);

    // --- links to a DICOMweb archive ---
    // The first max links of the account; nothing when the store did not answer.
    std::optional<QList<ArchiveLinkRow>> archiveLinks(const QString &loginKey, int max);
    bool addArchiveLink(const QString &loginKey, const QString &kind, const QString &value);

    // --- sessions ---
    bool insertSession(const QByteArray &tokenHash, const SessionRow &row);
    // The live or expired session of that token hash; an error when the store did not answer.
    Result<std::optional<SessionRow>> findSession(const QByteArray &tokenHash);
    bool deleteSession(const QByteArray &tokenHash);
    void purgeSessions(qint64 nowMs);

    // --- failed sign-ins ---
    // Failures of each of those keys since sinceMs, counted up to upTo (keys without any are
    // missing); nothing when the store did not answer.
    std::optional<QHash<QString, int>> failuresSince(const QStringList &keys, qint64 sinceMs, int upTo);
    bool addFailures(const QStringList &keys, qint64 atMs);
    // Forgets the failures and the turns of those keys.
    bool clearFailures(const QStringList &keys);
    // Reserves the next turn of key: it starts delayMs after the end of the last reserved turn (or
    // after nowMs, when that is later). The end of this turn, or 0 when the store did not answer.
    qint64 reserveTurn(const QString &key, qint64 nowMs, qint64 delayMs);
    // Gives an abandoned last turn back: the next one starts at restartMs.
    void releaseTurn(const QString &key, qint64 turnEndMs, qint64 restartMs);
    void purgeThrottle(qint64 beforeMs, qint64 nowMs);

    // --- exams (ServerDatabaseExams.cpp) ---
    // Each is an error when the store did not answer.
    Result<std::optional<ExamState>> examState(const QString &examId);
    Result<std::optional<ExamRecordRow>> examRecord(const QString &examId);
    Result<QList<SeriesRow>> seriesOfExam(const QString &examId);
    Result<QList<ImageRow>> imagesOfSeries(const QString &seriesId);
    // The UID of the series (not a bookmarks one) of that exam that the picture comes from.
    Result<std::optional<QString>> originSeriesUid(const QString &sopUid, const QString &examId);
    // The exams of a patient, newest first.
    Result<QStringList> examsOfPatient(const QString &patientId);
    // The exams of that id, or else of that number (without regard to case).
    Result<QList<ExamKeyRow>> examsNamed(const QString &id, const QString &number);
    Result<std::optional<QString>> examMessage(const QString &examId);
    Result<QString> patientOfExam(const QString &examId);
    // The latest day with exams, the count and the first max rows of a search.
    Result<std::optional<QString>> lastExamDay(const ExamFilter &filter);
    Result<int> countExams(const ExamFilter &filter);
    Result<QList<ExamListRow>> listExams(const ExamFilter &filter, int max);
    // The file (under the images folder) of a picture of an exam open to WADO; empty when none.
    Result<QString> wadoFile(const QString &studyUid, const QString &seriesUid, const QString &objectUid);

    static bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

private:
    bool open();
    std::optional<bool> tableExists(const QString &table);
    bool exec(QSqlQuery &query);

    StoreLocation m_location;
    int m_busyTimeoutMs;
    int m_retryPauseMs;
    QString m_connection;
    QSqlDatabase m_db;
    bool m_broken = false; // a statement failed for another reason than a lock: reopen
    bool m_commitsWaitForDisk = true;
    quint64 m_openings = 0;
    // When the last attempt of any connection to this store failed (ms on a steady clock), or -1.
    std::shared_ptr<std::atomic<qint64>> m_failedOpenAt;
};

} // namespace mirelo::server
