// Three mirelo-server instances on one PostgreSQL store behind nginx (round robin), all on
// loopback: pictures signed by one instance are served by every instance that has the same key,
// and clients that sign in, search and fetch pictures through nginx while one instance is killed
// (SIGKILL) and started again get either the right answer or a clean fault, never a hang nor a
// lost session. Prints the figures of the run (calls, failures, p50/p95 latency).
#include "LoadClient.h"
#include "NginxProcess.h"
#include "PostgresProcess.h"
#include "ServerProcess.h"

#include <QDirIterator>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;
using namespace mirelo::testing;

namespace {

constexpr qint64 kPhaseMs = 60000;

// Copies a data folder (pictures and key), as a second machine would hold it.
bool copyFolder(const QString &from, const QString &to) {
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(path, target))
            return false;
    }
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

LoadRequest patientSignIn(const QByteArray &base, const QString &id, const QString &password) {
    return {base + "/ServiceConnexion.svc",
            soap::action(u"ServiceConnexion"_s, u"ConnexionPatient"_s),
            soap::envelope(u"ConnexionPatient"_s,
                           soap::arg(u"sIdentifiant"_s, id) + soap::arg(u"sPassword"_s, password) +
                               soap::arg(u"bBookmarksOnly"_s, u"false"_s) + u"<sIdExamen i:nil=\"true\"/>"_s),
            {}};
}

// A TCP relay to the database on a thread of its own (the test's calls block it), so that one
// instance can lose its store while the others keep theirs: cut() drops its connections and
// refuses new ones, mend() listens again on the same port.
class StoreRelay : public QObject {
public:
    explicit StoreRelay(quint16 target)
        : m_target(target) {
        moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            this, [this] { listen(); }, Qt::BlockingQueuedConnection);
    }
    ~StoreRelay() override {
        QMetaObject::invokeMethod(
            this, [this] { cutHere(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    quint16 port() const { return m_port; }
    void cut() {
        QMetaObject::invokeMethod(
            this, [this] { cutHere(); }, Qt::BlockingQueuedConnection);
    }
    void mend() {
        QMetaObject::invokeMethod(
            this, [this] { listen(); }, Qt::BlockingQueuedConnection);
    }

private:
    void listen() {
        m_server = new QTcpServer(this);
        m_server->listen(QHostAddress::LocalHost, m_port);
        m_port = m_server->serverPort();
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *in = m_server->nextPendingConnection()) {
                auto *out = new QTcpSocket(this);
                in->setParent(this);
                out->connectToHost(QHostAddress::LocalHost, m_target);
                connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
                connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
                connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::disconnectFromHost);
                connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
                m_pairs.append(std::make_pair(QPointer<QTcpSocket>(in), QPointer<QTcpSocket>(out)));
            }
        });
    }
    void cutHere() {
        delete m_server;
        m_server = nullptr;
        for (const auto &[in, out] : std::as_const(m_pairs)) {
            if (in)
                in->abort();
            if (out)
                out->abort();
        }
        m_pairs.clear();
    }

    QThread m_thread;
    quint16 m_target;
    quint16 m_port = 0;
    QTcpServer *m_server = nullptr;
    QList<std::pair<QPointer<QTcpSocket>, QPointer<QTcpSocket>>> m_pairs;
};

} // namespace

class TestLoadBalanced : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void signedAddressesWorkOnEveryInstanceWithTheKey();
    void instanceKilledAndRestartedUnderLoad();
    void noInstanceLeftIsASoapFault();
    void instanceWithoutItsStoreLeavesTheRotation();

private:
    QStringList storeArgs() const {
        return {u"--database"_s, m_postgres.url(u"mirelo"_s), u"--database-password-file"_s,
                m_postgres.passwordFile()};
    }
    QStringList serveArgs(const QString &dir, quint16 port = 0) const {
        return QStringList{u"serve"_s,           dir,           u"--listen"_s, u"127.0.0.1:%1"_s.arg(port),
                           u"--trusted-proxy"_s, u"127.0.0.1"_s} +
               storeArgs();
    }
    // Lets the servers' output in (their access lines), and counts those of instance `counted`.
    void drainOutput();

    PostgresProcess m_postgres;
    QTemporaryDir m_dir;
    QString m_dataDir, m_copyDir;
    QMap<QString, QString> m_passwords;
    ServerProcess m_instances[3];
    QString m_instanceDirs[3];
    quint16 m_ports[3] = {};
    NginxProcess m_nginx;
    QByteArray m_base;
    int m_counted = -1;
    qint64 m_countedLines = 0;
};

void TestLoadBalanced::initTestCase() {
    if (const QString why = NginxProcess::unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (const QString why = PostgresProcess::unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(m_postgres.start(&error), qPrintable(error));
    QVERIFY2(m_postgres.createDatabase(u"mirelo"_s, &error), qPrintable(error));

    m_dataDir = m_dir.filePath(u"data"_s);
    QProcess init;
    init.start(ServerProcess::program(), QStringList{u"init"_s, m_dataDir} + storeArgs());
    QVERIFY(init.waitForFinished(ServerProcess::kInitWaitMs));
    QVERIFY2(init.exitStatus() == QProcess::NormalExit && init.exitCode() == 0,
             init.readAllStandardError().constData());
    m_passwords = ServerProcess::demoPasswords(QString::fromUtf8(init.readAllStandardOutput()));
    QVERIFY(m_passwords.contains(u"DOS-P002"_s) && m_passwords.contains(u"dr.valmont"_s));

    // Two instances share the data folder (one machine, or a shared file system); the third has
    // a copy of it (pictures and address-signing key), as another machine would.
    m_copyDir = m_dir.filePath(u"copy"_s);
    QVERIFY(copyFolder(m_dataDir, m_copyDir));
    const QString dirs[3] = {m_dataDir, m_dataDir, m_copyDir};
    QStringList upstreams;
    for (int i = 0; i < 3; ++i) {
        m_instanceDirs[i] = dirs[i];
        QVERIFY2(m_instances[i].start(serveArgs(dirs[i]), &error), qPrintable(error));
        m_ports[i] = quint16(m_instances[i].hostPort().section(u':', 1).toUInt());
        upstreams.append(m_instances[i].hostPort());
    }
    NginxProcess::Options options;
    options.upstreams = upstreams;
    options.proxyConf = QStringLiteral(MIRELO_SOURCE_DIR "/packaging/nginx/mirelo-proxy.conf");
    QVERIFY2(m_nginx.start(options, &error), qPrintable(error));
    m_base = m_nginx.baseUrl().toLatin1();
}

void TestLoadBalanced::cleanupTestCase() {
    m_nginx.stop();
    for (ServerProcess &s : m_instances)
        s.stop();
    m_postgres.stop();
}

void TestLoadBalanced::drainOutput() {
    QCoreApplication::processEvents();
    for (int i = 0; i < 3; ++i) {
        if (!m_instances[i].running())
            continue;
        const QByteArray out = m_instances[i].process().readAllStandardError();
        if (i == m_counted)
            m_countedLines += out.count("\naccess ") + (out.startsWith("access ") ? 1 : 0);
    }
}

void TestLoadBalanced::signedAddressesWorkOnEveryInstanceWithTheKey() {
    // Through nginx, the knee MR exam that carries WADO addresses too.
    const LoadAnswer signIn =
        fetch(patientSignIn(m_base, u"EX-2026103"_s, m_passwords.value(u"EX-2026103"_s)));
    QCOMPARE(signIn.status, 200L);
    QCOMPARE(signIn.field(u"m_CodeRet"_s), u"RET_OK"_s);
    const QStringList paths = signIn.fields(u"m_sCheminCompletSaufRacine"_s);
    const QStringList wado = signIn.fields(u"m_sCheminCompletModeWado"_s);
    QVERIFY(paths.size() >= 3);
    QVERIFY(!wado.isEmpty());
    // The WADO addresses name the address the client used: nginx's, not an instance's.
    QVERIFY2(wado.first().startsWith(QString::fromLatin1(m_base) + u"/wado?"_s), qPrintable(wado.first()));
    const LoadAnswer viaProxy = fetch({wado.first().toLatin1(), {}, {}, {}});
    QCOMPARE(viaProxy.status, 200L);
    QVERIFY(viaProxy.body.startsWith("\xff\xd8"));

    for (const QString &path : paths.mid(0, 3)) {
        const LoadAnswer reference = fetch({m_base + path.toLatin1(), {}, {}, {}});
        QCOMPARE(reference.status, 200L);
        QVERIFY(reference.body.startsWith("\xff\xd8"));
        for (int i = 0; i < 3; ++i) {
            const LoadAnswer direct =
                fetch({m_instances[i].baseUrl().toLatin1() + path.toLatin1(), {}, {}, {}});
            QCOMPARE(direct.status, 200L);
            QCOMPARE(direct.body, reference.body);
        }
    }

    // An instance with the same pictures but a key of its own (serve makes one when the folder
    // has none) refuses the addresses the others signed: the key is what the instances share.
    const QString ownKeyDir = m_dir.filePath(u"own-key"_s);
    QVERIFY(copyFolder(m_dataDir, ownKeyDir));
    QVERIFY(QFile::remove(ownKeyDir + u"/url-signing.key"_s));
    ServerProcess ownKey;
    QString error;
    QVERIFY2(ownKey.start(serveArgs(ownKeyDir), &error), qPrintable(error));
    QCOMPARE(fetch({ownKey.baseUrl().toLatin1() + paths.first().toLatin1(), {}, {}, {}}).status, 404L);
    QCOMPARE(fetch({ownKey.baseUrl().toLatin1() + u"/wado?"_s.toLatin1() +
                        wado.first().section(u'?', 1).toLatin1(),
                    {},
                    {},
                    {}})
                 .status,
             404L);
    // ...and still serves what it signs itself.
    const LoadAnswer own = fetch(
        patientSignIn(ownKey.baseUrl().toLatin1(), u"EX-2026103"_s, m_passwords.value(u"EX-2026103"_s)));
    const QString ownPath = own.field(u"m_sCheminCompletSaufRacine"_s);
    QVERIFY(!ownPath.isEmpty() && ownPath != paths.first());
    QCOMPARE(fetch({ownKey.baseUrl().toLatin1() + ownPath.toLatin1(), {}, {}, {}}).status, 200L);
}

void TestLoadBalanced::instanceKilledAndRestartedUnderLoad() {
    // Sessions made through nginx before the kill: the restarted instance must know them too.
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<LoadScript>> scripts;
    std::vector<PatientFileScript *> files;
    std::vector<DoctorScript *> doctors;
    for (int i = 0; i < 4; ++i) {
        auto file = std::make_unique<PatientFileScript>(m_base, u"DOS-P002"_s,
                                                        m_passwords.value(u"DOS-P002"_s), 20, 1 << 30, &stop);
        files.push_back(file.get());
        scripts.push_back(std::move(file));
        auto doctor = std::make_unique<DoctorScript>(m_base, u"dr.valmont"_s,
                                                     m_passwords.value(u"dr.valmont"_s), &stop);
        doctors.push_back(doctor.get());
        scripts.push_back(std::move(doctor));
    }
    LoadRunner runner(std::move(scripts));
    const auto allSignedIn = [&]() {
        return std::all_of(files.begin(), files.end(), [](auto *f) { return f->signedIn(); }) &&
               std::all_of(doctors.begin(), doctors.end(), [](auto *d) { return d->signedIn(); });
    };

    runner.run(kPhaseMs, [&]() {
        drainOutput();
        return !(allSignedIn() && runner.figures().calls >= 200);
    });
    QVERIFY2(allSignedIn(),
             qPrintable(runner.figures().summary() + u' ' + runner.figures().wrongSamples.join(u"; ")));
    const LoadAnswer doctorSignIn =
        fetch({m_base + "/ServiceMedecin.svc",
               soap::action(u"ServiceMedecin"_s, u"ConnexionMedecin"_s),
               soap::envelope(u"ConnexionMedecin"_s,
                              soap::arg(u"sIdentifiant"_s, u"dr.morel"_s) +
                                  soap::arg(u"sPassword"_s, m_passwords.value(u"dr.morel"_s)) +
                                  soap::arg(u"bRadiologue"_s, u"false"_s)),
               {}});
    QCOMPARE(doctorSignIn.field(u"m_CodeRet"_s), u"RET_OK"_s);
    static const QRegularExpression record(
        u"<(?:[A-Za-z]+:)?m_rechMed[^>]*>(.*)</(?:[A-Za-z]+:)?m_rechMed>"_s);
    const QString morel = record.match(QString::fromUtf8(doctorSignIn.body)).captured(1);
    QVERIFY(!morel.isEmpty());

    // The middle instance goes without a word, from inside the loop, while calls are on their way.
    qint64 killedAt = -1;
    runner.run(kPhaseMs, [&]() {
        if (killedAt < 0) {
            killedAt = runner.figures().calls;
            m_instances[1].stop();
        }
        drainOutput();
        return runner.figures().calls < killedAt + 300;
    });
    QVERIFY(!m_instances[1].running());
    QVERIFY(runner.figures().calls >= killedAt + 300);

    // Back on its port; it must take its share again, and know the sessions it never made.
    QString error;
    QVERIFY2(m_instances[1].start(serveArgs(m_instanceDirs[1], m_ports[1]), &error), qPrintable(error));
    m_counted = 1;
    m_countedLines = 0;
    const qint64 restartedAt = runner.figures().calls;
    runner.run(kPhaseMs, [&]() {
        drainOutput();
        return runner.figures().calls < restartedAt + 300 || m_countedLines < 30;
    });
    QVERIFY2(m_countedLines >= 30, "the restarted instance got no share of the calls");
    const LoadAnswer direct = fetch(
        {m_instances[1].baseUrl().toLatin1() + "/ServiceMedecin.svc",
         soap::action(u"ServiceMedecin"_s, u"RechercherExamens"_s),
         soap::envelope(
             u"RechercherExamens"_s,
             soap::arg(u"modeRecherche"_s, u"MODE_PRESCRIPTEUR"_s) + soap::criteria() + u"<infosMedecin>"_s +
                 morel + u"</infosMedecin><infosPatient i:nil=\"true\"/><sInfosDossier i:nil=\"true\"/>"_s +
                 soap::arg(u"firstCall"_s, u"true"_s)),
         {}});
    QCOMPARE(direct.field(u"m_CodeRet"_s), u"RET_OK"_s);

    stop = true;
    const bool finished = runner.run(kPhaseMs, [&]() {
        drainOutput();
        return true;
    });
    const LoadFigures &f = runner.figures();
    qInfo().noquote() << "through nginx, one of three instances killed and restarted:" << f.summary()
                      << "killed after" << killedAt << "calls, restarted after" << restartedAt;
    QVERIFY2(finished, qPrintable(u"%1 clients still busy"_s.arg(runner.active())));
    QVERIFY2(f.wrong == 0 && f.hangs == 0, qPrintable(f.wrongSamples.join(u"; ")));
    // Only the calls in flight at the kill may fail: nginx tries the next instance for the rest.
    QVERIFY2(f.faults <= 8 * 3, qPrintable(f.summary()));
}

void TestLoadBalanced::noInstanceLeftIsASoapFault() {
    // nginx in front of a port where nothing listens: the device gets a fault it can show.
    quint16 deadPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        deadPort = probe.serverPort();
    }
    NginxProcess nginx;
    NginxProcess::Options options;
    options.upstreams = {u"127.0.0.1:%1"_s.arg(deadPort)};
    options.proxyConf = QStringLiteral(MIRELO_SOURCE_DIR "/packaging/nginx/mirelo-proxy.conf");
    QString error;
    QVERIFY2(nginx.start(options, &error), qPrintable(error));
    const QByteArray base = nginx.baseUrl().toLatin1();
    const LoadAnswer signIn = fetch(patientSignIn(base, u"DOS-P002"_s, m_passwords.value(u"DOS-P002"_s)));
    QCOMPARE(signIn.status, 503L);
    QVERIFY2(signIn.isSoapFault(), signIn.body.constData());
    QCOMPARE(signIn.header("retry-after"), QByteArray("5"));
    QCOMPARE(fetch({base + "/images/any.jpg", {}, {}, {}}).status, 503L);
}

// An instance whose store goes out of reach (the others keep theirs) is not ready: nginx leaves
// it out of its rotation after its first 503, the sign-ins through nginx go on at the others, and
// once the store is back the instance is ready again and nginx sends it calls again.
void TestLoadBalanced::instanceWithoutItsStoreLeavesTheRotation() {
    StoreRelay relay(m_postgres.port());
    QVERIFY(relay.port() != 0);
    ServerProcess extra;
    QString error;
    QVERIFY2(extra.start(QStringList{u"serve"_s, m_dataDir, u"--listen"_s, u"127.0.0.1:0"_s,
                                     u"--trusted-proxy"_s, u"127.0.0.1"_s, u"--database"_s,
                                     u"postgresql://mirelo@127.0.0.1:%1/mirelo"_s.arg(relay.port()),
                                     u"--database-password-file"_s, m_postgres.passwordFile()},
                         &error),
             qPrintable(error));
    NginxProcess nginx;
    NginxProcess::Options options;
    options.upstreams = {m_instances[0].hostPort(), extra.hostPort()};
    options.proxyConf = QStringLiteral(MIRELO_SOURCE_DIR "/packaging/nginx/mirelo-proxy.conf");
    QVERIFY2(nginx.start(options, &error), qPrintable(error));
    const QByteArray base = nginx.baseUrl().toLatin1();
    const QByteArray ready = extra.baseUrl().toLatin1() + "/health/ready";
    QTRY_COMPARE_WITH_TIMEOUT(fetch({ready, {}, {}, {}}).status, 200L, 10000);

    // Sign-ins through nginx; how many the extra instance answered, and how.
    const auto signIns = [&](int count, int *ok, int *atExtra, int *refusedAtExtra) {
        *ok = *atExtra = *refusedAtExtra = 0;
        extra.process().readAllStandardError();
        for (int i = 0; i < count; ++i) {
            const LoadAnswer a = fetch(patientSignIn(base, u"DOS-P002"_s, m_passwords.value(u"DOS-P002"_s)));
            if (a.status == 200 && a.field(u"m_CodeRet"_s) == u"RET_OK")
                ++*ok;
        }
        QCoreApplication::processEvents();
        const QByteArray log = extra.process().readAllStandardError();
        for (const QByteArray &line : log.split('\n')) {
            if (!line.startsWith("access ") || !line.contains(" POST /ServiceConnexion.svc "))
                continue;
            ++*atExtra;
            if (line.contains(" 503 "))
                ++*refusedAtExtra;
        }
    };
    int ok = 0, atExtra = 0, refused = 0;
    signIns(12, &ok, &atExtra, &refused);
    QCOMPARE(ok, 12);
    QVERIFY2(atExtra > 0 && refused == 0,
             qPrintable(u"%1 at the extra instance, %2 refused"_s.arg(atExtra).arg(refused)));

    relay.cut();
    QTRY_COMPARE_WITH_TIMEOUT(fetch({ready, {}, {}, {}}).status, 503L, 10000);
    // Every call is answered by the instance that has its store: those that nginx sent to the
    // extra one were refused there before any work and sent on. A GET refused there takes the
    // extra instance out of the rotation for nginx's fail_timeout (2 s here).
    signIns(12, &ok, &atExtra, &refused);
    QCOMPARE(ok, 12);
    QCOMPARE(atExtra, refused);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(fetch({base + "/ServiceConnexion.svc?wsdl", {}, {}, {}}).status, 200L);
    QCoreApplication::processEvents();
    const QByteArray afterGets = extra.process().readAllStandardError();
    QVERIFY2(afterGets.count(" GET /ServiceConnexion.svc 503 ") <= 1, afterGets.constData());

    relay.mend();
    QTRY_COMPARE_WITH_TIMEOUT(fetch({ready, {}, {}, {}}).status, 200L, 10000);
    QTest::qWait(2500); // nginx's fail_timeout for the instance
    signIns(12, &ok, &atExtra, &refused);
    QCOMPARE(ok, 12);
    QVERIFY2(atExtra > 0 && refused == 0,
             qPrintable(u"%1 at the extra instance, %2 refused"_s.arg(atExtra).arg(refused)));
    nginx.stop();
    extra.stop();
}

QTEST_GUILESS_MAIN(TestLoadBalanced)
#include "tst_load_balanced.moc"
