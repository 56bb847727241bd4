// SlapdProcess: an OpenLDAP slapd of the test's own, on loopback ports: a slapd.conf written in a
// temporary folder (mdb database, the schemas Debian ships, the ppolicy module for its
// pwdAccountLockedTime attribute), the entries slapadd puts there, and the TLS certificate and key
// given. slapd runs in the foreground (-d 0), so the test holds its process id: stopped, paused
// (SIGSTOP: it takes connections and answers nothing) and started again on the same ports.
#pragma once

#include "FreePort.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <memory>

namespace mirelo::testing {

class SlapdProcess {
public:
    static constexpr int kStartWaitMs = 10000;

    ~SlapdProcess() { stop(); }

    // slapd and slapadd, where Debian puts them (empty when not installed).
    static QString program(const QString &name) {
        return QStandardPaths::findExecutable(
            name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    }
    static bool available() {
        return !program(QStringLiteral("slapd")).isEmpty() && !program(QStringLiteral("slapadd")).isEmpty();
    }

    // Writes the configuration for suffix and loads ldif; an error text, empty on success.
    QString prepare(const QString &suffix, const QString &rootDn, const QByteArray &ldif,
                    const QString &certFile, const QString &keyFile) {
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        QDir(m_dir.path()).mkdir(QStringLiteral("db"));
        const QByteArray conf = "include /etc/ldap/schema/core.schema\n"
                                "include /etc/ldap/schema/cosine.schema\n"
                                "include /etc/ldap/schema/inetorgperson.schema\n"
                                "modulepath /usr/lib/ldap\n"
                                "moduleload back_mdb\n"
                                "moduleload ppolicy\n"
                                // A DN with an empty password binds (unauthenticated), as some
                                // directories allow: a client must never send one.
                                "allow bind_anon_dn\n"
                                "pidfile " +
                                m_dir.filePath(QStringLiteral("slapd.pid")).toUtf8() +
                                "\n"
                                "TLSCertificateFile " +
                                certFile.toUtf8() +
                                "\n"
                                "TLSCertificateKeyFile " +
                                keyFile.toUtf8() +
                                "\n"
                                "database mdb\n"
                                "maxsize 10485760\n"
                                "suffix \"" +
                                suffix.toUtf8() +
                                "\"\n"
                                "rootdn \"" +
                                rootDn.toUtf8() +
                                "\"\n"
                                "directory " +
                                m_dir.filePath(QStringLiteral("db")).toUtf8() +
                                "\n"
                                "access to attrs=userPassword by self write by anonymous auth by * none\n"
                                "access to * by * read\n";
        if (!write(QStringLiteral("slapd.conf"), conf) || !write(QStringLiteral("data.ldif"), ldif))
            return QStringLiteral("cannot write the configuration");
        QProcess add;
        add.setProcessChannelMode(QProcess::MergedChannels);
        add.start(program(QStringLiteral("slapadd")),
                  {QStringLiteral("-f"), m_dir.filePath(QStringLiteral("slapd.conf")), QStringLiteral("-l"),
                   m_dir.filePath(QStringLiteral("data.ldif"))});
        if (!add.waitForFinished(kStartWaitMs) || add.exitStatus() != QProcess::NormalExit ||
            add.exitCode() != 0)
            return QStringLiteral("slapadd failed: ") + QString::fromUtf8(add.readAll());
        return QString();
    }

    // Starts slapd, on two new free ports the first time (ldap:// and ldaps://), on the same ones
    // afterwards; true once both take connections.
    bool start(QString *error) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (m_ldapPort == 0 || attempt > 0) {
                m_ldapPort = freePort();
                m_ldapsPort = freePort();
            }
            m_process = std::make_unique<QProcess>();
            m_process->setProcessChannelMode(QProcess::MergedChannels);
            m_process->start(program(QStringLiteral("slapd")),
                             {QStringLiteral("-f"), m_dir.filePath(QStringLiteral("slapd.conf")),
                              QStringLiteral("-h"),
                              ldapUrl() + QStringLiteral("/ ") + ldapsUrl() + QStringLiteral("/"),
                              QStringLiteral("-d"), QStringLiteral("0")});
            if (!m_process->waitForStarted(kStartWaitMs))
                break;
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < kStartWaitMs && m_process->state() == QProcess::Running) {
                if (listening(m_ldapPort) && listening(m_ldapsPort))
                    return true;
                m_process->waitForFinished(50);
            }
            stop();
        }
        if (error)
            *error = QStringLiteral("slapd did not start: ") +
                     QString::fromUtf8(m_process ? m_process->readAll() : "");
        return false;
    }

    // SIGTERM, then SIGKILL if it does not go.
    void stop() {
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return;
        resume();
        m_process->terminate();
        if (!m_process->waitForFinished(kStartWaitMs)) {
            m_process->kill();
            m_process->waitForFinished(kStartWaitMs);
        }
    }
    void pause() {
        if (m_process && m_process->state() == QProcess::Running)
            ::kill(pid_t(m_process->processId()), SIGSTOP);
    }
    void resume() {
        if (m_process && m_process->state() == QProcess::Running)
            ::kill(pid_t(m_process->processId()), SIGCONT);
    }

    QString ldapUrl() const { return QStringLiteral("ldap://127.0.0.1:%1").arg(m_ldapPort); }
    QString ldapsUrl() const { return QStringLiteral("ldaps://127.0.0.1:%1").arg(m_ldapsPort); }

private:
    static bool listening(quint16 port) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        return probe.waitForConnected(200);
    }
    bool write(const QString &name, const QByteArray &content) const {
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_ldapPort = 0, m_ldapsPort = 0;
};

} // namespace mirelo::testing
