// mirelo-server: the reference image server. `init DIR` writes a demo data set, `serve DIR`
// serves it over HTTP (or HTTPS with a certificate and key) on loopback unless told otherwise;
// with --archive, as a gateway to a DICOMweb archive whose studies the accounts are linked to
// by `link-patient` and `link-study`.
#include "AccountCommands.h"
#include "AuditTrail.h"
#include "Backup.h"
#include "DemoDataSet.h"
#include "ImageServer.h"
#include "LdapDirectory.h"
#include "MetricsEndpoint.h"
#include "ServerDatabase.h"
#include "SignalWatcher.h"
#include "StoreLocation.h"
#include "archive/ArchiveConfig.h"
#include "archive/ArchiveLinks.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

#include <cstdio>

#include <curl/curl.h>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace mirelo::server;

namespace {

// The usage on stderr with status 2 for a wrong command line; on stdout with status 0 when asked
// for (--help, -h).
int usage(FILE *to = stderr) {
    // The only %s takes the usage of the account commands. The whole text is a printf format, so a
    // percent sign added to it has to be doubled.
    std::fprintf(
        to,
        "usage: mirelo-server init DIR [STORE]\n"
        "       mirelo-server init --empty DIR [STORE]\n"
        "       mirelo-server serve DIR [STORE] [--listen ADDRESS:PORT] [--tls-cert FILE --tls-key FILE]\n"
        "                                       [--archive URL [--archive-public-url URL]]\n"
        "                                       [--trusted-proxy ADDRESS]... [--audit-log FILE]\n"
        "                                       [--max-connections N]\n"
        "                                       [--ldap URL (--ldap-bind-dn TEMPLATE | --ldap-search-base "
        "DN\n"
        "                                        [--ldap-search-filter FILTER] [--ldap-service-dn DN\n"
        "                                        --ldap-service-password-file FILE])\n"
        "                                        [--ldap-doctor-group DN] [--ldap-radiologist-group DN]\n"
        "                                        [--ldap-ca FILE] [--ldap-timeout SECONDS]]\n"
        "                                       [--access-log off|errors|all] [--metrics-listen "
        "ADDRESS:PORT]\n"
        "       mirelo-server migrate DIR | migrate STORE\n"
        "       mirelo-server link-patient DIR [STORE] ACCOUNT PATIENTID\n"
        "       mirelo-server link-study DIR [STORE] ACCOUNT STUDYINSTANCEUID\n"
        "       mirelo-server backup DIR [STORE] DEST\n"
        "       mirelo-server restore BACKUP DIR [STORE]\n%s"
        "STORE is the SQLite file DIR/mirelo.sqlite unless given as\n"
        "  --database postgresql://USER@HOST:PORT/NAME [--database-password-file FILE]\n"
        "with the password in FILE (its first line) or in MIRELO_DATABASE_PASSWORD.\n"
        "ADDRESS:PORT defaults to 127.0.0.1:8080; port 0 picks a free port. The first line\n"
        "printed by serve is the bound address, for example: listening http://127.0.0.1:8080\n"
        "--archive http://HOST:PORT/dicom-web takes exams, series and images from that DICOMweb\n"
        "archive; the clients fetch images from --archive-public-url, by default the archive's\n"
        "WADO-URI endpoint (http://HOST:PORT/wado). link-patient and link-study give an account\n"
        "the studies of a patient, or one study, of the archive.\n"
        "--trusted-proxy: a load balancer in front of the server; its requests are taken as\n"
        "from the client that X-Forwarded-For names, over the scheme of X-Forwarded-Proto\n"
        "--access-log: which requests write an access line on stderr (default all)\n"
        "--metrics-listen ADDRESS:PORT: GET /metrics (Prometheus text format) there; off by default\n"
        "GET /health/live and /health/ready answer 200 when live, and ready to serve\n"
        "init --empty makes a store without demo accounts or pictures, for exams from an archive.\n"
        "KIND is exam, patient-file, doctor or radiologist. Passwords are asked on the terminal,\n"
        "or read from the first line of --password-file FILE (- for standard input).\n"
        "--audit-log FILE: every audit event also goes to FILE as one JSON line.\n"
        "--max-connections N: the bound over all connections (4000); a tenth is kept for new addresses.\n"
        "--ldap ldaps://HOST or ldap://HOST (StartTLS): doctors and radiologists without a local\n"
        "account sign in against that directory, as the DN of --ldap-bind-dn ({user} stands for the\n"
        "name) or the one entry that --ldap-search-filter (default (uid={user})) finds under\n"
        "--ldap-search-base; the groups say who is a doctor or a radiologist. A directory that\n"
        "does not answer within --ldap-timeout (5 s) gives RET_DB_CONNECT_ERR.\n"
        "       mirelo-server --help   prints this text\n",
        AccountCommands::usage());
    return to == stderr ? 2 : 0;
}

// Every client holds a file descriptor: take what the system allows (up to a sane bound).
void raiseFileLimit() {
    // Only the soft limit is raised, up to the hard one, which needs no privilege. With soft 1024
    // and hard 4096 the result is 4096; with an unlimited hard limit it is 65536.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t wanted =
        limit.rlim_max == RLIM_INFINITY ? rlim_t(65536) : std::min<rlim_t>(limit.rlim_max, 65536);
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = wanted;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int fail(const QString &message) {
    std::fprintf(stderr, "mirelo-server: %s\n", qPrintable(message));
    return 1;
}

// Gives at most the first 1 MiB (1 << 20 bytes). error is written only when the file cannot be
// opened, so the caller starts with an empty string and tests that; an empty result alone may just
// be an empty file.
QByteArray readFile(const QString &path, QString *error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = u"cannot read "_s + path;
        return QByteArray();
    }
    return f.read(1 << 20);
}

// The command line after the command: the data folder, the store's options and the rest.
struct CommandLine {
    // Empty when the command line names no folder, which main() accepts only from migrate with
    // --database.
    QString dir;
    QString databaseUrl, passwordFile;
    // A name at each even index with its value right after it, so the size is even. Commands other
    // than serve require it to be empty.
    QStringList rest; // options of serve, in pairs
    // Turned false by a second folder or by an option without its value; the other fields are then
    // not to be relied on.
    bool ok = true;
};

// Index 0 is the program and 1 the command, so reading starts at 2. For serve D --access-log
// errors, dir is D and rest holds --access-log and errors. Option names are not checked here: an
// unknown one lands in rest with its value, and main() refuses it.
CommandLine readCommandLine(const QStringList &args) {
    CommandLine c;
    for (int i = 2; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (!a.startsWith(u'-')) {
            if (!c.dir.isEmpty())
                c.ok = false;
            c.dir = a;
            continue;
        }
        if (i + 1 >= args.size()) {
            c.ok = false;
            break;
        }
        if (a == u"--database")
            c.databaseUrl = args.at(++i);
        else if (a == u"--database-password-file")
            c.passwordFile = args.at(++i);
        else
            c.rest << a << args.at(++i);
    }
    return c;
}

// The migrate command: brings the store up to the schema this server needs.
int migrate(const StoreLocation &store) {
    ServerDatabase db(store);
    const QString error = db.openForChange(false);
    if (!error.isEmpty())
        return fail(error);
    const mirelo::Result<int> migrated = db.migrate();
    if (!migrated)
        return fail(migrated.error());
    // The version the store had before the call: 0 means no data set, kSchemaVersion means that
    // nothing had to change, and anything else is reported as migrated.
    const int from = *migrated;
    if (from == 0)
        return fail(store.displayName() + u" holds no data set; create it with mirelo-server init"_s);
    std::printf("%s: schema version %d%s\n", qPrintable(store.displayName()), ServerDatabase::kSchemaVersion,
                from == ServerDatabase::kSchemaVersion ? " already" : " (migrated)");
    return 0;
}

// serve refuses a store of another schema version; one it cannot reach now is served (each call
// then fails cleanly until the database is back).
QString checkSchema(const StoreLocation &store) {
    ServerDatabase db(store);
    if (!db.openForChange(false).isEmpty())
        return QString();
    const mirelo::Result<int> found = db.schemaVersion();
    // A version that cannot be read is treated like a store out of reach, not as a wrong schema.
    if (!found || *found == ServerDatabase::kSchemaVersion)
        return QString();
    const int version = *found;
    if (version == 0)
        return store.displayName() + u" holds no data set; create it with mirelo-server init"_s;
    if (version > ServerDatabase::kSchemaVersion)
        return store.displayName() + u" has schema version "_s + QString::number(version) +
               u", newer than this server knows ("_s + QString::number(ServerDatabase::kSchemaVersion) + u')';
    // Not 0, not equal and not newer: the store is older, the one case that migrate is the answer
    // to.
    return store.displayName() + u" has schema version "_s + QString::number(version) +
           u"; this server needs "_s + QString::number(ServerDatabase::kSchemaVersion) +
           u": run mirelo-server migrate first"_s;
}

} // namespace

// Handles help and the account commands first, then restore, whose words stand in an order of
// their own, and then reads the folder and store that the other commands share. init, migrate, the
// link commands and backup return as soon as their work is done. What follows is serve alone: its
// options are all checked before a socket listens, then the server is set up and the event loop
// entered.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"mirelo-server"_s);
    const QStringList args = app.arguments();
    // Looked for at every position, before any other check, so help is given even with a command
    // line that is otherwise wrong.
    for (const QString &a : args.mid(1))
        if (a == u"--help" || a == u"-h")
            return usage(stdout);
    // A value is the exit status of an account command that has run; without one the command is
    // none of those and reading goes on.
    if (const std::optional<int> status = AccountCommands::run(args))
        return *status;
    // The copy loses --empty, because readCommandLine() takes the word after an option as its
    // value: init --empty D would otherwise lose its folder D. With another command it stays in
    // the list and is read as an ordinary option.
    QStringList argsLeft = args;
    // init --empty: the store's tables and the signing key, no demo accounts nor pictures.
    const bool empty = args.value(1) == u"init" && argsLeft.removeAll(u"--empty"_s) > 0;
    if (argsLeft.size() < 3)
        return usage();
    const QString command = argsLeft.at(1);
    // restore BACKUP DIR [STORE]: the backup, the folder, and the database of a PostgreSQL
    // backup; backup ends with its destination.
    if (command == u"restore") {
        if (argsLeft.size() < 4 || argsLeft.at(2).startsWith(u'-'))
            return usage();
        // BACKUP is cut out, as the reader accepts one plain word only and would count DIR as a
        // second. From restore B D it gets restore D, with the program name back at index 0 as it
        // expects.
        const CommandLine line = readCommandLine(QStringList{argsLeft.at(0), command} + argsLeft.mid(3));
        if (!line.ok || line.dir.isEmpty() || !line.rest.isEmpty())
            return usage();
        if (line.databaseUrl.isEmpty() && !line.passwordFile.isEmpty())
            return fail(u"--database-password-file goes with --database"_s);
        std::optional<StoreLocation> database;
        if (!line.databaseUrl.isEmpty()) {
            const mirelo::Result<StoreLocation> postgres =
                StoreLocation::postgres(line.databaseUrl, line.passwordFile);
            if (!postgres)
                return fail(postgres.error());
            database = postgres.value();
        }
        QTextStream out(stdout);
        const QString error = Backup::restore(argsLeft.at(2), line.dir, database ? &*database : nullptr, out);
        return error.isEmpty() ? 0 : fail(error);
    }
    const bool backingUp = command == u"backup";
    // A forgotten DEST is caught too: backup D --database URL takes URL for the destination, which
    // leaves --database without a value, and the reader refuses that.
    if (backingUp && (argsLeft.size() < 4 || argsLeft.last().startsWith(u'-')))
        return usage();
    // The link commands end with the account and what it is linked to.
    const bool linking = command == u"link-patient" || command == u"link-study";
    if (linking && argsLeft.size() < 5)
        return usage();
    // The closing words of these commands would count as further folders, so they are cut off
    // before reading. link-study D ACCOUNT UID is read as link-study D.
    const CommandLine line = readCommandLine(linking     ? argsLeft.mid(0, argsLeft.size() - 2)
                                             : backingUp ? argsLeft.mid(0, argsLeft.size() - 1)
                                                         : argsLeft);
    // May be empty past the next check only for migrate with --database, which needs no folder.
    const QString dir = line.dir;
    // An option where the folder goes is never taken for a folder named after it.
    if (!line.ok || (dir.isEmpty() && (command != u"migrate" || line.databaseUrl.isEmpty())))
        return usage();
    if (line.databaseUrl.isEmpty() && !line.passwordFile.isEmpty())
        return fail(u"--database-password-file goes with --database"_s);
    // The default, replaced below when --database is given. For migrate without a folder dir is
    // empty here, but then --database was given and this value is never used.
    std::optional<StoreLocation> store = StoreLocation::sqlite(dir);
    if (!line.databaseUrl.isEmpty()) {
        const mirelo::Result<StoreLocation> postgres =
            StoreLocation::postgres(line.databaseUrl, line.passwordFile);
        if (!postgres)
            return fail(postgres.error());
        store = postgres.value();
    }

    if (command == u"init") {
        if (!line.rest.isEmpty())
            return usage();
        // Every folder and picture that init writes is the owner's only.
        ::umask(077);
        QTextStream out(stdout);
        const QString error = DemoDataSet::create(dir, *store, out, !empty);
        return error.isEmpty() ? 0 : fail(error);
    }
    if (command == u"migrate") {
        if (!line.rest.isEmpty())
            return usage();
        return migrate(*store);
    }
    if (linking) {
        if (!line.rest.isEmpty())
            return usage();
        const QString error =
            archive::ArchiveLinks::add(*store, argsLeft.at(argsLeft.size() - 2),
                                       command == u"link-study" ? archive::ArchiveLink::Kind::Study
                                                                : archive::ArchiveLink::Kind::Patient,
                                       argsLeft.last());
        return error.isEmpty() ? 0 : fail(error);
    }
    if (backingUp) {
        if (!line.rest.isEmpty())
            return usage();
        QTextStream out(stdout);
        const QString error = Backup::create(dir, *store, argsLeft.last(), out);
        return error.isEmpty() ? 0 : fail(error);
    }
    if (command != u"serve")
        return usage();

    // An empty string stands for an option that was not given; the checks after the loop rely on
    // that, and listen alone among these has a default.
    QString listen = u"127.0.0.1:8080"_s, certFile, keyFile, archiveUrl, archivePublicUrl, metricsListen,
            auditLog;
    AccessLog accessLog = AccessLog::All;
    QList<QHostAddress> trustedProxies;
    int maxConnections = ImageServer::kMaxConnections;
    DirectoryConfig directory;
    QString servicePasswordFile, directoryTimeout;
    // Remembers that some --ldap option was seen, so that --ldap-timeout 3 without --ldap is
    // refused instead of having no effect.
    bool directoryOption = false;
    // Each name leads to the string that its value is written to; the pointers go to locals of
    // main(), or members of them, that outlive the loop. The timeout is first kept as text, as its
    // field is a number.
    const QList<std::pair<QString, QString *>> directoryOptions{
        {u"--ldap"_s, &directory.url},
        {u"--ldap-bind-dn"_s, &directory.bindTemplate},
        {u"--ldap-search-base"_s, &directory.searchBase},
        {u"--ldap-search-filter"_s, &directory.searchFilter},
        {u"--ldap-service-dn"_s, &directory.serviceDn},
        {u"--ldap-service-password-file"_s, &servicePasswordFile},
        {u"--ldap-doctor-group"_s, &directory.doctorGroup},
        {u"--ldap-radiologist-group"_s, &directory.radiologistGroup},
        {u"--ldap-ca"_s, &directory.caFile},
        {u"--ldap-timeout"_s, &directoryTimeout},
    };
    // Steps over pairs of name and value. An option given twice keeps its last value, while each
    // --trusted-proxy adds an address.
    for (int i = 0; i + 1 < line.rest.size(); i += 2) {
        const QString &a = line.rest.at(i);
        const auto directoryValue = std::find_if(directoryOptions.begin(), directoryOptions.end(),
                                                 [&a](const auto &o) { return o.first == a; });
        if (directoryValue != directoryOptions.end()) {
            *directoryValue->second = line.rest.at(i + 1);
            directoryOption = true;
        } else if (a == u"--listen")
            listen = line.rest.at(i + 1);
        else if (a == u"--tls-cert")
            certFile = line.rest.at(i + 1);
        else if (a == u"--tls-key")
            keyFile = line.rest.at(i + 1);
        else if (a == u"--archive")
            archiveUrl = line.rest.at(i + 1);
        else if (a == u"--archive-public-url")
            archivePublicUrl = line.rest.at(i + 1);
        else if (a == u"--audit-log")
            auditLog = line.rest.at(i + 1);
        else if (a == u"--max-connections") {
            // ok catches text that is no number. 10 and 65000 pass; 9, 65001 and 12x do not.
            bool ok = false;
            maxConnections = line.rest.at(i + 1).toInt(&ok);
            if (!ok || maxConnections < 10 || maxConnections > 65000)
                return fail(u"--max-connections wants a number from 10 to 65000, got "_s +
                            line.rest.at(i + 1));
        } else if (a == u"--metrics-listen")
            metricsListen = line.rest.at(i + 1);
        else if (a == u"--access-log") {
            const QString mode = line.rest.at(i + 1);
            // Must come before the choice below, whose last branch is all: a misspelt word such as
            // error would otherwise log each request.
            if (mode != u"off" && mode != u"errors" && mode != u"all")
                return fail(u"--access-log wants off, errors or all, got "_s + mode);
            accessLog = mode == u"off"      ? AccessLog::Off
                        : mode == u"errors" ? AccessLog::Errors
                                            : AccessLog::All;
        } else if (a == u"--trusted-proxy") {
            // QHostAddress parses literal addresses and looks up no names, so a host name or a
            // range with a slash gives a null address and is refused.
            const QHostAddress proxy(line.rest.at(i + 1));
            if (proxy.isNull())
                return fail(u"--trusted-proxy wants an IP address, got "_s + line.rest.at(i + 1));
            trustedProxies.append(proxy);
        } else
            return usage();
    }
    if (certFile.isEmpty() != keyFile.isEmpty())
        return fail(u"--tls-cert and --tls-key go together"_s);
    std::shared_ptr<const LdapDirectory> ldap;
    if (directoryOption && directory.url.isEmpty())
        return fail(u"the --ldap-… options go with --ldap URL"_s);
    if (!directory.url.isEmpty()) {
        if (!directoryTimeout.isEmpty()) {
            bool ok = false;
            // Text that is no number becomes 0, so abc and 0 reach directory.check() as the same
            // value.
            directory.timeoutSeconds = directoryTimeout.toInt(&ok);
            if (!ok)
                directory.timeoutSeconds = 0;
        }
        if (!servicePasswordFile.isEmpty()) {
            // The service account's password: the first line of its file, never the command line.
            QString error;
            const QByteArray content = readFile(servicePasswordFile, &error);
            if (!error.isEmpty())
                return fail(u"--ldap-service-password-file: "_s + error);
            directory.servicePassword = content.left(content.indexOf('\n')).trimmed();
            if (directory.servicePassword.isEmpty())
                return fail(u"--ldap-service-password-file: "_s + servicePasswordFile + u" is empty"_s);
        } else if (!directory.serviceDn.isEmpty()) {
            return fail(u"--ldap-service-dn wants --ldap-service-password-file FILE"_s);
        }
        // Readability is tested first, because an unreadable file would also yield an empty
        // certificate list and be reported as one without certificates.
        if (!directory.caFile.isEmpty() && !QFileInfo(directory.caFile).isReadable())
            return fail(u"--ldap-ca: cannot read "_s + directory.caFile);
        // libldap takes a file without any certificate, and then trusts nothing: said at start.
        if (!directory.caFile.isEmpty() && QSslCertificate::fromPath(directory.caFile, QSsl::Pem).isEmpty())
            return fail(u"--ldap-ca: "_s + directory.caFile + u" holds no PEM certificate"_s);
        const QString error = directory.check();
        if (!error.isEmpty())
            return fail(error);
        ldap = std::make_shared<const LdapDirectory>(directory);
        const QString tlsError = ldap->prepare();
        if (!tlsError.isEmpty())
            return fail(tlsError);
    }
    std::optional<archive::ArchiveConfig> archiveConfig;
    if (!archivePublicUrl.isEmpty() && archiveUrl.isEmpty())
        return fail(u"--archive-public-url goes with --archive"_s);
    if (!archiveUrl.isEmpty()) {
        archive::ArchiveConfig config;
        // Strict parsing makes a malformed address an invalid QUrl instead of repairing it, and
        // checkAddress() judges the result.
        config.dicomWeb = QUrl(archiveUrl, QUrl::StrictMode);
        QString error = archive::ArchiveConfig::checkAddress(config.dicomWeb);
        if (!error.isEmpty())
            return fail(u"--archive: "_s + error);
        config.publicWado = archivePublicUrl.isEmpty() ? archive::ArchiveConfig::defaultWado(config.dicomWeb)
                                                       : archivePublicUrl;
        error = archive::ArchiveConfig::checkAddress(QUrl(config.publicWado, QUrl::StrictMode));
        if (!error.isEmpty())
            return fail(u"--archive-public-url: "_s + error);
        // libcurl wants its global set-up done before threads use it, so it happens here, ahead of
        // the server's start.
        curl_global_init(CURL_GLOBAL_DEFAULT);
        archiveConfig = config;
    }
    // With SQLite the data set is the file in the folder; with PostgreSQL the folder still has to
    // hold the pictures, so its images folder is tested instead.
    if (!store->isPostgres() && !QFileInfo(dir + u"/mirelo.sqlite"_s).isFile())
        return fail(dir +
                    u" holds no complete data set (no mirelo.sqlite); create it with: mirelo-server init "_s +
                    dir);
    if (store->isPostgres() && !QFileInfo(dir + u"/images"_s).isDir())
        return fail(dir + u" holds no pictures (no images folder); create it with: mirelo-server init "_s +
                    dir + u" --database "_s + store->displayName());
    const QString schemaError = checkSchema(*store);
    if (!schemaError.isEmpty())
        return fail(schemaError);
    // The data folder and its store are the owner's only, whatever made them.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!store->isPostgres())
        QFile::setPermissions(dir + u"/mirelo.sqlite"_s, QFile::ReadOwner | QFile::WriteOwner);

    const auto parseListen = [](const QString &text, QHostAddress *address, uint *port) {
        // The last colon divides host and port, as an IPv6 address has colons of its own:
        // [::1]:8080 splits at index 5 into [::1] and 8080. Without a colon, or with nothing
        // before it as in :8080, portOk stays false and the text is refused.
        const qsizetype colon = text.lastIndexOf(u':');
        bool portOk = false;
        *port = colon > 0 ? text.mid(colon + 1).toUInt(&portOk) : 0;
        QString host = colon > 0 ? text.left(colon) : QString();
        // QHostAddress wants ::1 without the brackets; localhost is translated by hand, since the
        // class looks up no names.
        if (host.startsWith(u'[') && host.endsWith(u']'))
            host = host.mid(1, host.size() - 2);
        *address = QHostAddress(host == u"localhost" ? u"127.0.0.1"_s : host);
        // The port is kept as uint up to here so that 70000 is refused; narrowed to quint16 it
        // would silently become 4464.
        return portOk && *port <= 65535 && !address->isNull();
    };
    QHostAddress address, metricsAddress;
    uint port = 0, metricsPort = 0;
    if (!parseListen(listen, &address, &port))
        return fail(u"--listen wants ADDRESS:PORT, for example 127.0.0.1:8080, got "_s + listen);
    if (!metricsListen.isEmpty() && !parseListen(metricsListen, &metricsAddress, &metricsPort))
        return fail(u"--metrics-listen wants ADDRESS:PORT, for example 127.0.0.1:9464, got "_s +
                    metricsListen);

    std::optional<QSslConfiguration> tls;
    if (!certFile.isEmpty()) {
        QString error;
        const QByteArray certPem = readFile(certFile, &error);
        // Read only when the certificate was, so that error keeps naming the first file that
        // failed.
        const QByteArray keyPem = error.isEmpty() ? readFile(keyFile, &error) : QByteArray();
        if (!error.isEmpty())
            return fail(error);
        // Takes each certificate of the file in its order; the server's own has to come first,
        // followed by those that issued it.
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certPem, QSsl::Pem);
        // QSslKey has to be told the algorithm, so RSA is tried and then elliptic curve; a key
        // that fits neither stays null and is refused below.
        QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
        if (chain.isEmpty() || key.isNull())
            return fail(u"cannot read the certificate or the key (PEM expected)"_s);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain(chain);
        config.setPrivateKey(key);
        // Clients are asked for no certificate of their own: the server side of a TLS socket only
        // queries one by default and never requires it.
        tls = config;
    }

    if (!auditLog.isEmpty()) {
        const QString auditError = AuditTrail::openStream(auditLog);
        if (!auditError.isEmpty())
            return fail(auditError);
    }
    raiseFileLimit();
    HttpConnection::setAccessLog(accessLog);
    // Archive, proxies, connection bound and directory are all set before prepare() and start(),
    // so the first request already meets the full configuration.
    ImageServer server(dir, *store);
    if (archiveConfig)
        server.setArchive(*archiveConfig);
    server.setTrustedProxies(trustedProxies);
    server.setMaxConnections(maxConnections);
    if (ldap) {
        server.setDirectory(ldap);
        std::fprintf(stderr, "mirelo-server: doctors without a local account sign in against %s\n",
                     qPrintable(directory.url));
    }
    QString error = server.prepare();
    if (!error.isEmpty())
        return fail(error);
    // Gives the port really bound, or 0 on failure: asked for port 0, the system picks one, and
    // that number is printed below. The cast to quint16 loses nothing, as parseListen() let
    // nothing above 65535 through.
    const quint16 bound = server.start(address, quint16(port), tls ? &*tls : nullptr, &error);
    if (bound == 0)
        return fail(u"cannot listen on "_s + listen + u": "_s + error);
    // In a URL an IPv6 address stands in brackets, which keep its colons apart from the port: ::1
    // is shown as [::1].
    const QString shownHost = address.protocol() == QAbstractSocket::IPv6Protocol
                                  ? u'[' + address.toString() + u']'
                                  : address.toString();
    std::printf("listening %s://%s:%u\n", tls ? "https" : "http", qPrintable(shownHost), unsigned(bound));
    MetricsEndpoint metrics;
    if (!metricsListen.isEmpty()) {
        const quint16 metricsBound = metrics.listen(metricsAddress, quint16(metricsPort), &error);
        if (metricsBound == 0)
            return fail(u"cannot listen on "_s + metricsListen + u": "_s + error);
        std::printf("metrics http://%s:%u/metrics\n", qPrintable(metricsAddress.toString()),
                    unsigned(metricsBound));
    }
    // Into a pipe stdout is fully buffered: without this a program that waits for the listening
    // line would not see it while the server runs.
    std::fflush(stdout);
    // SIGHUP: the images folder is resolved again and the open pictures forgotten.
    SignalWatcher hangUps;
    QObject::connect(&hangUps, &SignalWatcher::hangUp, &server, &ImageServer::reloadFolders);
    // The store, without its password, for the operator's log.
    std::fprintf(stderr, "mirelo-server: store %s\n", qPrintable(store->displayName()));
    // Blocks until the application quits. The server, the metrics and the signal watcher are
    // locals and stay alive that long; they then go in reverse order, the watcher first.
    return app.exec();
}
