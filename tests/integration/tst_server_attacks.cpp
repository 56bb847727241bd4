// mirelo-server under attack: the real binary on an ephemeral loopback port, attacked the way a
// client on loopback would (ServerAttacks.h) while a well-behaved client fetches pictures; and
// the sessions, the store and the files that access control rests on.
#include "ServerAttacks.h"
#include "ServerProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using mirelo::testing::Attack;
using mirelo::testing::PictureClient;
using mirelo::testing::RawAnswer;
using mirelo::testing::RawConnection;
using mirelo::testing::ServerProcess;
using mirelo::testing::Target;

namespace {

constexpr int kWaitMs = 30000;

QByteArray envelope(const QString &operation, const QString &arguments) {
    return (u"<?xml version=\"1.0\" encoding=\"utf-8\"?>"
            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:a=\"http://schemas.datacontract.org/2004/07/Mirelo.Server\" "
            "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><s:Body><"_s +
            operation + u" xmlns=\"http://tempuri.org/\">"_s + arguments + u"</"_s + operation +
            u"></s:Body></s:Envelope>"_s)
        .toUtf8();
}

QString arg(const QString &name, const QString &value) {
    return u"<"_s + name + u'>' + value.toHtmlEscaped() + u"</"_s + name + u'>';
}

QByteArray patientEnvelope(const QString &id, const QString &password) {
    return envelope(u"ConnexionPatient"_s, arg(u"sIdentifiant"_s, id) + arg(u"sPassword"_s, password) +
                                               arg(u"bBookmarksOnly"_s, u"false"_s) +
                                               u"<sIdExamen i:nil=\"true\"/>"_s);
}

QByteArray examEnvelope(const QString &number, const QString &birth) {
    return envelope(u"ConnexionExamen"_s, arg(u"sNumeroExamen"_s, number) + arg(u"sDateNaissance"_s, birth) +
                                              arg(u"bBookmarksOnly"_s, u"false"_s) +
                                              u"<sIdExamen i:nil=\"true\"/>"_s);
}

QByteArray medecinEnvelope(const QString &id, const QString &password) {
    return envelope(u"ConnexionMedecin"_s, arg(u"sIdentifiant"_s, id) + arg(u"sPassword"_s, password) +
                                               arg(u"bRadiologue"_s, u"false"_s));
}

QByteArray dossierSearch(const QString &dossier) {
    QString criteria;
    for (const auto &[name, value] :
         {std::pair{u"m_bDisponible"_s, u"true"_s}, std::pair{u"m_bRechJourDDN"_s, u"false"_s},
          std::pair{u"m_bRechJourDateExamen"_s, u"false"_s}, std::pair{u"m_bRechPeriodeDDN"_s, u"false"_s},
          std::pair{u"m_bRechPeriodeDateExamen"_s, u"false"_s}})
        criteria += u"<a:"_s + name + u'>' + value + u"</a:"_s + name + u'>';
    return envelope(u"RechercherExamens"_s,
                    arg(u"modeRecherche"_s, u"MODE_DOSSIER"_s) + u"<criteres>"_s + criteria +
                        u"</criteres><infosMedecin i:nil=\"true\"/>"
                        "<infosPatient i:nil=\"true\"/>"_s +
                        arg(u"sInfosDossier"_s, dossier) + arg(u"firstCall"_s, u"true"_s));
}

} // namespace

class TestServerAttacks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void attacks_data();
    void attacks();

    void patientFileSearchNeedsItsSessionCookie();
    void trustedProxySpeaksForItsClients();
    void lockedStoreAnswersInBoundedTime();
    void filesAreTheOwnersOnly();
    void initThatFailsMidwayLeavesNoDataSet();
    void accessLogHoldsNoSecrets();

private:
    // One request on a connection of its own from an address, answered within the bound.
    RawAnswer exchange(const QString &from, const QByteArray &request, const QUrl &server = QUrl());
    QByteArray soap(const QString &service, const QString &operation, const QByteArray &body,
                    const QByteArray &cookie = QByteArray()) const {
        return RawConnection::soapRequest(m_target.base, service, operation, body, cookie);
    }

    QTemporaryDir m_dir;
    QString m_dataDir;
    ServerProcess m_server;
    Target m_target;
    QStringList m_pictures; // signed addresses of the pictures of one exam
};

void TestServerAttacks::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_dataDir = m_dir.filePath(u"data"_s);
    const ServerProcess::InitOutcome init = ServerProcess::init(m_dataDir);
    QVERIFY(init.finished);
    QCOMPARE(init.exitCode, 0);
    static const QRegularExpression line(u"^account\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)"_s,
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(init.output); it.hasNext();) {
        const auto m = it.next();
        m_target.passwords.insert(m.captured(2), m.captured(3));
    }
    QString error;
    QVERIFY2(m_server.start(ServerProcess::serveArgs(m_dataDir), &error), qPrintable(error));
    m_target.base = QUrl(m_server.baseUrl());
    m_target.pid = m_server.process().processId();
    m_target.patientEnvelope = patientEnvelope;
    m_target.examEnvelope = examEnvelope;
    m_target.medecinEnvelope = [](const QString &id, const QString &password) {
        return medecinEnvelope(id, password);
    };

    // The pictures of the CR exam (large ones) and of the knee MR, as their sign-ins hand them out.
    static const QRegularExpression path(u"<a:m_sCheminCompletSaufRacine>([^<]+)<"_s);
    for (const QString &exam : {u"EX-2026114"_s, u"EX-1989021"_s}) {
        const RawAnswer a =
            exchange(u"127.0.0.1"_s, soap(u"ServiceConnexion"_s, u"ConnexionPatient"_s,
                                          patientEnvelope(exam, m_target.passwords.value(exam))));
        QCOMPARE(a.field("m_CodeRet"), QByteArray("RET_OK"));
        for (auto it = path.globalMatch(QString::fromUtf8(a.body)); it.hasNext();) {
            const QString p = it.next().captured(1).replace(u"&amp;"_s, u"&"_s);
            if (m_target.bigPicture.isEmpty())
                m_target.bigPicture = p;
            else if (exam == u"EX-1989021")
                m_pictures.append(m_server.baseUrl() + p);
        }
    }
    QVERIFY(!m_target.bigPicture.isEmpty());
    QVERIFY(m_pictures.size() >= 20);
}

RawAnswer TestServerAttacks::exchange(const QString &from, const QByteArray &request, const QUrl &server) {
    RawConnection c(from, server.isEmpty() ? m_target.base : server);
    RawAnswer out;
    bool done = false;
    c.send(request, [&](const RawAnswer &a) {
        out = a;
        done = true;
    });
    // Bounded: an answer that does not come leaves status 0, which the callers' checks report.
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < kWaitMs)
        QTest::qWait(5);
    return out;
}

void TestServerAttacks::attacks_data() {
    QTest::addColumn<QString>("attack");
    for (const QString &name : mirelo::testing::attackNames())
        QTest::newRow(qPrintable(name)) << name;
}

void TestServerAttacks::attacks() {
    QFETCH(QString, attack);
    std::unique_ptr<Attack> a = mirelo::testing::makeAttack(attack, m_target);
    QVERIFY(a);
    PictureClient client(m_pictures);
    a->start();
    client.start(30);
    // Both end by themselves: the attack when it has seen what the server did, the client after
    // its pictures. The slowest attack (slow heads) ends after the head time-out.
    QTRY_VERIFY_WITH_TIMEOUT(a->finished() && client.done(), 40000);
    a->stop();
    QVERIFY2(a->verdict().isEmpty(), qPrintable(a->verdict()));
    QVERIFY2(client.failed() == 0, qPrintable(client.lastError()));
    QCOMPARE(client.fetched(), 30);
    QVERIFY(m_server.running());
}

void TestServerAttacks::patientFileSearchNeedsItsSessionCookie() {
    const QString file = u"DOS-P002"_s;
    const RawAnswer signIn =
        exchange(u"127.0.0.1"_s, soap(u"ServiceConnexion"_s, u"ConnexionPatient"_s,
                                      patientEnvelope(file, m_target.passwords.value(file))));
    QCOMPARE(signIn.field("m_CodeRet"), QByteArray("RET_OK"));
    const QByteArray setCookie = signIn.headers.value("set-cookie");
    static const QRegularExpression cookiePattern(
        u"^MireloDossier=([0-9a-f]{32}); Path=/; Max-Age=43200; HttpOnly; SameSite=Strict$"_s);
    const auto m = cookiePattern.match(QString::fromLatin1(setCookie));
    QVERIFY2(m.hasMatch(), setCookie.constData());
    const QByteArray cookie = "MireloDossier=" + m.captured(1).toLatin1();

    const auto search = [&](const QString &from, const QString &dossier, const QByteArray &withCookie) {
        return exchange(from,
                        soap(u"ServiceMedecin"_s, u"RechercherExamens"_s, dossierSearch(dossier), withCookie))
            .field("m_CodeRet");
    };
    // The phone that signed in finds the exams of its file.
    QCOMPARE(search(u"127.0.0.1"_s, file, cookie), QByteArray("RET_OK"));
    // Another phone behind the same address, with the identifier alone, gets nothing.
    QCOMPARE(search(u"127.0.0.1"_s, file, QByteArray()), QByteArray("RET_WRONG_ID"));
    // Nor with the cookie of that file for another file, a forged cookie, or from elsewhere.
    QCOMPARE(search(u"127.0.0.1"_s, u"DOS-P001"_s, cookie), QByteArray("RET_WRONG_ID"));
    QByteArray forged = cookie;
    forged[forged.size() - 1] = forged.endsWith('0') ? '1' : '0';
    QCOMPARE(search(u"127.0.0.1"_s, file, forged), QByteArray("RET_WRONG_ID"));
    QCOMPARE(search(u"127.0.0.1"_s, file, "MireloDossier=" + QByteArray(32, '0')),
             QByteArray("RET_WRONG_ID"));
    QCOMPARE(search(u"127.0.0.2"_s, file, cookie), QByteArray("RET_WRONG_ID"));
    // A sign-in to a single exam sets no cookie.
    const RawAnswer exam = exchange(
        u"127.0.0.1"_s, soap(u"ServiceConnexion"_s, u"ConnexionPatient"_s,
                             patientEnvelope(u"EX-2026090"_s, m_target.passwords.value(u"EX-2026090"_s))));
    QCOMPARE(exam.field("m_CodeRet"), QByteArray("RET_OK"));
    QVERIFY(!exam.headers.contains("set-cookie"));
}

void TestServerAttacks::trustedProxySpeaksForItsClients() {
    // The same data set behind a load balancer that speaks from 127.0.0.2.
    ServerProcess proxied;
    QString error;
    QVERIFY2(
        proxied.start(ServerProcess::serveArgs(m_dataDir, {u"--trusted-proxy"_s, u"127.0.0.2"_s}), &error),
        qPrintable(error));
    const QUrl base(proxied.baseUrl());
    const auto call = [&](const QString &from, const QString &service, const QString &operation,
                          const QByteArray &body, const QByteArray &headers, const QByteArray &cookie = {}) {
        QByteArray request = RawConnection::soapRequest(base, service, operation, body, cookie);
        request.insert(request.indexOf("\r\n") + 2, headers);
        return exchange(from, request, base);
    };
    const QString file = u"DOS-P002"_s;
    const RawAnswer signIn =
        call(u"127.0.0.2"_s, u"ServiceConnexion"_s, u"ConnexionPatient"_s,
             patientEnvelope(file, m_target.passwords.value(file)), "X-Forwarded-For: 10.20.30.40\r\n");
    QCOMPARE(signIn.field("m_CodeRet"), QByteArray("RET_OK"));
    const QByteArray cookie = signIn.headers.value("set-cookie").split(';').value(0);
    QVERIFY(cookie.startsWith("MireloDossier="));
    const auto search = [&](const QString &from, const QByteArray &headers) {
        return call(from, u"ServiceMedecin"_s, u"RechercherExamens"_s, dossierSearch(file), headers, cookie)
            .field("m_CodeRet");
    };
    // The session belongs to the client the proxy named, not to the proxy: the same client
    // through it finds its exams (whatever it wrote itself before the proxy's entry)...
    QCOMPARE(search(u"127.0.0.2"_s, "X-Forwarded-For: 10.20.30.40\r\n"), QByteArray("RET_OK"));
    QCOMPARE(search(u"127.0.0.2"_s, "X-Forwarded-For: 10.9.9.9, 10.20.30.40\r\n"), QByteArray("RET_OK"));
    // ...another client through it does not, nor the proxy's own address...
    QCOMPARE(search(u"127.0.0.2"_s, "X-Forwarded-For: 10.20.30.40, 10.9.9.9\r\n"),
             QByteArray("RET_WRONG_ID"));
    QCOMPARE(search(u"127.0.0.2"_s, QByteArray()), QByteArray("RET_WRONG_ID"));
    // ...and from an address that is no trusted proxy the header means nothing.
    QCOMPARE(search(u"127.0.0.3"_s, "X-Forwarded-For: 10.20.30.40\r\n"), QByteArray("RET_WRONG_ID"));

    // The WADO addresses take the scheme the proxy speaks to its clients, and only its word.
    const QByteArray wadoExam = patientEnvelope(u"EX-2026103"_s, m_target.passwords.value(u"EX-2026103"_s));
    const auto wado = [&](const QString &from) {
        return call(from, u"ServiceConnexion"_s, u"ConnexionPatient"_s, wadoExam,
                    "Host: images.example\r\nX-Forwarded-Proto: https\r\n")
            .field("m_sCheminCompletModeWado");
    };
    QVERIFY2(wado(u"127.0.0.2"_s).startsWith("https://"), wado(u"127.0.0.2"_s).constData());
    QVERIFY2(wado(u"127.0.0.3"_s).startsWith("http://"), wado(u"127.0.0.3"_s).constData());

    // A proxy holds more connections than one client may (128).
    std::vector<std::unique_ptr<RawConnection>> connections;
    int answered = 0;
    const int count = 128 + 12;
    for (int i = 0; i < count; ++i) {
        connections.push_back(std::make_unique<RawConnection>(u"127.0.0.2"_s, base));
        connections.back()->send(RawConnection::getRequest(base, u"/ServiceConnexion.svc?wsdl"_s),
                                 [&](const RawAnswer &a) { answered += a.status == 200; });
    }
    QTRY_COMPARE_WITH_TIMEOUT(answered, count, kWaitMs);
}

void TestServerAttacks::lockedStoreAnswersInBoundedTime() {
    // Another process holds the store: here a connection of this test with an exclusive lock.
    const QString connection = u"locker"_s;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
        db.setDatabaseName(m_dataDir + u"/mirelo.sqlite"_s);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(u"BEGIN EXCLUSIVE"_s));

        // Every call ends in a clean answer, while pictures go on being served.
        PictureClient client(m_pictures);
        client.start(20);
        QElapsedTimer clock;
        clock.start();
        const RawAnswer signIn =
            exchange(u"127.0.0.1"_s,
                     soap(u"ServiceMedecin"_s, u"ConnexionMedecin"_s,
                          medecinEnvelope(u"dr.valmont"_s, m_target.passwords.value(u"dr.valmont"_s))));
        QCOMPARE(signIn.status, 200);
        QCOMPARE(signIn.field("m_CodeRet"), QByteArray("RET_DB_CONNECT_ERR"));
        const RawAnswer search = exchange(
            u"127.0.0.1"_s, soap(u"ServiceMedecin"_s, u"RechercherExamens"_s, dossierSearch(u"DOS-P002"_s)));
        QCOMPARE(search.status, 200);
        QVERIFY2(search.field("m_CodeRet") == "RET_DB_CONNECT_ERR" ||
                     search.field("m_CodeRet") == "RET_WRONG_ID",
                 search.body.constData());
        QTRY_VERIFY_WITH_TIMEOUT(client.done(), kWaitMs);
        QCOMPARE(client.fetched(), 20);
        // A store that cannot answer is no wrong password: the account is not slowed down.
        QCOMPARE(signIn.headers.value("x-sign-in-delay-ms"), QByteArray("0"));
        QVERIFY(q.exec(u"ROLLBACK"_s));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    // Once the lock is gone, the server serves again.
    const RawAnswer after = exchange(
        u"127.0.0.1"_s, soap(u"ServiceMedecin"_s, u"ConnexionMedecin"_s,
                             medecinEnvelope(u"dr.valmont"_s, m_target.passwords.value(u"dr.valmont"_s))));
    QCOMPARE(after.field("m_CodeRet"), QByteArray("RET_OK"));
}

void TestServerAttacks::filesAreTheOwnersOnly() {
    QCOMPARE(QFileInfo(m_dataDir).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    for (const QString &name : {u"mirelo.sqlite"_s, u"url-signing.key"_s}) {
        const QFileInfo f(m_dataDir + u'/' + name);
        QVERIFY2(f.isFile(), qPrintable(name));
        QCOMPARE(f.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }
    QCOMPARE(QFileInfo(m_dataDir + u"/url-signing.key"_s).size(), 32);
}

void TestServerAttacks::initThatFailsMidwayLeavesNoDataSet() {
    // The pictures cannot be written (a file stands where their folder goes): init fails after
    // the store is written, and leaves nothing that serve accepts.
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data"_s);
    QVERIFY(QDir().mkpath(data));
    QFile blocker(data + u"/images"_s);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ServerProcess::InitOutcome init = ServerProcess::init(data);
    QVERIFY(init.finished);
    QCOMPARE(init.exitCode, 1);
    QVERIFY(!QFileInfo::exists(data + u"/mirelo.sqlite"_s));
    ServerProcess server;
    QString error;
    QVERIFY(!server.start(ServerProcess::serveArgs(data), &error));
    QVERIFY2(error.contains(u"no complete data set"_s), qPrintable(error));
    // Once the obstacle is gone, init writes a whole data set.
    QVERIFY(QFile::remove(data + u"/images"_s));
    const ServerProcess::InitOutcome again = ServerProcess::init(data);
    QCOMPARE(again.exitCode, 0);
    QVERIFY(QFileInfo::exists(data + u"/mirelo.sqlite"_s));
    QVERIFY(!QFileInfo::exists(data + u"/mirelo.sqlite.part"_s));
}

void TestServerAttacks::accessLogHoldsNoSecrets() {
    const RawAnswer a = exchange(
        u"127.0.0.1"_s, soap(u"ServiceConnexion"_s, u"ConnexionPatient"_s,
                             patientEnvelope(u"DOS-P002"_s, m_target.passwords.value(u"DOS-P002"_s))));
    const QByteArray cookie = a.headers.value("set-cookie").split(';').value(0).split('=').value(1);
    QVERIFY(!cookie.isEmpty());
    exchange(u"127.0.0.1"_s, RawConnection::getRequest(m_target.base, m_target.bigPicture));
    QByteArray log;
    QTRY_VERIFY_WITH_TIMEOUT((log += m_server.process().readAllStandardError()).contains(" GET /images/"),
                             kWaitMs);
    // One line per request: time, address, method, path, status, bytes, duration.
    static const QRegularExpression entry(
        u"^access \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z 127\\.0\\.0\\.\\d+ POST /ServiceConnexion\\.svc 200 \\d+ \\d+$"_s,
        QRegularExpression::MultilineOption);
    QVERIFY2(entry.match(QString::fromLatin1(log)).hasMatch(), log.right(400).constData());
    QVERIFY(!log.contains("?"));
    QVERIFY(!log.contains("sig="));
    QVERIFY(!log.contains(cookie));
    for (auto it = m_target.passwords.cbegin(); it != m_target.passwords.cend(); ++it) {
        QVERIFY2(!log.contains(it.value().toUtf8()), "a password is in the log");
        QVERIFY2(!log.contains(it.key().toUtf8()), "an identifier is in the log");
    }
}

QTEST_GUILESS_MAIN(TestServerAttacks)
#include "tst_server_attacks.moc"
