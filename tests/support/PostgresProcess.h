// A PostgreSQL server of its own for a test: a fresh cluster made by initdb in a temporary folder,
// listening on a free loopback port (and on a unix socket inside that folder), started and stopped
// with pg_ctl and known by the process id it wrote. PostgreSQL refuses to run as root, so when
// the test runs as root the cluster belongs to the "postgres" account and every command runs
// through runuser. The superuser "mirelo" signs in with a random password over TCP (the password
// is in passwordFile()); over the socket it is trusted, for the fixture's own set-up commands.
// Every wait is bounded. unavailable() says why a test must be skipped: only when the binaries
// or the account are missing.
#pragma once

#include "FreePort.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelo::testing {

class PostgresProcess {
public:
    // How long initdb, a start or a stop may take.
    static constexpr int kCommandWaitMs = 60000;
    static constexpr const char *kUser = "mirelo";
    // The account that owns the cluster when the test runs as root.
    static constexpr const char *kOsUser = "postgres";

    PostgresProcess() = default;
    ~PostgresProcess() { stop(); }
    PostgresProcess(const PostgresProcess &) = delete;
    PostgresProcess &operator=(const PostgresProcess &) = delete;

    // The folder of the server's binaries: MIRELO_POSTGRES_BIN when set, else Debian's folder
    // of the newest installed version, else wherever initdb is on the PATH.
    static QString binDir() {
        const QString fromEnv = qEnvironmentVariable("MIRELO_POSTGRES_BIN");
        if (!fromEnv.isEmpty())
            return fromEnv;
        QDir debian(QStringLiteral("/usr/lib/postgresql"));
        QStringList versions = debian.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(versions.begin(), versions.end(),
                  [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
        for (const QString &v : versions) {
            const QString dir = debian.filePath(v + QStringLiteral("/bin"));
            if (QFile::exists(dir + QStringLiteral("/initdb")))
                return dir;
        }
        const QString onPath = QStandardPaths::findExecutable(QStringLiteral("initdb"));
        return onPath.isEmpty() ? QString() : QFileInfo(onPath).absolutePath();
    }

    // Empty when a cluster can be made here, else why not (for QSKIP).
    static QString unavailable() {
        const QString bin = binDir();
        for (const char *tool : {"initdb", "pg_ctl", "psql"})
            if (bin.isEmpty() || !QFileInfo(bin + u'/' + QLatin1String(tool)).isExecutable())
                return QStringLiteral("the PostgreSQL server binaries (initdb, pg_ctl, psql) are not "
                                      "installed: install Debian's postgresql package");
        if (::geteuid() == 0) {
            if (!::getpwnam(kOsUser))
                return QStringLiteral("running as root, and there is no postgres account to own the "
                                      "cluster");
            if (QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty())
                return QStringLiteral("running as root, and runuser is missing");
        }
        return QString();
    }

    // Makes the cluster on the first call, then starts the server and waits until it accepts
    // connections. After stop(), starts the same cluster again on the same port. On failure,
    // error (when given) says why, with the server's log.
    bool start(QString *error = nullptr) {
        if (running())
            return true;
        if (!m_dir && !makeCluster(error))
            return false;
        const QStringList options{QStringLiteral("-p"), QString::number(m_port),
                                  QStringLiteral("-k"), socketDir(),
                                  QStringLiteral("-c"), QStringLiteral("listen_addresses=127.0.0.1"),
                                  QStringLiteral("-c"), QStringLiteral("fsync=off"),
                                  QStringLiteral("-c"), QStringLiteral("max_connections=200")};
        QString out;
        if (!run(QStringLiteral("pg_ctl"),
                 {QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                  QStringLiteral("-D"), dataDir(), QStringLiteral("-l"), logFile(), QStringLiteral("-o"),
                  options.join(u' ')},
                 &out)) {
            if (error)
                *error = QStringLiteral("pg_ctl start failed: ") + out + log();
            return false;
        }
        m_pid = readPid();
        if (m_pid <= 0) {
            if (error)
                *error = QStringLiteral("the server wrote no process id: ") + log();
            return false;
        }
        return true;
    }

    // Stops the server (fast shutdown: sessions are cut, nothing waits for clients) and waits
    // until its process is gone; kills it by its process id if it does not go in time.
    void stop() {
        if (m_pid <= 0)
            return;
        QString out;
        run(QStringLiteral("pg_ctl"),
            {QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("30"),
             QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-D"), dataDir()},
            &out);
        QElapsedTimer clock;
        clock.start();
        while (::kill(m_pid, 0) == 0 && clock.elapsed() < kCommandWaitMs) {
            if (clock.elapsed() > 30000)
                ::kill(m_pid, SIGKILL);
            QThread::msleep(50);
        }
        m_pid = 0;
    }

    bool running() const { return m_pid > 0 && ::kill(m_pid, 0) == 0; }
    qint64 pid() const { return m_pid; }
    quint16 port() const { return m_port; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    // The file that holds the password of kUser, the way the server is given it.
    QString passwordFile() const { return m_dir ? m_dir->filePath(QStringLiteral("password")) : QString(); }
    QByteArray password() const { return m_password; }

    // Creates an empty database of that name; false (with the reason in error) when it cannot.
    bool createDatabase(const QString &name, QString *error = nullptr) {
        return sql(QStringLiteral("CREATE DATABASE \"") + name + u'"', QStringLiteral("postgres"), error);
    }

    // Runs statements in database through psql over the socket; false when they fail.
    bool sql(const QString &statements, const QString &database, QString *error = nullptr,
             QString *output = nullptr) {
        QString out;
        const bool ok =
            run(QStringLiteral("psql"),
                {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                 QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), socketDir(),
                 QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"), QLatin1String(kUser),
                 QStringLiteral("-d"), database, QStringLiteral("-c"), statements},
                &out);
        if (!ok && error)
            *error = out;
        if (output)
            *output = out.trimmed();
        return ok;
    }

    // "postgresql://mirelo@127.0.0.1:PORT/NAME", what mirelo-server's --database takes.
    QString url(const QString &database) const {
        return QStringLiteral("postgresql://%1@%2:%3/%4")
            .arg(QLatin1String(kUser), host(), QString::number(m_port), database);
    }

    QString log() const {
        QFile f(logFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(4000)) : QString();
    }

private:
    QString dataDir() const { return m_dir->filePath(QStringLiteral("data")); }
    QString socketDir() const { return m_dir->filePath(QStringLiteral("socket")); }
    QString logFile() const { return m_dir->filePath(QStringLiteral("server.log")); }

    static bool asRoot() { return ::geteuid() == 0; }

    // Gives path to the cluster's owner when running as root.
    static bool handOver(const QString &path) {
        if (!asRoot())
            return true;
        const passwd *pw = ::getpwnam(kOsUser);
        return pw && ::chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid) == 0;
    }

    bool makeCluster(QString *error) {
        const QString why = unavailable();
        if (!why.isEmpty()) {
            if (error)
                *error = why;
            return false;
        }
        auto dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid()) {
            if (error)
                *error = QStringLiteral("cannot make a temporary folder");
            return false;
        }
        m_dir = std::move(dir);
        m_password = QByteArray::number(QRandomGenerator::system()->generate64(), 36) +
                     QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        QFile pw(passwordFile());
        if (!QDir(m_dir->path()).mkdir(QStringLiteral("socket")) || !pw.open(QIODevice::WriteOnly) ||
            pw.write(m_password + '\n') < 0) {
            if (error)
                *error = QStringLiteral("cannot prepare the cluster folder");
            m_dir.reset();
            return false;
        }
        pw.close();
        QFile::setPermissions(passwordFile(), QFile::ReadOwner | QFile::WriteOwner);
        if (!handOver(m_dir->path()) || !handOver(socketDir()) || !handOver(passwordFile())) {
            if (error)
                *error = QStringLiteral("cannot give the cluster folder to the postgres account");
            m_dir.reset();
            return false;
        }
        QString out;
        if (!run(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), dataDir(), QStringLiteral("-U"), QLatin1String(kUser),
                  QStringLiteral("--pwfile"), passwordFile(), QStringLiteral("--auth-local=trust"),
                  QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                  QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
                 &out)) {
            if (error)
                *error = QStringLiteral("initdb failed: ") + out;
            m_dir.reset();
            return false;
        }
        m_port = freePort();
        if (m_port == 0) {
            if (error)
                *error = QStringLiteral("no free loopback port");
            m_dir.reset();
            return false;
        }
        return true;
    }

    qint64 readPid() const {
        QFile f(dataDir() + QStringLiteral("/postmaster.pid"));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return f.readLine().trimmed().toLongLong();
    }

    // Runs a PostgreSQL tool (as the cluster's owner when root) to its end, within kCommandWaitMs.
    bool run(const QString &tool, const QStringList &args, QString *output) const {
        const QString program = binDir() + u'/' + tool;
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(m_dir ? m_dir->path() : QDir::tempPath());
        if (asRoot())
            p.start(QStringLiteral("runuser"),
                    QStringList{QStringLiteral("-u"), QLatin1String(kOsUser), QStringLiteral("--"), program} +
                        args);
        else
            p.start(program, args);
        if (!p.waitForFinished(kCommandWaitMs)) {
            p.kill();
            p.waitForFinished(5000);
            if (output)
                *output = tool + QStringLiteral(" did not finish in time");
            return false;
        }
        if (output)
            *output = QString::fromUtf8(p.readAll());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_password;
    quint16 m_port = 0;
    qint64 m_pid = 0;
};

} // namespace mirelo::testing
