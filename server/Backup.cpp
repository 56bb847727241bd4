#include "Backup.h"

#include "ServerDatabase.h"
#include "UrlSigner.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <sys/stat.h>

namespace mirelo::server {

using namespace Qt::StringLiterals;

namespace {

constexpr QFile::Permissions kOwnerFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kOwnerFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// A folder that does not exist yet, or is empty: made owner-only. An error text, empty when fine.
QString prepareEmptyFolder(const QString &path) {
    const QDir dir(path);
    if (dir.exists() && !dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        return path + u" is not empty: give a new folder"_s;
    if (!QDir().mkpath(path))
        return u"cannot create "_s + path;
    QFile::setPermissions(path, kOwnerFolder);
    return QString();
}

// Copies the regular files and folders under from into to, owner-only; symbolic links and other
// special files are left out. The number of files, or -1 with error set.
qint64 copyTree(const QString &from, const QString &to, QString *error) {
    qint64 files = 0;
    if (!QDir().mkpath(to)) {
        *error = u"cannot create "_s + to;
        return -1;
    }
    QFile::setPermissions(to, kOwnerFolder);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(from);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.isSymLink())
            continue;
        const QString target = to + u'/' + base.relativeFilePath(info.filePath());
        if (info.isDir()) {
            if (!QDir().mkpath(target)) {
                *error = u"cannot create "_s + target;
                return -1;
            }
            QFile::setPermissions(target, kOwnerFolder);
        } else if (info.isFile()) {
            QFile::remove(target);
            if (!QFile::copy(info.filePath(), target)) {
                *error = u"cannot copy "_s + info.filePath() + u" to "_s + target;
                return -1;
            }
            QFile::setPermissions(target, kOwnerFile);
            ++files;
        }
    }
    return files;
}

QString copyFile(const QString &from, const QString &to) {
    QFile::remove(to);
    if (!QFile::copy(from, to))
        return u"cannot copy "_s + from + u" to "_s + to;
    QFile::setPermissions(to, kOwnerFile);
    return QString();
}

QString connectionText(const StoreLocation &store) {
    return u"host=%1 port=%2 user=%3 dbname=%4"_s.arg(store.host, QString::number(store.port), store.user,
                                                      store.name);
}

} // namespace

QString Backup::create(const QString &dataDir, const StoreLocation &store, const QString &destination,
                       QTextStream &out) {
    const mode_t previous = ::umask(077);
    const auto restoreUmask = qScopeGuard([previous]() { ::umask(previous); });
    const QString keyFile = QDir(dataDir).filePath(UrlSigner::keyFileName());
    if (!QFileInfo(keyFile).isFile())
        return dataDir + u" holds no address-signing key: it is no data folder of mirelo-server"_s;
    if (!store.isPostgres() && !QFileInfo(store.sqlitePath).isFile())
        return dataDir + u" holds no complete data set (no mirelo.sqlite)"_s;
    if (QFileInfo(destination).absoluteFilePath().startsWith(QFileInfo(dataDir).absoluteFilePath() + u'/'))
        return u"the backup cannot go inside the data folder"_s;
    QString error = prepareEmptyFolder(destination);
    if (!error.isEmpty())
        return error;
    const QDir dest(destination);

    int schema = -1;
    if (!store.isPostgres()) {
        // SQLite writes a consistent copy itself, readers and the server's writers going on.
        ServerDatabase db(store);
        error = db.openForChange(false);
        if (!error.isEmpty())
            return error;
        const Result<int> version = db.schemaVersion();
        schema = version ? *version : -1;
        QSqlQuery q(db.db());
        q.prepare(u"VACUUM INTO ?"_s);
        q.addBindValue(dest.filePath(u"mirelo.sqlite"_s));
        if (!q.exec())
            return u"cannot copy the store: "_s + q.lastError().text();
        QFile::setPermissions(dest.filePath(u"mirelo.sqlite"_s), kOwnerFile);
    }
    error = copyFile(keyFile, dest.filePath(UrlSigner::keyFileName()));
    if (!error.isEmpty())
        return error;
    qint64 pictures = 0;
    if (QFileInfo(QDir(dataDir).filePath(u"images"_s)).isDir()) {
        pictures = copyTree(QDir(dataDir).filePath(u"images"_s), dest.filePath(u"images"_s), &error);
        if (pictures < 0)
            return error;
    }
    QFile manifest(dest.filePath(QString::fromLatin1(kManifest)));
    if (!manifest.open(QIODevice::WriteOnly))
        return u"cannot write "_s + manifest.fileName();
    QTextStream m(&manifest);
    m << "mirelo-server backup\n"
      << "taken " << QDateTime::currentDateTimeUtc().toString(Qt::ISODate) << '\n'
      << "store " << (store.isPostgres() ? "postgresql" : "sqlite") << '\n';
    if (schema >= 0)
        m << "schema " << schema << '\n';
    m << "pictures " << pictures << '\n';
    if (store.isPostgres()) {
        const QString dump = u"pg_dump --format=custom --file="_s + dest.filePath(u"mirelo.pgdump"_s) +
                             u" \""_s + connectionText(store) + u'"';
        m << "database " << store.displayName() << '\n' << "dump with: " << dump << '\n';
        out << "The database is not in the backup: dump it beside the files, with the password asked for\n"
               "(or in ~/.pgpass):\n  "
            << dump << '\n';
    }
    m.flush();
    manifest.close();
    manifest.setPermissions(kOwnerFile);
    out << "backup of " << dataDir << " written to " << destination << ": "
        << (store.isPostgres() ? "the key" : "the store, the key") << " and " << pictures << " pictures\n";
    return QString();
}

QString Backup::restore(const QString &backup, const QString &dataDir, QTextStream &out) {
    const mode_t previous = ::umask(077);
    const auto restoreUmask = qScopeGuard([previous]() { ::umask(previous); });
    const QDir from(backup);
    if (!QFileInfo(from.filePath(QString::fromLatin1(kManifest))).isFile() ||
        !QFileInfo(from.filePath(UrlSigner::keyFileName())).isFile())
        return backup + u" is no backup of mirelo-server (no manifest or no key)"_s;
    QString error = prepareEmptyFolder(dataDir);
    if (!error.isEmpty())
        return error;
    const QDir to(dataDir);
    error = copyFile(from.filePath(UrlSigner::keyFileName()), to.filePath(UrlSigner::keyFileName()));
    if (!error.isEmpty())
        return error;
    qint64 pictures = 0;
    if (QFileInfo(from.filePath(u"images"_s)).isDir()) {
        pictures = copyTree(from.filePath(u"images"_s), to.filePath(u"images"_s), &error);
        if (pictures < 0)
            return error;
    }
    const bool sqlite = QFileInfo(from.filePath(u"mirelo.sqlite"_s)).isFile();
    if (sqlite) {
        // Under its working name first: serve refuses a folder without mirelo.sqlite, so a restore
        // cut short leaves nothing that it would serve.
        const QString part = to.filePath(u"mirelo.sqlite.part"_s);
        error = copyFile(from.filePath(u"mirelo.sqlite"_s), part);
        if (!error.isEmpty())
            return error;
        {
            StoreLocation location;
            location.sqlitePath = part;
            ServerDatabase db(location);
            error = db.openForChange(false);
            if (!error.isEmpty())
                return error;
            const Result<int> version = db.schemaVersion();
            if (!version || *version <= 0)
                return u"the store of the backup cannot be read"_s;
            const int schema = *version;
            if (schema != ServerDatabase::kSchemaVersion)
                out << "the store has schema version " << schema << ": run mirelo-server migrate " << dataDir
                    << " before serve\n";
        }
        if (!QFile::rename(part, to.filePath(u"mirelo.sqlite"_s)))
            return u"cannot name the store mirelo.sqlite in "_s + dataDir;
    }
    out << "restored " << backup << " into " << dataDir << ": " << (sqlite ? "the store, " : "")
        << "the key and " << pictures << " pictures\n";
    if (!sqlite)
        out << "The database is the operator's to restore: pg_restore --clean --if-exists --dbname=\"...\" "
            << from.filePath(u"mirelo.pgdump"_s) << '\n';
    return QString();
}

} // namespace mirelo::server
