// nginx in front of mirelo-server instances for a test or a benchmark: a main configuration
// written into a temporary folder (its own pid file, error and access logs, temporary paths),
// listening on a free loopback port, with the upstream group "mirelo" of the given addresses and
// the proxy directives of packaging/nginx/mirelo-proxy.conf, the ones a hospital installs. It runs
// in the foreground ("daemon off") as a child of the test and is stopped by its process id.
// unavailable() says why a test must be skipped: only when nginx is not installed.
#pragma once

#include "FreePort.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

#include <unistd.h>

namespace mirelo::testing {

class NginxProcess {
public:
    static constexpr int kWaitMs = 20000;

    NginxProcess() = default;
    ~NginxProcess() { stop(); }
    NginxProcess(const NginxProcess &) = delete;
    NginxProcess &operator=(const NginxProcess &) = delete;

    static QString program() {
        const QString onPath = QStandardPaths::findExecutable(QStringLiteral("nginx"));
        if (!onPath.isEmpty())
            return onPath;
        return QFileInfo::exists(QStringLiteral("/usr/sbin/nginx")) ? QStringLiteral("/usr/sbin/nginx")
                                                                    : QString();
    }

    // Empty when nginx can run here, else why not (for QSKIP).
    static QString unavailable() {
        return program().isEmpty() ? QStringLiteral("nginx is not installed: install Debian's nginx-light")
                                   : QString();
    }

    struct Options {
        QStringList upstreams; // "127.0.0.1:PORT" of each instance
        QString proxyConf;     // the proxy directives (packaging/nginx/mirelo-proxy.conf)
        int workers = 1;       // worker processes
        int keepalive = 32;    // idle connections kept to the upstreams, per worker
        bool accessLog = true; // off for benchmarks
        // Instead of proxying: "location" blocks serving files (for a benchmark's baseline).
        QString locations;
        // Parameters of the listen directive after the address, for example "ssl http2".
        QString listenParameters;
        // A program that runs nginx (it must exec it), for example {"taskset", "-c", "0-3"}.
        QStringList wrapper;
    };

    // Writes the configuration, starts nginx and waits until its port accepts connections.
    bool start(const Options &options, QString *error = nullptr) {
        stop();
        m_dir = std::make_unique<QTemporaryDir>();
        m_port = freePort();
        if (!m_dir->isValid() || m_port == 0) {
            if (error)
                *error = QStringLiteral("no temporary folder or no free loopback port");
            return false;
        }
        QFile conf(configFile());
        if (!conf.open(QIODevice::WriteOnly) || conf.write(configText(options).toUtf8()) < 0) {
            if (error)
                *error = QStringLiteral("cannot write the nginx configuration");
            return false;
        }
        conf.close();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        const QStringList args{QStringLiteral("-p"), m_dir->path() + u'/', QStringLiteral("-c"),
                               configFile(),         QStringLiteral("-e"), errorLog()};
        if (options.wrapper.isEmpty())
            m_process->start(program(), args);
        else
            m_process->start(options.wrapper.first(), options.wrapper.mid(1) + QStringList{program()} + args);
        if (!m_process->waitForStarted(kWaitMs)) {
            if (error)
                *error = m_process->errorString();
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kWaitMs && m_process->state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            if (probe.waitForConnected(500))
                return true;
            m_process->waitForFinished(100);
        }
        if (error)
            *error =
                QStringLiteral("nginx did not start: ") + QString::fromUtf8(m_process->readAll()) + log();
        stop();
        return false;
    }

    // Fast shutdown (SIGTERM to the master's pid), then SIGKILL when it does not go in time.
    void stop() {
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return;
        m_process->terminate();
        if (!m_process->waitForFinished(kWaitMs)) {
            m_process->kill();
            m_process->waitForFinished(kWaitMs);
        }
    }

    bool running() const { return m_process && m_process->state() == QProcess::Running; }
    quint16 port() const { return m_port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString log() const {
        QFile f(errorLog());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(4000)) : QString();
    }
    QString configFile() const { return m_dir->filePath(QStringLiteral("nginx.conf")); }
    QString accessLog() const {
        QFile f(m_dir->filePath(QStringLiteral("access.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QString errorLog() const { return m_dir->filePath(QStringLiteral("error.log")); }

    QString configText(const Options &o) const {
        const QString dir = m_dir->path();
        QString upstreams;
        for (const QString &u : o.upstreams)
            upstreams += QStringLiteral("        server %1 max_fails=1 fail_timeout=2s;\n").arg(u);
        if (!upstreams.isEmpty())
            upstreams = QStringLiteral("    upstream mirelo {\n") + upstreams +
                        QStringLiteral("        keepalive %1;\n"
                                       "        keepalive_timeout 10s;\n"
                                       "        keepalive_requests 100000;\n"
                                       "    }\n")
                            .arg(o.keepalive);
        // Running as root, the workers become nobody: they only use descriptors the master opened
        // (logs, listening socket), since bodies stay in memory and nothing is spooled to disk.
        // Files of the data folder (owner-only) are read by the workers themselves: as root, they
        // stay root.
        const QString user =
            o.locations.isEmpty() || geteuid() != 0 ? QString() : QStringLiteral("user root;\n");
        const QString site =
            o.locations.isEmpty() ? QStringLiteral("        include %1;\n").arg(o.proxyConf) : o.locations;
        return user + QStringLiteral("daemon off;\n"
                                     "worker_processes %1;\n"
                                     "pid %2/nginx.pid;\n"
                                     "error_log %2/error.log warn;\n"
                                     "events { worker_connections 4096; }\n"
                                     "http {\n"
                                     "    access_log %3;\n"
                                     "    client_body_temp_path %2/client_body;\n"
                                     "    proxy_temp_path %2/proxy;\n"
                                     "    fastcgi_temp_path %2/fastcgi;\n"
                                     "    uwsgi_temp_path %2/uwsgi;\n"
                                     "    scgi_temp_path %2/scgi;\n"
                                     "    keepalive_requests 100000;\n"
                                     "%4"
                                     "    server {\n"
                                     "        listen 127.0.0.1:%5%7;\n"
                                     "%6"
                                     "    }\n"
                                     "}\n")
                          .arg(QString::number(o.workers), dir,
                               o.accessLog ? dir + QStringLiteral("/access.log") : QStringLiteral("off"),
                               upstreams, QString::number(m_port), site,
                               o.listenParameters.isEmpty() ? QString() : u' ' + o.listenParameters);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

} // namespace mirelo::testing
