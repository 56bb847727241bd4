// A DICOMweb archive for the integration tests: Orthanc with its DICOMweb plugin (the Debian
// packages orthanc and orthanc-dicomweb), started in a temporary folder of its own with its own
// JSON configuration, on a free loopback HTTP port, no authentication and no remote access, and
// killed by its pid at the end. Tests load it with DICOM objects they write themselves.
//
//     OrthancProcess orthanc;
//     if (!OrthancProcess::available())
//         QSKIP("Orthanc is not installed (Debian packages orthanc and orthanc-dicomweb)");
//     QString error;
//     QVERIFY2(orthanc.start(&error), qPrintable(error));
//     QVERIFY2(orthanc.upload(dicomBytes, &error), qPrintable(error));
//     ... orthanc.dicomWebUrl()  // http://127.0.0.1:PORT/dicom-web   (QIDO-RS, WADO-RS)
//     ... orthanc.wadoUrl()      // http://127.0.0.1:PORT/wado        (WADO-URI)
//
// Orthanc binds its ports on every interface; with RemoteAccessAllowed false its HTTP side answers
// loopback peers only. Its DICOM listener is off unless asked for (nothing here speaks DIMSE).
#pragma once

#include "FreePort.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <memory>

namespace mirelo::testing {

class OrthancProcess {
public:
    // How long Orthanc may take to answer its first request, and to go once stopped.
    static constexpr int kStartWaitMs = 30000;
    static constexpr int kStopWaitMs = 10000;
    // Launches on a new port each when the port was taken between its probe and the bind.
    static constexpr int kStartAttempts = 5;
    // How long one request to it may take (an upload, a query).
    static constexpr int kRequestWaitMs = 15000;

    struct Options {
        bool dicomServer = false; // the DICOM listener, on a free port of its own
    };

    // What a request to the archive brought back: the HTTP status (0 when none came), the body and
    // the network error text (empty when the exchange went through, whatever the status).
    struct Reply {
        int status = 0;
        QByteArray body;
        QString error;
        QByteArray contentType;
    };

    OrthancProcess() = default;
    ~OrthancProcess() { stop(); }
    OrthancProcess(const OrthancProcess &) = delete;
    OrthancProcess &operator=(const OrthancProcess &) = delete;

    // The Orthanc binary: on PATH, or where Debian installs it.
    static QString program() {
        QString found = QStandardPaths::findExecutable(QStringLiteral("Orthanc"));
        if (found.isEmpty())
            found = QStandardPaths::findExecutable(QStringLiteral("Orthanc"),
                                                   {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
        return found;
    }

    // The folder holding libOrthancDicomWeb.so (Debian links it into Orthanc's plugin folder).
    static QString pluginFolder() {
        for (const QString &dir :
             {QStringLiteral("/usr/share/orthanc/plugins"), QStringLiteral("/usr/lib/orthanc"),
              QStringLiteral("/usr/local/share/orthanc/plugins")})
            if (QFileInfo::exists(dir + QStringLiteral("/libOrthancDicomWeb.so")))
                return dir;
        return QString();
    }

    // Whether the binary is there; the tests skip only when it is not. A missing DICOMweb plugin
    // with the binary present is a failure of start(), not a skip.
    static bool available() { return !program().isEmpty(); }

    // Starts Orthanc and waits until it answers GET /system with the name given to this launch and
    // the DICOMweb plugin answers a QIDO-RS query. A port taken between the probe and Orthanc's
    // bind (Orthanc then ends, or another test's archive answers there) is retried on another one.
    bool start(QString *error = nullptr) { return start(Options(), error); }
    bool start(const Options &options, QString *error = nullptr) {
        stop();
        const QString binary = program();
        const QString plugins = pluginFolder();
        if (binary.isEmpty() || plugins.isEmpty())
            return fail(error, binary.isEmpty() ? QStringLiteral("the Orthanc binary is not installed")
                                                : QStringLiteral("libOrthancDicomWeb.so was not found "
                                                                 "(Debian package orthanc-dicomweb)"));
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid())
            return fail(error, QStringLiteral("cannot create a temporary folder"));
        QString lastError;
        for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
            if (launch(binary, plugins, options, &lastError))
                return true;
            stopProcess();
        }
        return fail(error, lastError);
    }

    // Stops Orthanc (SIGTERM, then SIGKILL when it lingers) by its pid and waits until it is gone.
    void stop() {
        stopProcess();
        m_port = 0;
        m_dicomPort = 0;
    }

    bool running() const { return m_process && m_process->state() == QProcess::Running; }
    qint64 pid() const { return m_process ? m_process->processId() : 0; }
    quint16 httpPort() const { return m_port; }
    quint16 dicomPort() const { return m_dicomPort; }
    // http://127.0.0.1:PORT, Orthanc's own REST API.
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // The DICOMweb root (QIDO-RS, WADO-RS, STOW-RS), without a trailing slash.
    QString dicomWebUrl() const { return baseUrl() + QStringLiteral("/dicom-web"); }
    // The WADO-URI endpoint.
    QString wadoUrl() const { return baseUrl() + QStringLiteral("/wado"); }
    // The folder Orthanc runs in: its configuration, storage and log.
    QString folder() const { return m_dir ? m_dir->path() : QString(); }
    // What Orthanc wrote on its output and error output so far.
    QString log() const {
        QFile f(folder() + QStringLiteral("/orthanc.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Stores one DICOM object (POST /instances). On failure, error says what Orthanc answered.
    bool upload(const QByteArray &dicom, QString *error = nullptr) {
        const Reply r = request(QByteArrayLiteral("POST"), QStringLiteral("/instances"), dicom,
                                QByteArrayLiteral("application/dicom"));
        if (r.status == 200)
            return true;
        return fail(error, QStringLiteral("upload: HTTP %1 %2 %3")
                               .arg(r.status)
                               .arg(r.error, QString::fromUtf8(r.body.left(500))));
    }
    bool uploadFile(const QString &path, QString *error = nullptr) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return fail(error, QStringLiteral("cannot read ") + path);
        return upload(f.readAll(), error);
    }

    // One request to Orthanc; path starts with a slash ("/system", "/dicom-web/studies").
    Reply get(const QString &path) const { return request(QByteArrayLiteral("GET"), path); }
    Reply request(const QByteArray &verb, const QString &path, const QByteArray &body = {},
                  const QByteArray &contentType = {}) const {
        Reply out;
        QNetworkAccessManager manager;
        QNetworkRequest req(QUrl(baseUrl() + path));
        req.setTransferTimeout(kRequestWaitMs);
        if (!contentType.isEmpty())
            req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        QNetworkReply *reply = manager.sendCustomRequest(req, verb, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(kRequestWaitMs + 1000, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        if (!reply->isFinished()) {
            reply->abort();
            out.error = QStringLiteral("no answer in time");
        } else {
            out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            out.body = reply->readAll();
            out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
            if (reply->error() != QNetworkReply::NoError && out.status == 0)
                out.error = reply->errorString();
        }
        delete reply;
        return out;
    }

private:
    static bool fail(QString *error, const QString &message) {
        if (error)
            *error = message;
        return false;
    }

    bool launch(const QString &binary, const QString &plugins, const Options &options, QString *error) {
        // A name of this launch's own: what answers on the port is this Orthanc, not one that
        // another test started there a moment before.
        const QString name =
            QStringLiteral("MireloTestArchive-") + QUuid::createUuid().toString(QUuid::Id128);
        m_port = freePort();
        m_dicomPort = options.dicomServer ? freePort() : 0;
        if (m_port == 0 || (options.dicomServer && m_dicomPort == 0))
            return fail(error, QStringLiteral("no free loopback port"));
        const QString dir = m_dir->path();
        QDir(dir).mkpath(QStringLiteral("storage"));
        QJsonObject dicomWeb{
            {QStringLiteral("Enable"), true},     {QStringLiteral("Root"), QStringLiteral("/dicom-web/")},
            {QStringLiteral("EnableWado"), true}, {QStringLiteral("WadoRoot"), QStringLiteral("/wado")},
            {QStringLiteral("Ssl"), false},
        };
        QJsonObject config{
            {QStringLiteral("Name"), name},
            {QStringLiteral("StorageDirectory"), dir + QStringLiteral("/storage")},
            {QStringLiteral("IndexDirectory"), dir + QStringLiteral("/storage")},
            {QStringLiteral("Plugins"), QJsonArray{plugins + QStringLiteral("/libOrthancDicomWeb.so")}},
            {QStringLiteral("HttpServerEnabled"), true},
            {QStringLiteral("HttpPort"), int(m_port)},
            {QStringLiteral("HttpThreadsCount"), 8},
            {QStringLiteral("RemoteAccessAllowed"), false},
            {QStringLiteral("AuthenticationEnabled"), false},
            {QStringLiteral("SslEnabled"), false},
            {QStringLiteral("WebDavEnabled"), false},
            {QStringLiteral("OrthancExplorerEnabled"), false},
            {QStringLiteral("MetricsEnabled"), false},
            {QStringLiteral("SaveJobs"), false},
            {QStringLiteral("ConcurrentJobs"), 1},
            {QStringLiteral("DicomServerEnabled"), options.dicomServer},
            {QStringLiteral("DicomPort"), int(options.dicomServer ? m_dicomPort : 4242)},
            {QStringLiteral("DicomAlwaysAllowEcho"), false},
            {QStringLiteral("DicomAlwaysAllowStore"), false},
            {QStringLiteral("DicomWeb"), dicomWeb},
        };
        QFile file(dir + QStringLiteral("/orthanc.json"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(QJsonDocument(config).toJson()) < 0)
            return fail(error, QStringLiteral("cannot write the Orthanc configuration"));
        file.close();

        m_process = std::make_unique<QProcess>();
        m_process->setWorkingDirectory(dir);
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setStandardOutputFile(dir + QStringLiteral("/orthanc.log"), QIODevice::Append);
        m_process->start(binary, {dir + QStringLiteral("/orthanc.json")});
        if (!m_process->waitForStarted(kStartWaitMs))
            return fail(error, QStringLiteral("Orthanc did not start: ") + m_process->errorString());

        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kStartWaitMs) {
            if (m_process->state() != QProcess::Running)
                return fail(error, QStringLiteral("Orthanc ended at start:\n") + log().right(3000));
            // The plugin's answer shows it is loaded too: Orthanc alone answers /system already.
            const Reply system = get(QStringLiteral("/system"));
            if (system.status == 200) {
                if (QJsonDocument::fromJson(system.body).object().value(QStringLiteral("Name")).toString() !=
                    name)
                    return fail(error, QStringLiteral("port %1 is another archive's").arg(m_port));
                if (get(QStringLiteral("/dicom-web/studies")).status == 200)
                    return true;
            }
            QThread::msleep(100);
        }
        return fail(error, QStringLiteral("Orthanc did not answer in time:\n") + log().right(3000));
    }

    void stopProcess() {
        if (!m_process)
            return;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(kStopWaitMs)) {
                m_process->kill();
                m_process->waitForFinished(kStopWaitMs);
            }
        }
        m_process.reset();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    quint16 m_dicomPort = 0;
};

} // namespace mirelo::testing
