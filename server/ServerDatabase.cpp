#include "ServerDatabase.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace mirelo::server {

using namespace Qt::StringLiterals;

ServerDatabase::ServerDatabase(QString path)
    : m_path(std::move(path))
    , m_connection(u"mirelo-server-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    m_db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connection);
}

ServerDatabase::~ServerDatabase() {
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

bool ServerDatabase::ensureOpen() {
    // Opened once and checked then; later failures show in the queries themselves, so that no
    // call pays for a probe (a store locked by another process would make every probe wait).
    if (m_db.isOpen() && !m_broken)
        return true;
    m_db.close();
    m_broken = false;
    if (!QFileInfo(m_path).isFile())
        return false;
    m_db.setDatabaseName(m_path);
    // A store locked by another process: each statement waits this long, then fails cleanly.
    m_db.setConnectOptions(u"QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT="_s +
                           QString::number(kBusyTimeoutMs));
    if (!m_db.open())
        return false;
    QSqlQuery q(m_db);
    if (!q.exec(u"SELECT 1 FROM accounts LIMIT 1"_s)) {
        m_db.close();
        return false;
    }
    return true;
}

std::optional<Account> ServerDatabase::verify(const QString &identifier, const QString &password,
                                              const QStringList &kinds, bool *dbError) {
    QSqlQuery q(m_db);
    q.prepare(u"SELECT login, kind, target, nom, prenom, message, disabled, salt, hash, iterations "
              "FROM accounts WHERE login_key = :key"_s);
    q.bindValue(u":key"_s, identifier.trimmed().toLower());
    std::optional<Account> found;
    QByteArray salt = QByteArray(16, '\0'), hash;
    int iterations = kIterations;
    const bool ran = q.exec();
    if (!ran) {
        // Not a wrong password: the store did not answer (locked, or gone).
        if (dbError)
            *dbError = true;
        m_broken = !isBusy(q);
        return std::nullopt;
    }
    if (q.next()) {
        Account a;
        a.login = q.value(0).toString();
        a.kind = q.value(1).toString();
        a.target = q.value(2).toString();
        a.nom = q.value(3).toString();
        a.prenom = q.value(4).toString();
        a.message = q.value(5).toString();
        a.disabled = q.value(6).toInt() != 0;
        salt = q.value(7).toByteArray();
        hash = q.value(8).toByteArray();
        iterations = std::clamp(q.value(9).toInt(), 1000, 1000000);
        if (kinds.contains(a.kind))
            found = a;
    }
    // Derive even for an unknown identifier, so that the answer time does not tell which exist.
    const QByteArray derived = derive(password, salt, iterations);
    if (!found || hash.isEmpty() || !constantTimeEquals(derived, hash))
        return std::nullopt;
    return found;
}

bool ServerDatabase::isBusy(const QSqlQuery &query) {
    // SQLITE_BUSY (5) and SQLITE_LOCKED (6): another process holds the store; it stays usable.
    const QString code = query.lastError().nativeErrorCode();
    return code == u"5" || code == u"6";
}

QString ServerDatabase::schema() {
    return uR"(
CREATE TABLE accounts(login_key TEXT PRIMARY KEY, login TEXT NOT NULL, kind TEXT NOT NULL, target TEXT,
    nom TEXT, prenom TEXT, message TEXT, disabled INTEGER NOT NULL DEFAULT 0,
    salt BLOB NOT NULL, hash BLOB NOT NULL, iterations INTEGER NOT NULL);
CREATE TABLE patients(id TEXT PRIMARY KEY, nom TEXT, prenom TEXT, sexe TEXT, naissance TEXT,
    anonyme INTEGER NOT NULL DEFAULT 0, traitant TEXT, search_key TEXT);
CREATE TABLE exams(id TEXT PRIMARY KEY, numero TEXT, patient_id TEXT NOT NULL REFERENCES patients(id),
    date_examen TEXT, modalite TEXT, protocole TEXT, statut INTEGER, libelle_statut TEXT,
    report_status INTEGER, report TEXT, instance_uid TEXT, dossier TEXT,
    non_dispo INTEGER NOT NULL DEFAULT 0, anomalie INTEGER NOT NULL DEFAULT 0, libelle_anomalie TEXT,
    obsolete INTEGER NOT NULL DEFAULT 0, message TEXT, prescripteur TEXT, wado INTEGER NOT NULL DEFAULT 0);
CREATE TABLE series(id TEXT PRIMARY KEY, exam_id TEXT NOT NULL REFERENCES exams(id), position INTEGER,
    numero TEXT, description TEXT, instance_uid TEXT, bookmarked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE images(id INTEGER PRIMARY KEY, series_id TEXT NOT NULL REFERENCES series(id), position INTEGER,
    file TEXT NOT NULL, sop_uid TEXT, bookmarked INTEGER NOT NULL DEFAULT 0);
CREATE INDEX exams_patient ON exams(patient_id);
CREATE INDEX series_exam ON series(exam_id, position);
CREATE INDEX images_series ON images(series_id, position);
CREATE INDEX images_sop ON images(sop_uid);
)"_s;
}

QByteArray ServerDatabase::newSalt() {
    QByteArray salt(16, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(salt.data()),
                                         reinterpret_cast<quint32 *>(salt.data() + salt.size()));
    return salt;
}

QByteArray ServerDatabase::derive(const QString &password, const QByteArray &salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              32);
}

bool ServerDatabase::constantTimeEquals(const QByteArray &a, const QByteArray &b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace mirelo::server
