/*
 * Copies a server's data set (its store, the address-signing key and the pictures) into a new
 * folder, and puts such a copy back into an empty data folder. Both directions pick one of two
 * paths: a SQLite store travels as a file, a PostgreSQL database goes through pg_dump and
 * pg_restore, run as child processes. The helpers report by an error text, where empty means
 * success, and the first text that is not empty ends the operation. Order matters: the manifest is
 * written last by create() and demanded first by restore(), and a restored SQLite store gets its
 * final name only after everything else is in place.
 */
#include "Backup.h"

#include "ServerDatabase.h"
#include "UrlSigner.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <sys/stat.h>

namespace mirelo::server {

using namespace Qt::StringLiterals;

namespace {

constexpr QFile::Permissions kOwnerFile = QFile::ReadOwner | QFile::WriteOwner;
// A folder needs the execute bit as well, or its owner could not enter it: 0700 here against 0600
// for files.
constexpr QFile::Permissions kOwnerFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// A folder that does not exist yet, or is empty: made owner-only. An error text, empty when fine.
QString prepareEmptyFolder(const QString &path) {
    const QDir dir(path);
    // Hidden entries count too, so a folder holding a single dot file is refused.
    if (dir.exists() && !dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        return path + u" is not empty: give a new folder"_s;
    if (!QDir().mkpath(path))
        return u"cannot create "_s + path;
    // mkpath leaves a folder that already existed with the mode it had, so the mode is set
    // explicitly.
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
    // The iterator does not follow symbolic links, so the walk stays inside the source tree.
    // Hidden and System make it list everything; the loop then picks folders and regular files by
    // type.
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(from);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.isSymLink())
            continue;
        // The path below the source root is kept: with from /d/images and to /b/images,
        // /d/images/x/1.jpg becomes /b/images/x/1.jpg.
        const QString target = to + u'/' + base.relativeFilePath(info.filePath());
        if (info.isDir()) {
            if (!QDir().mkpath(target)) {
                *error = u"cannot create "_s + target;
                return -1;
            }
            QFile::setPermissions(target, kOwnerFolder);
        } else if (info.isFile()) {
            // QFile::copy refuses to overwrite an existing file, so the target is removed first.
            QFile::remove(target);
            if (!QFile::copy(info.filePath(), target)) {
                *error = u"cannot copy "_s + info.filePath() + u" to "_s + target;
                return -1;
            }
            // QFile::copy carries over the source's permissions, so a file readable by others
            // would stay so without this. Folders are not counted, only files.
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

// One field of a password file line: backslash and colon escaped.
QByteArray passFileField(const QString &text) {
    QByteArray out;
    // Going byte by byte is sound because neither character can occur inside a longer UTF-8
    // sequence. For example, a:b\c becomes a\:b\\c.
    for (const char c : text.toUtf8()) {
        if (c == '\\' || c == ':')
            out += '\\';
        out += c;
    }
    return out;
}

// Runs a PostgreSQL client (pg_dump, pg_restore) against the store: its address in the options,
// the password in a password file of its own (owner-only, removed afterwards) named by
// PGPASSFILE, never on its command line. Its messages go to this process's standard error. An
// error text, empty on success.
QString runClient(const QString &tool, const StoreLocation &store, QStringList args) {
    QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) {
        // Debian's clients of the newest version, when the wrapper in /usr/bin is missing.
        QStringList versions = QDir(u"/usr/lib/postgresql"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Versions compare as numbers: 16 comes before 9, which a text sort would reverse. A name
        // that is no number counts as 0 and goes last.
        std::sort(versions.begin(), versions.end(),
                  [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
        for (const QString &v : std::as_const(versions))
            if (QFileInfo(u"/usr/lib/postgresql/"_s + v + u"/bin/"_s + tool).isExecutable()) {
                program = u"/usr/lib/postgresql/"_s + v + u"/bin/"_s + tool;
                break;
            }
    }
    if (program.isEmpty())
        return tool + u" was not found: install the PostgreSQL client programs (Debian: postgresql-client) "
                      u"of the database's version or newer"_s;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child inherits this process's environment, so the variable that holds the store's
    // password is taken out of it.
    env.remove(QString::fromLatin1(StoreLocation::kPasswordVariable));
    // Declared outside the block below because the file is deleted when this object is destroyed:
    // it must outlive the client, which opens it by name.
    QTemporaryFile passFile(QDir::temp().filePath(u"mirelo-pgpass-XXXXXX"_s));
    if (!store.password.isEmpty()) {
        // QTemporaryFile makes the file owner-only.
        if (!passFile.open())
            return u"cannot write a password file for "_s + tool;
        // The line is host:port:database:user:password, as libpq reads it. The separating colons
        // stay bare while those inside a field are escaped: a password p:w is written as p\:w.
        passFile.write(passFileField(store.host) + ':' + QByteArray::number(store.port) + ':' +
                       passFileField(store.name) + ':' + passFileField(store.user) + ':' +
                       passFileField(store.password) + '\n');
        // The client reads the file through its name, so the buffered line must reach it before
        // the process starts.
        passFile.flush();
        env.insert(u"PGPASSFILE"_s, passFile.fileName());
        // libpq prefers PGPASSWORD to the password file, so an inherited value would win over the
        // store's own password.
        env.remove(u"PGPASSWORD"_s);
    }
    // With --no-password the client fails instead of prompting; a prompt would hold up the wait
    // below, which has no time limit.
    args = QStringList{u"--no-password"_s,          u"--host"_s,     store.host, u"--port"_s,
                       QString::number(store.port), u"--username"_s, store.user} +
           args;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted())
        return u"cannot run "_s + program;
    p.waitForFinished(-1); // as long as the database takes
    // A client that crashed has no meaningful exit code, so the way it ended is tested first.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return tool + u" failed (its messages are above)"_s;
    return QString();
}

} // namespace

QString Backup::create(const QString &dataDir, const StoreLocation &store, const QString &destination,
                       QTextStream &out) {
    // pg_dump and SQLite create their files themselves, so the mask keeps these owner-only from
    // the first byte, before setPermissions runs. The mask belongs to the whole process; the guard
    // puts the old one back on every return.
    const mode_t previous = ::umask(077);
    const auto restoreUmask = qScopeGuard([previous]() { ::umask(previous); });
    const QString keyFile = QDir(dataDir).filePath(UrlSigner::keyFileName());
    if (!QFileInfo(keyFile).isFile())
        return dataDir + u" holds no address-signing key: it is no data folder of mirelo-server"_s;
    if (!store.isPostgres() && !QFileInfo(store.sqlitePath).isFile())
        return dataDir + u" holds no complete data set (no mirelo.sqlite)"_s;
    // The added slash limits the test to real subfolders: for /srv/data it refuses /srv/data/b but
    // lets /srv/data2 pass. The data folder itself is refused just below, since it holds the key
    // and so is not empty.
    if (QFileInfo(destination).absoluteFilePath().startsWith(QFileInfo(dataDir).absoluteFilePath() + u'/'))
        return u"the backup cannot go inside the data folder"_s;
    QString error = prepareEmptyFolder(destination);
    if (!error.isEmpty())
        return error;
    const QDir dest(destination);

    // -1 means unknown. It stays so for PostgreSQL, and for a SQLite store whose version cannot be
    // read, and the manifest then has no schema line.
    int schema = -1;
    if (store.isPostgres()) {
        // pg_dump's archive: consistent by itself (one snapshot), the server serving meanwhile.
        error = runClient(u"pg_dump"_s, store,
                          {u"--format=custom"_s, u"--file"_s, dest.filePath(QString::fromLatin1(kPgDump)),
                           u"--dbname"_s, store.name});
        if (!error.isEmpty())
            return error;
        QFile::setPermissions(dest.filePath(QString::fromLatin1(kPgDump)), kOwnerFile);
    } else {
        // SQLite writes a consistent copy itself, readers and the server's writers going on.
        ServerDatabase db(store);
        error = db.openForChange(false);
        if (!error.isEmpty())
            return error;
        const Result<int> version = db.schemaVersion();
        schema = version ? *version : -1;
        QSqlQuery q(db.db());
        // VACUUM INTO refuses a target that already has content, which the empty destination rules
        // out. It also takes in changes still in the write-ahead log, which a plain copy of the
        // main file would miss.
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
    // Written only once the store, the key and the pictures are copied: restore() refuses a folder
    // without it, so a backup that stopped earlier is not taken for a complete one.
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
    if (store.isPostgres())
        m << "database " << store.displayName() << '\n' << "dump " << kPgDump << '\n';
    m.flush();
    manifest.close();
    manifest.setPermissions(kOwnerFile);
    out << "backup of " << dataDir << " written to " << destination << ": "
        << (store.isPostgres() ? u"the database ("_s + QString::fromLatin1(kPgDump) + u"), the key"_s
                               : u"the store, the key"_s)
        << " and " << pictures << " pictures\n";
    return QString();
}

QString Backup::restore(const QString &backup, const QString &dataDir, const StoreLocation *database,
                        QTextStream &out) {
    const mode_t previous = ::umask(077);
    const auto restoreUmask = qScopeGuard([previous]() { ::umask(previous); });
    const QDir from(backup);
    if (!QFileInfo(from.filePath(QString::fromLatin1(kManifest))).isFile() ||
        !QFileInfo(from.filePath(UrlSigner::keyFileName())).isFile())
        return backup + u" is no backup of mirelo-server (no manifest or no key)"_s;
    // The files present decide the kind of backup; the manifest's text is not read.
    const bool sqlite = QFileInfo(from.filePath(u"mirelo.sqlite"_s)).isFile();
    const bool dumped = QFileInfo(from.filePath(QString::fromLatin1(kPgDump))).isFile();
    if (dumped && !database)
        return backup + u" holds a PostgreSQL database: name the empty database to restore it into with "
                        u"--database postgresql://USER@HOST:PORT/NAME"_s;
    // After these two checks a dump and a given database imply each other, which is why database
    // is dereferenced below without another test.
    if (!dumped && database)
        return backup + u" holds no PostgreSQL database (no "_s + QString::fromLatin1(kPgDump) +
               u"): restore it without --database"_s;
    // Done before the database is touched, so an unusable data folder stops the restore while
    // nothing has changed.
    QString error = prepareEmptyFolder(dataDir);
    if (!error.isEmpty())
        return error;
    if (dumped) {
        // Into an empty database only, in one transaction: a database that holds anything
        // already makes pg_restore stop with nothing changed.
        error = runClient(u"pg_restore"_s, *database,
                          {u"--single-transaction"_s, u"--exit-on-error"_s, u"--no-owner"_s, u"--dbname"_s,
                           database->name, from.filePath(QString::fromLatin1(kPgDump))});
        if (!error.isEmpty())
            return error + u"; restore into a new, empty database (createdb)"_s;
        ServerDatabase db(*database);
        error = db.openForChange(false);
        int schema = -1;
        if (error.isEmpty()) {
            const Result<int> version = db.schemaVersion();
            schema = version ? *version : -1;
        }
        // A version that could not be read is still -1 and is refused here along with 0.
        if (error.isEmpty() && schema <= 0)
            error = u"the restored database cannot be read"_s;
        if (!error.isEmpty())
            return error;
        // Another version is no error: the restore goes on and the operator is told to migrate.
        if (schema != ServerDatabase::kSchemaVersion)
            out << "the database has schema version " << schema
                << ": run mirelo-server migrate before serve\n";
    }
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
    if (sqlite) {
        // Under its working name first: serve refuses a folder without mirelo.sqlite, so a restore
        // cut short leaves nothing that it would serve.
        const QString part = to.filePath(u"mirelo.sqlite.part"_s);
        error = copyFile(from.filePath(u"mirelo.sqlite"_s), part);
        if (!error.isEmpty())
            return error;
        {
            // The inner block ends the connection before the rename: SQLite names its side files
            // after the database file, so it should not be renamed while open.
            StoreLocation location;
            location.sqlitePath = part;
            ServerDatabase db(location);
            error = db.openForChange(false);
            if (!error.isEmpty())
                return error;
            const Result<int> version = db.schemaVersion();
            // Stricter than create(), which only leaves an unreadable version out of the manifest:
            // here the store keeps its working name.
            if (!version || *version <= 0)
                return u"the store of the backup cannot be read"_s;
            const int schema = *version;
            if (schema != ServerDatabase::kSchemaVersion)
                out << "the store has schema version " << schema << ": run mirelo-server migrate " << dataDir
                    << " before serve\n";
        }
        // The last step that changes the folder. QFile::rename does not replace an existing file,
        // and the name is free because the folder started out empty.
        if (!QFile::rename(part, to.filePath(u"mirelo.sqlite"_s)))
            return u"cannot name the store mirelo.sqlite in "_s + dataDir;
    }
    out << "restored " << backup << " into " << dataDir << ": "
        << (sqlite   ? u"the store, "_s
            : dumped ? u"the database "_s + database->displayName() + u", "_s
                     : QString())
        << "the key and " << pictures << " pictures\n";
    return QString();
}

} // namespace mirelo::server
