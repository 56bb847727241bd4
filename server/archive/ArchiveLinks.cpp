#include "ArchiveLinks.h"

#include "DicomJson.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace mirelo::server::archive {

using namespace Qt::StringLiterals;

namespace {

QString kindText(ArchiveLink::Kind kind) {
    return kind == ArchiveLink::Kind::Study ? u"study"_s : u"patient"_s;
}

} // namespace

QList<ArchiveLink> ArchiveLinks::of(QSqlDatabase &db, const QString &loginKey, bool *dbError) {
    QList<ArchiveLink> out;
    QSqlQuery exists(db);
    if (!exists.exec(u"SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'archive_links'"_s)) {
        *dbError = true;
        return out;
    }
    if (!exists.next())
        return out;
    QSqlQuery q(db);
    q.prepare(u"SELECT kind, value FROM archive_links WHERE login_key = ? ORDER BY kind, value LIMIT "_s +
              QString::number(kMaxLinksPerAccount));
    q.addBindValue(loginKey);
    if (!q.exec()) {
        *dbError = true;
        return out;
    }
    while (q.next())
        out.append({q.value(0).toString() == u"study" ? ArchiveLink::Kind::Study : ArchiveLink::Kind::Patient,
                    q.value(1).toString()});
    return out;
}

QString ArchiveLinks::add(const QString &dir, const QString &account, ArchiveLink::Kind kind,
                          const QString &value) {
    if (kind == ArchiveLink::Kind::Study ? !isValidUid(value) : !isExactMatchValue(value))
        return kind == ArchiveLink::Kind::Study
                   ? u"a StudyInstanceUID is made of digits and dots (at most 64 characters)"_s
                   : u"a PatientID is 1 to 64 printable characters, without * ? or \\"_s;
    const QString path = dir + u"/mirelo.sqlite"_s;
    if (!QFileInfo(path).isFile())
        return dir + u" holds no data set (no mirelo.sqlite)"_s;
    const QString connection = u"mirelo-link-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
        db.setDatabaseName(path);
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
        const QString key = account.trimmed().toLower();
        if (!db.open()) {
            error = u"cannot open the store: "_s + db.lastError().text();
        } else {
            QSqlQuery q(db);
            q.prepare(u"SELECT 1 FROM accounts WHERE login_key = ?"_s);
            q.addBindValue(key);
            if (!q.exec())
                error = u"cannot read the accounts: "_s + q.lastError().text();
            else if (!q.next())
                error = u"no account "_s + account;
            else if (!q.exec(u"CREATE TABLE IF NOT EXISTS archive_links(login_key TEXT NOT NULL, "
                             "kind TEXT NOT NULL CHECK (kind IN ('patient', 'study')), value TEXT NOT NULL, "
                             "PRIMARY KEY (login_key, kind, value))"_s))
                error = u"cannot create the links table: "_s + q.lastError().text();
            else {
                q.prepare(u"INSERT OR IGNORE INTO archive_links(login_key, kind, value) VALUES (?, ?, ?)"_s);
                q.addBindValue(key);
                q.addBindValue(kindText(kind));
                q.addBindValue(value);
                if (!q.exec())
                    error = u"cannot write the link: "_s + q.lastError().text();
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return error;
}

} // namespace mirelo::server::archive
