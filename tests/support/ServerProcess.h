// The real mirelo-server for the integration tests: the binary next to the test executables,
// started on a loopback port of its own choosing, known by the address it prints first, and
// killed at the end. Also the one-shot "init" that makes a data set and prints its accounts.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>

namespace mirelo::testing {

class ServerProcess {
public:
    // How long the server may take to say where it listens, and to go once killed.
    static constexpr int kStartWaitMs = 20000;
    // How long "init" may take to write a whole data set with its pictures.
    static constexpr int kInitWaitMs = 120000;

    // What "init" left behind: whether it ended in time, its exit code (-1 when it did not end
    // by itself, or crashed) and what it printed on its standard output (the accounts, one a line).
    struct InitOutcome {
        bool finished = false;
        int exitCode = -1;
        QString output;
    };

    // The demo accounts in what "init" printed ("account KIND IDENTIFIER PASSWORD" lines):
    // identifier -> password.
    static QMap<QString, QString> demoPasswords(const QString &initOutput) {
        QMap<QString, QString> passwords;
        static const QRegularExpression line(QStringLiteral("^account\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)"),
                                             QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(initOutput); it.hasNext();) {
            const auto m = it.next();
            passwords.insert(m.captured(2), m.captured(3));
        }
        return passwords;
    }

    ServerProcess()
        : m_process(std::make_unique<QProcess>()) {}
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    static QString program() {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/mirelo-server");
    }

    // "serve DIR --listen 127.0.0.1:0" and any further options (the TLS files).
    static QStringList serveArgs(const QString &dataDir, const QStringList &extra = {}) {
        return QStringList{QStringLiteral("serve"), dataDir, QStringLiteral("--listen"),
                           QStringLiteral("127.0.0.1:0")} +
               extra;
    }

    // Runs "mirelo-server init DIR" (with the store's options, when given) to its end.
    static InitOutcome init(const QString &dataDir, const QStringList &storeArgs = {}) {
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(program(), QStringList{QStringLiteral("init"), dataDir} + storeArgs);
        InitOutcome out;
        out.finished = p.waitForFinished(kInitWaitMs);
        if (!out.finished) {
            p.kill();
            p.waitForFinished(kStartWaitMs);
            return out;
        }
        if (p.exitStatus() == QProcess::NormalExit)
            out.exitCode = p.exitCode();
        out.output = QString::fromUtf8(p.readAllStandardOutput());
        return out;
    }

    // Starts mirelo-server with args and waits for its first line, "listening <scheme>://<host:port>".
    // A server already running is stopped first. On failure, error (when given) says why: the
    // process's own error, or the line it printed instead and what it wrote on its error output.
    bool start(const QStringList &args, QString *error = nullptr) {
        stop();
        m_baseUrl.clear();
        m_hostPort.clear();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        if (!m_environment.isEmpty())
            m_process->setProcessEnvironment(m_environment);
        if (m_wrapper.isEmpty())
            m_process->start(program(), args);
        else
            m_process->start(m_wrapper.first(), m_wrapper.mid(1) + QStringList{program()} + args);
        if (!m_process->waitForStarted(kStartWaitMs)) {
            if (error)
                *error = m_process->errorString();
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        while (!m_process->canReadLine() && clock.elapsed() < kStartWaitMs &&
               m_process->state() == QProcess::Running)
            m_process->waitForReadyRead(1000);
        const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
        static const QRegularExpression pattern(
            QStringLiteral("^listening (https?)://(127\\.0\\.0\\.1:[0-9]+)$"));
        const auto match = pattern.match(line);
        if (!match.hasMatch()) {
            if (error)
                *error = QStringLiteral("unexpected first line: ") + line +
                         QString::fromUtf8(m_process->readAllStandardError());
            return false;
        }
        m_hostPort = match.captured(2);
        m_baseUrl = match.captured(1) + QStringLiteral("://") + m_hostPort;
        return true;
    }

    // Kills the server (SIGKILL: it goes without a word) and waits until it is gone.
    void stop() {
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(kStartWaitMs);
        }
    }

    // A program that runs the server (it must exec it, keeping the process id), for example
    // {"taskset", "-c", "0-3"} to hold it to four cores.
    void setWrapper(const QStringList &wrapper) { m_wrapper = wrapper; }

    // The environment of the next start (the system's when empty).
    void setEnvironment(const QProcessEnvironment &environment) { m_environment = environment; }

    bool running() const { return m_process->state() == QProcess::Running; }
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT", what requests are sent to.
    QString baseUrl() const { return m_baseUrl; }
    // "127.0.0.1:PORT", the server address as the settings hold it.
    QString hostPort() const { return m_hostPort; }
    // The process itself, for the tests that end it in the middle of something and watch it go.
    QProcess &process() { return *m_process; }

private:
    std::unique_ptr<QProcess> m_process;
    QProcessEnvironment m_environment;
    QStringList m_wrapper;
    QString m_baseUrl;
    QString m_hostPort;
};

} // namespace mirelo::testing
