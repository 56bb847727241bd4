// mirelo-server under attack: the real binary on an ephemeral loopback port, attacked the way a
// client on loopback would (ServerAttacks.h) while a well-behaved client fetches pictures; and
// the sessions, the store and the files that access control rests on: sessions that outlive an
// instance, a store that goes away and comes back, the schema's migration.
#include "ServerAttacks.h"
#include "ServerEnvelopes.h"
#include "ServerProcess.h"
#include "SoapEnvelope.h"
#include "TestStore.h"

#include <QCryptographicHash>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using mirelo::testing::Attack;
using mirelo::testing::PictureClient;
using mirelo::testing::RawAnswer;
using mirelo::testing::RawConnection;
using mirelo::testing::ServerProcess;
using mirelo::testing::Target;
using mirelo::testing::TestStore;
using namespace mirelo::testing::envelopes;

namespace {

constexpr int kWaitMs = 30000;

// The throttle's free failures over every address and per address (server/SignInThrottle.h).
struct SignInThrottleLimits {
    static constexpr int kEverywhere = 20;
    static constexpr int kPerAddress = 100;
};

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

    void examSignInCountsPerExamNumber();
    void guessesOfOneAccountDoNotHoldOthersAtThatAddress();
    void successClearsTheAccountsWaiting();
    void failuresCountOverEveryAddress();
    void unknownIdentifiersCountPerAddress();
    void behindTheProxyCookieIsSecureAndIpv6CountsBy64();
    void signOutEndsTheSession();
    void connectionsKeepPlacesForNewAddresses();
    void quietConnectionsGoSoonerWhenPlacesRunShort();
    void signingKeyMustBeARegularFileOfOurs_data();
    void signingKeyMustBeARegularFileOfOurs();
    void expiryAndHostHaveOneSpelling_data();
    void expiryAndHostHaveOneSpelling();

    void sessionsOutliveTheInstance();
    void storeKeepsOnlyTokenHashes();
    void expiredSessionsAreRefusedAndPurged();
    void failedSignInsCountAtEveryInstance();
    void serveNeedsTheCurrentSchema();
    void storeGoneMidCall();
    void databasePasswordStaysSecret();
    void slowReaderGetsEveryPipelinedPictureWhole();

private:
    // A doctor's sign-in at base: the session token, empty when refused.
    QString signInDoctor(const QUrl &base, const QString &id = u"dr.valmont"_s);
    QByteArray searchAt(const QUrl &base, const QString &token, const QString &id = u"dr.valmont"_s) {
        return exchangeWith(base, u"127.0.0.1"_s,
                            RawConnection::soapRequest(base, u"ServiceMedecin"_s, u"RechercherExamens"_s,
                                                       doctorSearch(id, token)))
            .field("m_CodeRet");
    }
    RawAnswer exchangeWith(const QUrl &base, const QString &from, const QByteArray &request);
    // One request on a connection of its own from an address, answered within the bound.
    RawAnswer exchange(const QString &from, const QByteArray &request);
    QByteArray soap(const QString &service, const QString &operation, const QByteArray &body,
                    const QByteArray &cookie = QByteArray()) const {
        return RawConnection::soapRequest(m_target.base, service, operation, body, cookie);
    }

    TestStore m_store;
    QTemporaryDir m_dir;
    QString m_dataDir;
    ServerProcess m_server;
    Target m_target;
    QStringList m_pictures; // signed addresses of the pictures of one exam
};

void TestServerAttacks::initTestCase() {
    QVERIFY(m_dir.isValid());
    QString skip;
    const QString storeError = m_store.prepare(u"mirelo"_s, &skip);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    QVERIFY2(storeError.isEmpty(), qPrintable(storeError));
    m_dataDir = m_dir.filePath(u"data"_s);
    const ServerProcess::InitOutcome init = ServerProcess::init(m_dataDir, m_store.args());
    QVERIFY(init.finished);
    QCOMPARE(init.exitCode, 0);
    m_target.passwords = ServerProcess::demoPasswords(init.output);
    QString error;
    QVERIFY2(m_server.start(ServerProcess::serveArgs(m_dataDir, m_store.args()), &error), qPrintable(error));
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

RawAnswer TestServerAttacks::exchange(const QString &from, const QByteArray &request) {
    return exchangeWith(m_target.base, from, request);
}

RawAnswer TestServerAttacks::exchangeWith(const QUrl &base, const QString &from, const QByteArray &request) {
    RawConnection c(from, base);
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
    QVERIFY2(proxied.start(ServerProcess::serveArgs(
                               m_dataDir, m_store.args() + QStringList{u"--trusted-proxy"_s, u"127.0.0.2"_s}),
                           &error),
             qPrintable(error));
    const QUrl base(proxied.baseUrl());
    const auto call = [&](const QString &from, const QString &service, const QString &operation,
                          const QByteArray &body, const QByteArray &headers, const QByteArray &cookie = {}) {
        QByteArray request = RawConnection::soapRequest(base, service, operation, body, cookie);
        // A Host of the caller's stands in for the request's own (two are refused).
        if (headers.startsWith("Host: "))
            request.replace("Host: " + base.authority().toLatin1() + "\r\n", "");
        request.insert(request.indexOf("\r\n") + 2, headers);
        return exchangeWith(base, from, request);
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
    if (m_store.isPostgres())
        QSKIP("a SQLite file locked by another process; PostgreSQL waits for its locks (storeGoneMidCall "
              "covers a database that does not answer)");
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
    QStringList files{u"url-signing.key"_s};
    if (!m_store.isPostgres())
        files.append(u"mirelo.sqlite"_s);
    for (const QString &name : std::as_const(files)) {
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
    QString error;
    QVERIFY2(m_store.createDatabase(u"midway"_s, &error), qPrintable(error));
    const QStringList store = m_store.args(u"midway"_s);
    const ServerProcess::InitOutcome init = ServerProcess::init(data, store);
    QVERIFY(init.finished);
    QCOMPARE(init.exitCode, 1);
    QVERIFY(!QFileInfo::exists(data + u"/mirelo.sqlite"_s));
    if (m_store.isPostgres()) {
        // Nothing of it was committed: the database is as empty as before.
        bool ok = false;
        QCOMPARE(m_store.query(data, u"SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"_s, &ok,
                               u"midway"_s),
                 u"0"_s);
        QVERIFY(ok);
    } else {
        ServerProcess server;
        QVERIFY(!server.start(ServerProcess::serveArgs(data), &error));
        QVERIFY2(error.contains(u"no complete data set"_s), qPrintable(error));
    }
    // Once the obstacle is gone, init writes a whole data set.
    QVERIFY(QFile::remove(data + u"/images"_s));
    const ServerProcess::InitOutcome again = ServerProcess::init(data, store);
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(QFileInfo::exists(data + u"/mirelo.sqlite"_s), !m_store.isPostgres());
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
    // One line per request: time, address, method, path, status, bytes, duration, and the id
    // that the answer carries in X-Request-Id.
    static const QRegularExpression entry(
        u"^access \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z 127\\.0\\.0\\.\\d+ POST /ServiceConnexion\\.svc 200 \\d+ \\d+ id=([0-9a-f]{16})$"_s,
        QRegularExpression::MultilineOption);
    QVERIFY2(entry.match(QString::fromLatin1(log)).hasMatch(), log.right(400).constData());
    const QByteArray id = a.headers.value("x-request-id");
    QVERIFY2(log.contains(" id=" + id + '\n'), id.constData());
    QVERIFY(!log.contains("?"));
    QVERIFY(!log.contains("sig="));
    QVERIFY(!log.contains(cookie));
    for (auto it = m_target.passwords.cbegin(); it != m_target.passwords.cend(); ++it) {
        QVERIFY2(!log.contains(it.value().toUtf8()), "a password is in the log");
        QVERIFY2(!log.contains(it.key().toUtf8()), "an identifier is in the log");
    }
    if (m_store.isPostgres())
        QVERIFY2(!log.contains(m_store.postgres()->password()), "the database password is in the log");
}

QString TestServerAttacks::signInDoctor(const QUrl &base, const QString &id) {
    const RawAnswer a =
        exchangeWith(base, u"127.0.0.1"_s,
                     RawConnection::soapRequest(base, u"ServiceMedecin"_s, u"ConnexionMedecin"_s,
                                                medecinEnvelope(id, m_target.passwords.value(id))));
    return a.field("m_CodeRet") == "RET_OK" ? QString::fromLatin1(a.field("m_sUserId")) : QString();
}

namespace {

int delayOf(const RawAnswer &a) {
    return a.headers.value("x-sign-in-delay-ms", "-1").toInt();
}

} // namespace

void TestServerAttacks::examSignInCountsPerExamNumber() {
    // An exam number held while the birth date changes at every try: the sixth waits, and so
    // does any further try on that number from that address, whatever its date.
    const auto tryDate = [&](const QString &from, const QString &birth) {
        return exchange(from,
                        soap(u"ServiceConnexion"_s, u"ConnexionExamen"_s, examEnvelope(u"2026070"_s, birth)));
    };
    for (int i = 0; i < 6; ++i) {
        const RawAnswer a = tryDate(u"127.0.0.40"_s, QDate(1950, 1, 1).addDays(i).toString(u"dd/MM/yyyy"_s));
        QCOMPARE(a.field("m_CodeRet"), QByteArray("RET_WRONG_ID"));
        QCOMPARE(delayOf(a), i < 5 ? 0 : 250);
    }
    QVERIFY(delayOf(tryDate(u"127.0.0.40"_s, u"01/02/1960"_s)) >= 500);
    // Another address is not held by these.
    QCOMPARE(delayOf(tryDate(u"127.0.0.41"_s, u"01/02/1960"_s)), 0);
}

void TestServerAttacks::guessesOfOneAccountDoNotHoldOthersAtThatAddress() {
    // An attacker behind a NAT fills the waiting turns of one account...
    const QString from = u"127.0.0.42"_s;
    for (int i = 0; i < 5; ++i)
        QCOMPARE(exchange(from, soap(u"ServiceMedecin"_s, u"ConnexionMedecin"_s,
                                     medecinEnvelope(u"dr.attacked"_s, u"wrong"_s)))
                     .field("m_CodeRet"),
                 QByteArray("RET_WRONG_ID"));
    std::vector<std::unique_ptr<RawConnection>> waiting;
    int refused = 0;
    for (int i = 0; i < 12; ++i) {
        waiting.push_back(std::make_unique<RawConnection>(from, m_target.base));
        waiting.back()->send(
            soap(u"ServiceMedecin"_s, u"ConnexionMedecin"_s, medecinEnvelope(u"dr.attacked"_s, u"wrong"_s)),
            [&](const RawAnswer &a) { refused += a.status == 429; });
    }
    QTRY_VERIFY_WITH_TIMEOUT(refused >= 4, kWaitMs);
    // ...and the doctor behind the same address signs in at once.
    const RawAnswer doctor =
        exchange(from, soap(u"ServiceMedecin"_s, u"ConnexionMedecin"_s,
                            medecinEnvelope(u"dr.valmont"_s, m_target.passwords.value(u"dr.valmont"_s))));
    QCOMPARE(doctor.status, 200);
    QCOMPARE(doctor.field("m_CodeRet"), QByteArray("RET_OK"));
    QCOMPARE(delayOf(doctor), 0);
    for (auto &c : waiting)
        c->close();
}

void TestServerAttacks::successClearsTheAccountsWaiting() {
    const QString from = u"127.0.0.43"_s, file = u"DOS-P001"_s;
    const auto attempt = [&](const QString &password) {
        return exchange(from,
                        soap(u"ServiceConnexion"_s, u"ConnexionPatient"_s, patientEnvelope(file, password)));
    };
    for (int i = 0; i < 7; ++i)
        attempt(u"wrong"_s);
    // The owner waits his turn once, signs in, and his next sign-in waits no more.
    const RawAnswer first = attempt(m_target.passwords.value(file));
    QCOMPARE(first.field("m_CodeRet"), QByteArray("RET_OK"));
    QVERIFY(delayOf(first) > 0);
    const RawAnswer again = attempt(m_target.passwords.value(file));
    QCOMPARE(again.field("m_CodeRet"), QByteArray("RET_OK"));
    QCOMPARE(delayOf(again), 0);
}

void TestServerAttacks::failuresCountOverEveryAddress() {
    // One guess per address from many addresses: the account is slowed down all the same.
    const QString account = u"dr.everywhere"_s;
    int lastDelay = -1;
    for (int i = 0; i < SignInThrottleLimits::kEverywhere + 2; ++i) {
        const RawAnswer a =
            exchange(u"127.0.1.%1"_s.arg(i + 1), soap(u"ServiceMedecin"_s, u"ConnexionMedecin"_s,
                                                      medecinEnvelope(account, u"guess%1"_s.arg(i))));
        QCOMPARE(a.field("m_CodeRet"), QByteArray("RET_WRONG_ID"));
        if (i < SignInThrottleLimits::kEverywhere)
            QCOMPARE(delayOf(a), 0);
        lastDelay = delayOf(a);
    }
    QVERIFY2(lastDelay >= 500, qPrintable(QString::number(lastDelay)));
}

void TestServerAttacks::unknownIdentifiersCountPerAddress() {
    // A fresh identifier at every try counts for its address like a wrong password.
    const QString from = u"127.0.0.44"_s;
    QElapsedTimer clock;
    clock.start();
    int lastDelay = -1;
    for (int i = 0; i < SignInThrottleLimits::kPerAddress + 2; ++i) {
        const RawAnswer a = exchange(from, soap(u"ServiceConnexion"_s, u"ConnexionPatient"_s,
                                                patientEnvelope(u"NOBODY-%1"_s.arg(i), u"x"_s)));
        QCOMPARE(a.field("m_CodeRet"), QByteArray("RET_WRONG_ID"));
        if (i < SignInThrottleLimits::kPerAddress)
            QCOMPARE(delayOf(a), 0);
        lastDelay = delayOf(a);
    }
    QVERIFY2(lastDelay >= 500, qPrintable(QString::number(lastDelay)));
    qInfo() << SignInThrottleLimits::kPerAddress + 2 << "unknown identifiers in" << clock.elapsed() << "ms";
}

void TestServerAttacks::behindTheProxyCookieIsSecureAndIpv6CountsBy64() {
    ServerProcess proxied;
    QString error;
    QVERIFY2(proxied.start(ServerProcess::serveArgs(
                               m_dataDir, m_store.args() + QStringList{u"--trusted-proxy"_s, u"127.0.0.2"_s}),
                           &error),
             qPrintable(error));
    const QUrl base(proxied.baseUrl());
    const auto call = [&](const QByteArray &body, const QString &operation, const QByteArray &headers) {
        QByteArray request = RawConnection::soapRequest(base, u"ServiceConnexion"_s, operation, body);
        request.insert(request.indexOf("\r\n") + 2, headers);
        return exchangeWith(base, u"127.0.0.2"_s, request);
    };
    const QString file = u"DOS-P002"_s;
    const QByteArray signIn = patientEnvelope(file, m_target.passwords.value(file));
    // The client speaks HTTPS to the proxy: the cookie goes out Secure.
    const RawAnswer overHttps =
        call(signIn, u"ConnexionPatient"_s, "X-Forwarded-For: 10.1.2.3\r\nX-Forwarded-Proto: https\r\n");
    QCOMPARE(overHttps.field("m_CodeRet"), QByteArray("RET_OK"));
    QVERIFY2(overHttps.headers.value("set-cookie").endsWith("; Secure"),
             overHttps.headers.value("set-cookie"));
    const RawAnswer overHttp = call(signIn, u"ConnexionPatient"_s, "X-Forwarded-For: 10.1.2.3\r\n");
    QVERIFY(!overHttp.headers.value("set-cookie").contains("Secure"));

    // Guesses from the addresses of one IPv6 /64 count as from one address.
    for (int i = 0; i < 6; ++i) {
        const RawAnswer a = call(patientEnvelope(u"EX-IPV6"_s, u"x"_s), u"ConnexionPatient"_s,
                                 "X-Forwarded-For: 2001:db8:5:6::" + QByteArray::number(i + 1, 16) + "\r\n");
        QCOMPARE(a.field("m_CodeRet"), QByteArray("RET_WRONG_ID"));
        QCOMPARE(delayOf(a), i < 5 ? 0 : 250);
    }
    // Another /64 is another address.
    QCOMPARE(delayOf(call(patientEnvelope(u"EX-IPV6"_s, u"x"_s), u"ConnexionPatient"_s,
                          "X-Forwarded-For: 2001:db8:5:7::1\r\n")),
             0);
}

void TestServerAttacks::signOutEndsTheSession() {
    const QString file = u"DOS-P002"_s;
    const RawAnswer signIn =
        exchange(u"127.0.0.1"_s, soap(u"ServiceConnexion"_s, u"ConnexionPatient"_s,
                                      patientEnvelope(file, m_target.passwords.value(file))));
    const QByteArray cookie = signIn.headers.value("set-cookie").split(';').value(0);
    QVERIFY(cookie.startsWith("MireloDossier="));
    const auto search = [&]() {
        return exchange(u"127.0.0.1"_s,
                        soap(u"ServiceMedecin"_s, u"RechercherExamens"_s, dossierSearch(file), cookie))
            .field("m_CodeRet");
    };
    QCOMPARE(search(), QByteArray("RET_OK"));
    const QByteArray signOut = "POST /sign-out HTTP/1.1\r\nHost: " + m_target.base.authority().toLatin1() +
                               "\r\nContent-Length: 0\r\n";
    const RawAnswer out = exchange(u"127.0.0.1"_s, signOut + "Cookie: " + cookie + "\r\n\r\n");
    QCOMPARE(out.status, 200);
    QVERIFY(out.headers.value("set-cookie").contains("Max-Age=0"));
    QCOMPARE(search(), QByteArray("RET_WRONG_ID"));

    // A doctor's session, by its token.
    const QString token = signInDoctor(m_target.base);
    QCOMPARE(searchAt(m_target.base, token), QByteArray("RET_OK"));
    QCOMPARE(
        exchange(u"127.0.0.1"_s, signOut + "Authorization: Bearer " + token.toLatin1() + "\r\n\r\n").status,
        200);
    QCOMPARE(searchAt(m_target.base, token), QByteArray("RET_WRONG_ID"));
    const auto count = m_store.query(
        m_dataDir, u"SELECT count(*) FROM sessions WHERE token_hash = "_s +
                       (m_store.isPostgres() ? u"'\\x"_s : u"x'"_s) +
                       QString::fromLatin1(
                           QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256).toHex()) +
                       u"'"_s);
    QCOMPARE(count, u"0"_s);
}

void TestServerAttacks::connectionsKeepPlacesForNewAddresses() {
    // 40 connections in all, 4 of them kept for addresses that hold none.
    ServerProcess small;
    QString error;
    QVERIFY2(small.start(ServerProcess::serveArgs(
                             m_dataDir, m_store.args() + QStringList{u"--max-connections"_s, u"40"_s}),
                         &error),
             qPrintable(error));
    const QUrl base(small.baseUrl());
    // One address opens 40 connections and says nothing: it gets the 36 shared places.
    std::vector<std::unique_ptr<RawConnection>> hog;
    hog.reserve(40);
    for (int i = 0; i < 40; ++i)
        hog.push_back(std::make_unique<RawConnection>(u"127.0.0.70"_s, base));
    const auto closedHog = [&]() {
        return std::count_if(hog.cbegin(), hog.cend(), [](const auto &c) { return c->closed(); });
    };
    QTRY_COMPARE_WITH_TIMEOUT(closedHog(), 4, kWaitMs);
    // Four newcomers take the kept places, each with a request answered.
    std::vector<std::unique_ptr<RawConnection>> others;
    int answered = 0;
    for (int i = 0; i < 4; ++i) {
        others.push_back(std::make_unique<RawConnection>(u"127.0.0.%1"_s.arg(71 + i), base));
        others.back()->send(RawConnection::getRequest(base, u"/ServiceConnexion.svc?wsdl"_s),
                            [&](const RawAnswer &a) { answered += a.status == 200; });
    }
    QTRY_COMPARE_WITH_TIMEOUT(answered, 4, kWaitMs);
    // Every place is taken now: four more newcomers are answered all the same, each in the place
    // of one of the hog's quiet connections, never of the four newcomers before them.
    for (int i = 0; i < 4; ++i) {
        others.push_back(std::make_unique<RawConnection>(u"127.0.0.%1"_s.arg(75 + i), base));
        others.back()->send(RawConnection::getRequest(base, u"/ServiceConnexion.svc?wsdl"_s),
                            [&](const RawAnswer &a) { answered += a.status == 200; });
    }
    QTRY_COMPARE_WITH_TIMEOUT(answered, 8, kWaitMs);
    QCOMPARE(closedHog(), 8);
    for (const auto &c : others)
        QVERIFY(!c->closed());
}

void TestServerAttacks::quietConnectionsGoSoonerWhenPlacesRunShort() {
    // 31 of the 40 places taken by connections that say nothing (three quarters make the places
    // short): quiet ones are closed after a short quiet time instead of the usual idle time-out
    // (15 s), until fewer than three quarters are taken.
    ServerProcess small;
    QString error;
    QVERIFY2(small.start(ServerProcess::serveArgs(
                             m_dataDir, m_store.args() + QStringList{u"--max-connections"_s, u"40"_s}),
                         &error),
             qPrintable(error));
    const QUrl base(small.baseUrl());
    std::vector<std::unique_ptr<RawConnection>> quiet;
    quiet.reserve(31);
    for (int i = 0; i < 31; ++i)
        quiet.push_back(std::make_unique<RawConnection>(u"127.0.0.%1"_s.arg(80 + i % 3), base));
    const auto closed = [&]() {
        return std::count_if(quiet.cbegin(), quiet.cend(), [](const auto &c) { return c->closed(); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(closed() >= 2, 10000);
    // With places free again, a newcomer is served.
    const RawAnswer a =
        exchangeWith(base, u"127.0.0.90"_s, RawConnection::getRequest(base, u"/ServiceConnexion.svc?wsdl"_s));
    QCOMPARE(a.status, 200);
}

void TestServerAttacks::signingKeyMustBeARegularFileOfOurs_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("fifo") << u"fifo"_s << u"is not a regular file"_s;
    QTest::newRow("symlink") << u"symlink"_s << u"is a symbolic link"_s;
    QTest::newRow("directory") << u"directory"_s << u"is not a regular file"_s;
}

void TestServerAttacks::signingKeyMustBeARegularFileOfOurs() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    // A data folder of its own on the same store.
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data"_s);
    QVERIFY(QDir().mkpath(data + u"/images"_s));
    if (!m_store.isPostgres())
        QVERIFY(QFile::copy(m_dataDir + u"/mirelo.sqlite"_s, data + u"/mirelo.sqlite"_s));
    const QString key = data + u"/url-signing.key"_s;
    const QString target = dir.filePath(u"elsewhere"_s);
    if (kind == u"fifo") {
        QCOMPARE(mkfifo(QFile::encodeName(key).constData(), 0600), 0);
    } else if (kind == u"symlink") {
        QFile other(target);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write(QByteArray(32, 'k'));
        other.close();
        QVERIFY(
            other.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(QFile::link(target, key));
    } else {
        QVERIFY(QDir().mkpath(key));
    }
    ServerProcess server;
    QElapsedTimer clock;
    clock.start();
    QString error;
    QVERIFY(!server.start(ServerProcess::serveArgs(data, m_store.args()), &error));
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY(clock.elapsed() < ServerProcess::kStartWaitMs);
    if (kind == u"symlink")
        QCOMPARE(QFileInfo(target).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::ReadGroup | QFile::ReadOther);
}

void TestServerAttacks::expiryAndHostHaveOneSpelling_data() {
    QTest::addColumn<QString>("spelling");
    QTest::newRow("exp=+N") << u"+"_s;
    QTest::newRow("exp=0N") << u"0"_s;
    QTest::newRow("two Host headers") << u"host"_s;
}

void TestServerAttacks::expiryAndHostHaveOneSpelling() {
    QFETCH(QString, spelling);
    const QString picture = m_pictures.first().mid(m_server.baseUrl().size());
    QCOMPARE(exchange(u"127.0.0.1"_s, RawConnection::getRequest(m_target.base, picture)).status, 200);
    QByteArray request = RawConnection::getRequest(m_target.base, picture);
    if (spelling == u"host")
        request.insert(request.indexOf("\r\n") + 2, "Host: other.example\r\n");
    else
        request.replace("exp=", "exp=" + spelling.toLatin1());
    QCOMPARE(exchange(u"127.0.0.1"_s, request).status, 400);
}

void TestServerAttacks::sessionsOutliveTheInstance() {
    // A doctor and a patient file sign in at one instance.
    const QString token = signInDoctor(m_target.base);
    QCOMPARE(token.size(), 32);
    const QString file = u"DOS-P002"_s;
    const RawAnswer signIn =
        exchange(u"127.0.0.1"_s, soap(u"ServiceConnexion"_s, u"ConnexionPatient"_s,
                                      patientEnvelope(file, m_target.passwords.value(file))));
    const QByteArray cookie = signIn.headers.value("set-cookie").split(';').value(0);
    QVERIFY2(cookie.startsWith("MireloDossier="), signIn.body.constData());

    // A second instance on the same store answers both sessions, before and after a restart.
    ServerProcess other;
    QString error;
    for (int run = 0; run < 2; ++run) {
        QVERIFY2(other.start(ServerProcess::serveArgs(m_dataDir, m_store.args()), &error), qPrintable(error));
        const QUrl base(other.baseUrl());
        QCOMPARE(searchAt(base, token), QByteArray("RET_OK"));
        const RawAnswer files =
            exchangeWith(base, u"127.0.0.1"_s,
                         RawConnection::soapRequest(base, u"ServiceMedecin"_s, u"RechercherExamens"_s,
                                                    dossierSearch(file), cookie));
        QCOMPARE(files.field("m_CodeRet"), QByteArray("RET_OK"));
        // A session it opened is one of the first instance's too, also once it is gone.
        const QString opened = signInDoctor(base, u"dr.morel"_s);
        QCOMPARE(opened.size(), 32);
        other.stop();
        QCOMPARE(searchAt(m_target.base, opened, u"dr.morel"_s), QByteArray("RET_OK"));
    }
    // A session is the doctor's own: another identifier with it gets nothing.
    QCOMPARE(searchAt(m_target.base, token, u"dr.morel"_s), QByteArray("RET_WRONG_ID"));
}

void TestServerAttacks::storeKeepsOnlyTokenHashes() {
    const QString token = signInDoctor(m_target.base);
    QCOMPARE(token.size(), 32);
    const QByteArray hash = QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256).toHex();
    bool ok = false;
    const QString sessions = m_store.query(
        m_dataDir,
        m_store.isPostgres() ? u"SELECT encode(token_hash, 'hex'), login_key, kind, expires FROM sessions"_s
                             : u"SELECT lower(hex(token_hash)), login_key, kind, expires FROM sessions"_s,
        &ok);
    QVERIFY2(ok, qPrintable(sessions));
    QVERIFY2(sessions.contains(QString::fromLatin1(hash) + u"|dr.valmont|medecin|"_s), qPrintable(sessions));
    QVERIFY(!sessions.contains(token));
    if (!m_store.isPostgres()) {
        // Nor anywhere in the files of the store, its write-ahead log included.
        for (const QString &name : QDir(m_dataDir).entryList({u"mirelo.sqlite*"_s}, QDir::Files)) {
            QFile f(m_dataDir + u'/' + name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains(token.toLatin1()), qPrintable(name));
        }
    }
}

void TestServerAttacks::expiredSessionsAreRefusedAndPurged() {
    const QString token = signInDoctor(m_target.base);
    QCOMPARE(searchAt(m_target.base, token), QByteArray("RET_OK"));
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256).toHex());
    const QString match = m_store.isPostgres() ? u"encode(token_hash, 'hex') = '"_s + hash + u'\''
                                               : u"lower(hex(token_hash)) = '"_s + hash + u'\'';
    bool ok = false;
    m_store.query(m_dataDir, u"UPDATE sessions SET expires = 1000 WHERE "_s + match, &ok);
    QVERIFY(ok);
    QCOMPARE(searchAt(m_target.base, token), QByteArray("RET_WRONG_ID"));
    QCOMPARE(m_store.query(m_dataDir, u"SELECT count(*) FROM sessions WHERE "_s + match, &ok), u"0"_s);
    QVERIFY(ok);
}

void TestServerAttacks::failedSignInsCountAtEveryInstance() {
    // Guesses spread over two instances count as one series: the sixth waits wherever it goes.
    ServerProcess other;
    QString error;
    QVERIFY2(other.start(ServerProcess::serveArgs(m_dataDir, m_store.args()), &error), qPrintable(error));
    const QUrl bases[] = {m_target.base, QUrl(other.baseUrl())};
    const QString id = u"EX-TWO-INSTANCES"_s;
    for (int i = 0; i < 6; ++i) {
        const QUrl &base = bases[i % 2];
        const RawAnswer a =
            exchangeWith(base, u"127.0.0.1"_s,
                         RawConnection::soapRequest(base, u"ServiceConnexion"_s, u"ConnexionPatient"_s,
                                                    patientEnvelope(id, u"x"_s)));
        QCOMPARE(a.field("m_CodeRet"), QByteArray("RET_WRONG_ID"));
        QCOMPARE(a.headers.value("x-sign-in-delay-ms"), i < 5 ? QByteArray("0") : QByteArray("250"));
    }
}

void TestServerAttacks::serveNeedsTheCurrentSchema() {
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data"_s);
    QString error;
    QVERIFY2(m_store.createDatabase(u"versions"_s, &error), qPrintable(error));
    const QStringList store = m_store.args(u"versions"_s);
    QCOMPARE(ServerProcess::init(data, store).exitCode, 0);
    const auto query = [&](const QString &statements) {
        bool ok = false;
        const QString out = m_store.query(data, statements, &ok, u"versions"_s);
        return ok ? out : u"failed: "_s + out;
    };
    QCOMPARE(query(u"SELECT version FROM schema_version"_s), u"4"_s);
    // The store as the first version of the server left it: no version, no shared state, no
    // links to an archive, no encoded password hashes, no audit trail.
    QCOMPARE(query(u"DROP TABLE sessions; DROP TABLE sign_in_failures; DROP TABLE sign_in_turns; "
                   "DROP TABLE schema_version; DROP TABLE archive_links; DROP TABLE audit_events; "
                   "ALTER TABLE accounts DROP COLUMN password_hash; SELECT 'done'"_s),
             u"done"_s);
    ServerProcess server;
    QVERIFY(!server.start(ServerProcess::serveArgs(data, store), &error));
    QVERIFY2(error.contains(u"schema version 1; this server needs 4: run mirelo-server migrate"_s),
             qPrintable(error));

    const auto migrate = [&]() {
        QProcess p;
        p.start(ServerProcess::program(), QStringList{u"migrate"_s, data} + store);
        const bool finished = p.waitForFinished(ServerProcess::kStartWaitMs);
        return std::pair{finished ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput())};
    };
    const auto [code, printed] = migrate();
    QCOMPARE(code, 0);
    QVERIFY2(printed.contains(u"schema version 4 (migrated)"_s), qPrintable(printed));
    QCOMPARE(migrate().second.contains(u"schema version 4 already"_s), true);
    QVERIFY2(server.start(ServerProcess::serveArgs(data, store), &error), qPrintable(error));
    server.stop();

    // A store of a later server is not touched by this one.
    QCOMPARE(query(u"UPDATE schema_version SET version = 9; SELECT version FROM schema_version"_s), u"9"_s);
    QVERIFY(!server.start(ServerProcess::serveArgs(data, store), &error));
    QVERIFY2(error.contains(u"newer than this server knows"_s), qPrintable(error));
    QCOMPARE(migrate().first, 1);
}

void TestServerAttacks::storeGoneMidCall() {
    if (!m_store.isPostgres())
        QSKIP("a SQLite file does not go away; lockedStoreAnswersInBoundedTime covers a store that cannot "
              "answer");
    mirelo::testing::PostgresProcess &postgres = *m_store.postgres();
    const QString token = signInDoctor(m_target.base);
    QCOMPARE(token.size(), 32);
    postgres.stop();
    // Every call ends in a clean fault, while pictures go on being served.
    PictureClient client(m_pictures);
    client.start(10);
    const RawAnswer signIn = exchange(
        u"127.0.0.1"_s, soap(u"ServiceMedecin"_s, u"ConnexionMedecin"_s,
                             medecinEnvelope(u"dr.valmont"_s, m_target.passwords.value(u"dr.valmont"_s))));
    QCOMPARE(signIn.status, 200);
    QCOMPARE(signIn.field("m_CodeRet"), QByteArray("RET_DB_CONNECT_ERR"));
    QCOMPARE(searchAt(m_target.base, token), QByteArray("RET_DB_CONNECT_ERR"));
    QTRY_VERIFY_WITH_TIMEOUT(client.done(), kWaitMs);
    QCOMPARE(client.fetched(), 10);

    // Back: the instance connects again by itself, and the session opened before is still valid.
    QString error;
    QVERIFY2(postgres.start(&error), qPrintable(error));
    // Each worker finds its connection broken on its first call and opens a new one; on a loaded
    // machine a single call may take seconds, so the bound is on the whole wait, not on a call.
    QElapsedTimer back;
    back.start();
    int tries = 0;
    QByteArray code;
    while ((code = searchAt(m_target.base, token)) != "RET_OK" && back.elapsed() < 3 * kWaitMs) {
        ++tries;
        QTest::qWait(100);
    }
    QCOMPARE(code, QByteArray("RET_OK"));
    qInfo() << "serving again" << back.elapsed() << "ms after the store came back," << tries
            << "faults first";
    // From the first answer on, every call is served, whichever worker takes it: a connection
    // that failed while the store was down opens again at once (one connection that is back ends
    // the pause of all), where it used to refuse calls for a while after the store was back.
    QCOMPARE(signInDoctor(m_target.base).size(), 32);
    for (int i = 0; i < 16; ++i)
        QCOMPARE(searchAt(m_target.base, token), QByteArray("RET_OK"));
    QCOMPARE(signInDoctor(m_target.base).size(), 32);
    QVERIFY(m_server.running());
}

void TestServerAttacks::databasePasswordStaysSecret() {
    if (!m_store.isPostgres())
        QSKIP("the embedded SQLite store has no password");
    mirelo::testing::PostgresProcess &postgres = *m_store.postgres();
    const QString secret = QString::fromLatin1(postgres.password());
    ServerProcess server;
    QString error;
    // In the address, a password is refused without being repeated.
    const QString withPassword = u"postgresql://mirelo:"_s + secret + u"@127.0.0.1:"_s +
                                 QString::number(postgres.port()) + u"/mirelo"_s;
    QVERIFY(!server.start(ServerProcess::serveArgs(m_dataDir, {u"--database"_s, withPassword}), &error));
    QVERIFY2(error.contains(u"never in the address"_s), qPrintable(error));
    QVERIFY(!error.contains(secret));

    // From the environment, it signs in; the log names the store without it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"MIRELO_DATABASE_PASSWORD"_s, secret);
    server.setEnvironment(env);
    const QString url = postgres.url(u"mirelo"_s);
    QVERIFY2(server.start(ServerProcess::serveArgs(m_dataDir, {u"--database"_s, url}), &error),
             qPrintable(error));
    QCOMPARE(signInDoctor(QUrl(server.baseUrl())).size(), 32);
    QByteArray log;
    QTRY_VERIFY_WITH_TIMEOUT((log += server.process().readAllStandardError()).contains("store"), kWaitMs);
    QVERIFY2(log.contains("store " + url.toUtf8()), log.constData());
    QVERIFY(!log.contains(secret.toUtf8()));
    server.stop();

    // A wrong password: the server starts, and every call is a clean fault.
    env.insert(u"MIRELO_DATABASE_PASSWORD"_s, u"wrong"_s);
    server.setEnvironment(env);
    QVERIFY2(server.start(ServerProcess::serveArgs(m_dataDir, {u"--database"_s, url}), &error),
             qPrintable(error));
    const RawAnswer refused =
        exchangeWith(QUrl(server.baseUrl()), u"127.0.0.1"_s,
                     RawConnection::soapRequest(
                         QUrl(server.baseUrl()), u"ServiceMedecin"_s, u"ConnexionMedecin"_s,
                         medecinEnvelope(u"dr.valmont"_s, m_target.passwords.value(u"dr.valmont"_s))));
    QCOMPARE(refused.field("m_CodeRet"), QByteArray("RET_DB_CONNECT_ERR"));
}

// A client that sends many picture requests at once and then reads slowly: the answers wait in
// the kernel and at the server (the big CR picture does not fit at once), leave as the client
// reads, and arrive whole, in order, byte for byte the files of the data folder.
void TestServerAttacks::slowReaderGetsEveryPipelinedPictureWhole() {
    QStringList paths;
    for (int i = 0; i < 24; ++i)
        paths.append(i % 3 == 0 ? m_target.bigPicture
                                : QUrl(m_pictures.at(i % m_pictures.size()))
                                      .toString(QUrl::RemoveScheme | QUrl::RemoveAuthority));
    QByteArray requests;
    QList<QByteArray> expected;
    for (const QString &p : std::as_const(paths)) {
        requests += "GET " + p.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        QFile file(QDir(m_dataDir).filePath(u"images/"_s + QUrl(p).path().mid(8)));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        expected.append(file.readAll());
    }
    QVERIFY(expected.first().size() > 256 * 1024); // more than the kernel takes at once

    QTcpSocket socket;
    // Qt reads no more than this ahead: the rest stays in the kernel while the test waits.
    socket.setReadBufferSize(16 * 1024);
    socket.connectToHost(QHostAddress::LocalHost, quint16(m_target.base.port()));
    QVERIFY(socket.waitForConnected(kWaitMs));
    socket.write(requests);
    QVERIFY(socket.waitForBytesWritten(kWaitMs));
    QTest::qWait(300);
    QByteArray received;
    int answered = 0;
    QElapsedTimer clock;
    clock.start();
    while (answered < expected.size() && clock.elapsed() < 30000) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(1000))
            continue;
        received += socket.read(8 * 1024);
        QTest::qWait(1); // slowly
        for (;;) {
            const qsizetype headEnd = received.indexOf("\r\n\r\n");
            if (headEnd < 0)
                break;
            const QByteArray head = received.left(headEnd);
            QVERIFY2(head.startsWith("HTTP/1.1 200 "), head.constData());
            static const QRegularExpression length(u"\r\nContent-Length: (\\d+)"_s,
                                                   QRegularExpression::CaseInsensitiveOption);
            const QRegularExpressionMatch m = length.match(QString::fromLatin1(head));
            QVERIFY2(m.hasMatch(), head.constData());
            const qsizetype size = m.captured(1).toLongLong();
            if (received.size() < headEnd + 4 + size)
                break;
            QCOMPARE(size, expected.at(answered).size());
            QVERIFY2(received.mid(headEnd + 4, size) == expected.at(answered),
                     qPrintable(u"answer %1 differs from its file"_s.arg(answered)));
            received.remove(0, headEnd + 4 + size);
            ++answered;
        }
    }
    QCOMPARE(answered, expected.size());
    QVERIFY(received.isEmpty());
}

QTEST_GUILESS_MAIN(TestServerAttacks)
#include "tst_server_attacks.moc"
