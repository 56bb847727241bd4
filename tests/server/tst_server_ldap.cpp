// Doctors and radiologists of the hospital's directory signing in through the real mirelo-server:
// a slapd of the test's own on loopback (users, a locked one, groups, a certificate of the test's
// CA), the server's sign-in service over SOAP, and the directory stopped, hung and refused.
#include "../integration/ServerEnvelopes.h"
#include "ServerProcess.h"
#include "SlapdProcess.h"
#include "SoapEnvelope.h"
#include "TestCertificates.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using mirelo::testing::ServerProcess;
using mirelo::testing::SlapdProcess;

namespace {

// Runs a private slapd and two mirelo-server processes over one data folder, one binding through a
// DN template and the other searching with a service account, and signs users in to them over
// SOAP. The set-up leaves these processes running for the tests, which post through signInAs() and
// read the fields of the Answer that comes back. The later tests stop or pause slapd, or start
// servers of their own with other directory options. The constant here bounds each HTTP call, so a
// server that never replies ends in a failed check and not in a test that hangs.
constexpr int kCallWaitMs = 30000;
// The server's directory time-out in this test: a hung directory is given up within seconds,
// and a loaded machine still signs in within it.
const QString kTimeoutSeconds = u"2"_s;

// Parent of the user entries, and also the end of the bind template and the search base: both ways
// of finding a user must cover the same branch.
const QString kPeople = u"ou=people,dc=example,dc=org"_s;
// This group lists its people in member, the radiologists' one in uniqueMember, so the sign-ins of
// alice and rita cover both kinds of membership.
const QString kDoctors = u"cn=doctors,ou=groups,dc=example,dc=org"_s;
const QString kRadiologists = u"cn=radiologists,ou=groups,dc=example,dc=org"_s;
// Differs from the directory's password for dr.house, so the outcome tells which of the two
// accounts was asked. cleanupTestCase() spells the same text out in its list of secrets: change
// both together.
const QString kLocalPassword = u"local-pass-1"_s;

// Builds one LDIF entry, ended by the blank line that separates it from the next. The uid also
// gives the cn and, with a capital, the givenName: alice becomes Alice. Values are written as they
// are, so they must be plain text that LDIF takes without base64; extra must hold whole attribute
// lines, each with its own newline.
QByteArray person(const QByteArray &dn, const QByteArray &uid, const QByteArray &sn,
                  const QByteArray &password, const QByteArray &extra = {}) {
    return "dn: " + dn + "\nobjectClass: inetOrgPerson\nuid: " + uid + "\ncn: " + uid + "\nsn: " + sn +
           "\ngivenName: " + uid.left(1).toUpper() + uid.mid(1) + "\nuserPassword: " + password + "\n" +
           extra + "\n";
}

// alice and carol are doctors, rita a radiologist, olga in no group, lena a doctor whose account
// is locked; carol lives one level down (ou=staff), so that a DN spliced into the bind template
// would reach her. dr.house also has a local account, with another password.
QByteArray directoryEntries() {
    // Parents come before their children, since LDAP adds no entry under a missing one. The groups
    // name their members by full DN, so carol's has ou=staff in it.
    const QByteArray people = kPeople.toUtf8();
    return "dn: dc=example,dc=org\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: "
           "example\n\n"
           "dn: " +
           people +
           "\nobjectClass: organizationalUnit\nou: people\n\n"
           "dn: ou=staff," +
           people +
           "\nobjectClass: organizationalUnit\nou: staff\n\n"
           "dn: ou=groups,dc=example,dc=org\nobjectClass: organizationalUnit\nou: groups\n\n"
           "dn: cn=reader,dc=example,dc=org\nobjectClass: organizationalRole\nobjectClass: "
           "simpleSecurityObject\n"
           "cn: reader\nuserPassword: reader-secret\n\n" +
           person("uid=alice," + people, "alice", "Martin", "alice-secret") +
           person("uid=rita," + people, "rita", "Roux", "rita-secret") +
           person("uid=olga," + people, "olga", "Ortiz", "olga-secret") +
           person("uid=lena," + people, "lena", "Lenoir", "lena-secret",
                  "pwdAccountLockedTime: 000001010000Z\n") +
           person("uid=carol,ou=staff," + people, "carol", "Carre", "carol-secret") +
           person("uid=dr.house," + people, "dr.house", "Directory", "directory-pass") +
           "dn: " + kDoctors.toUtf8() + "\nobjectClass: groupOfNames\ncn: doctors\nmember: uid=alice," +
           people + "\nmember: uid=lena," + people + "\nmember: uid=carol,ou=staff," + people +
           "\nmember: uid=dr.house," + people +
           "\n\n"
           "dn: " +
           kRadiologists.toUtf8() +
           "\nobjectClass: groupOfUniqueNames\ncn: radiologists\nuniqueMember: uid=rita," + people + "\n\n";
}

// What the tests keep of one HTTP call. The defaults also stand for a call that did not finish in
// time: status 0 and an empty body, hence an empty code().
struct Answer {
    int status = 0;
    QByteArray body;
    // Text of the X-Sign-In-Delay-Ms header; empty when the reply has none, which toInt() turns
    // into 0.
    QByteArray delayMs;
    qint64 elapsedMs = 0;
    // Takes the first element of that name, whatever its prefix of letters, and returns its text
    // up to the next tag: <a:m_CodeRet>RET_OK</a:m_CodeRet> gives RET_OK. The opening tag must
    // carry no attribute, and entities stay undecoded. A missing element and an empty one both
    // give an empty string.
    QString field(const QString &name) const {
        const QRegularExpression re(u"<(?:[A-Za-z]+:)?%1>([^<]*)<"_s.arg(name));
        return re.match(QString::fromUtf8(body)).captured(1);
    }
    QString code() const { return field(u"m_CodeRet"_s); }
};

} // namespace

// Qt Test runs these slots in the order of their declaration, with initTestCase() first and
// cleanupTestCase() last. They share slapd and both servers, so a test added here must leave slapd
// running for those after it.
class TestServerLdap : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void signIn_data();
    void signIn();
    void grantedDoctorSearchesWithHisSession();
    void failedDirectorySignInsAreThrottled();
    void directoryDownIsUnavailableNeverAWrongPassword();
    void aDirectoryOfTheListThatIsDownIsPassedOver();
    void untrustedCertificateIsRefused();
    void badDirectoryOptionsAreRefused_data();
    void badDirectoryOptionsAreRefused();
    void cleanupTestCase();

private:
    Answer post(const QString &base, const QString &operation, const QByteArray &body);
    // The name and password are handed on exactly as the row gives them; trimming, case and
    // special characters are the server's business, and that is what several rows test.
    Answer signInAs(ServerProcess &server, const QString &user, const QString &password,
                    bool radiologist = false) {
        using ::testing::soap::arg;
        return post(
            server.baseUrl(), u"ConnexionMedecin"_s,
            ::testing::soap::envelope(u"ConnexionMedecin"_s,
                                      arg(u"sIdentifiant"_s, user) + arg(u"sPassword"_s, password) +
                                          arg(u"bRadiologue"_s, radiologist ? u"true"_s : u"false"_s)));
    }
    // The options that both ways of finding a user have in common. The caller adds either
    // --ldap-bind-dn or --ldap-search-base, as the server refuses to start with neither. The URL
    // may be a list separated by spaces, and still travels as one argument.
    QStringList directoryArgs(const QString &url, const QString &ca) const {
        return {u"--ldap"_s,
                url,
                u"--ldap-ca"_s,
                ca,
                u"--ldap-doctor-group"_s,
                kDoctors,
                u"--ldap-radiologist-group"_s,
                kRadiologists,
                u"--ldap-timeout"_s,
                kTimeoutSeconds};
    }
    ServerProcess &serverOf(const QString &mode) {
        return mode == u"template" ? m_templateServer : m_searchServer;
    }
    qint64 directoryErrors();

    // Holds the data folder and the service account's password file. Members are destroyed in
    // reverse order, so the folder is removed only after the server and slapd objects below are
    // gone.
    QTemporaryDir m_dir;
    testing::TestCertificates m_certs;   // the CA the servers trust, and slapd's certificate
    testing::TestCertificates m_otherCa; // a CA that signed nothing of slapd's
    SlapdProcess m_slapd;
    // Every server started here serves this same folder, several of them at once, so dr.house's
    // local account exists for each.
    QString m_data;
    // The bind template over StartTLS, with the metrics; the search as a service account over ldaps.
    ServerProcess m_templateServer, m_searchServer;
    // Address of the template server's metrics only: what fails on the search server is not
    // counted there.
    QString m_metricsUrl;
    QNetworkAccessManager m_network;
};

void TestServerLdap::initTestCase() {
    // A skip in initTestCase() skips the whole class, so a machine without slapd reports no
    // failures.
    if (!SlapdProcess::available())
        QSKIP("slapd is not installed (scripts/setup.sh installs slapd and ldap-utils)");
    QVERIFY(m_dir.isValid());
    QVERIFY(m_certs.isValid() && m_certs.makeCa() &&
            m_certs.make(u"slapd"_s, testing::TestCertificates::SignedByCa));
    // A complete CA with a readable file: a server given this one starts normally, and refuses
    // slapd only when it sees the certificate.
    QVERIFY(m_otherCa.isValid() && m_otherCa.makeCa());
    QString error =
        m_slapd.prepare(u"dc=example,dc=org"_s, u"cn=admin,dc=example,dc=org"_s, directoryEntries(),
                        m_certs.certPath(u"slapd"_s), m_certs.keyPath(u"slapd"_s));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(m_slapd.start(&error), qPrintable(error));

    m_data = m_dir.filePath(u"hospital"_s);
    // The folder is made first, then the local account is added to it, and both commands have
    // ended before a server opens the folder. The exit code means something only once the process
    // has finished, hence the order inside each check.
    QProcess init;
    init.start(ServerProcess::program(), {u"init"_s, u"--empty"_s, m_data});
    QVERIFY(init.waitForFinished(ServerProcess::kStartWaitMs) && init.exitCode() == 0);
    QProcess add;
    add.start(ServerProcess::program(), {u"account"_s, u"add"_s, m_data, u"doctor"_s, u"dr.house"_s,
                                         u"--nom"_s, u"House"_s, u"--password-file"_s, u"-"_s});
    QVERIFY(add.waitForStarted(ServerProcess::kStartWaitMs));
    // With - as its password file the command reads standard input: one line, then the closed
    // channel tells it that nothing more comes.
    add.write(kLocalPassword.toUtf8() + '\n');
    add.closeWriteChannel();
    QVERIFY(add.waitForFinished(ServerProcess::kStartWaitMs) && add.exitCode() == 0);

    QVERIFY2(
        m_templateServer.start(
            ServerProcess::serveArgs(m_data, directoryArgs(m_slapd.ldapUrl(), m_certs.caPath()) +
                                                 QStringList{u"--ldap-bind-dn"_s, u"uid={user},"_s + kPeople,
                                                             u"--metrics-listen"_s, u"127.0.0.1:0"_s}),
            &error),
        qPrintable(error));
    // The metrics port was given as 0, so the system picks it and the address has to be read from
    // the server's output. One waitForReadyRead() may bring only a part of the line; the loop goes
    // on until a whole line is there or the start time has run out.
    QProcess &p = m_templateServer.process();
    QElapsedTimer clock;
    clock.start();
    while (!p.canReadLine() && clock.elapsed() < ServerProcess::kStartWaitMs)
        p.waitForReadyRead(200);
    // section() drops the first word of the line and keeps the rest, which must be the loopback
    // address. If no line came, nothing is left and the next check fails.
    m_metricsUrl = QString::fromUtf8(p.readLine()).trimmed().section(u' ', 1);
    QVERIFY2(m_metricsUrl.startsWith(u"http://127.0.0.1:"_s), qPrintable(m_metricsUrl));

    const QString passwordFile = m_dir.filePath(u"reader.password"_s);
    QFile f(passwordFile);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write("reader-secret\n") > 0);
    // Closing flushes the password to the file before the server starts and reads it.
    // badDirectoryOptionsAreRefused_data() names the same file again, as a CA file without a
    // certificate.
    f.close();
    QVERIFY2(m_searchServer.start(
                 ServerProcess::serveArgs(
                     m_data, directoryArgs(m_slapd.ldapsUrl(), m_certs.caPath()) +
                                 QStringList{u"--ldap-search-base"_s, kPeople, u"--ldap-service-dn"_s,
                                             u"cn=reader,dc=example,dc=org"_s,
                                             u"--ldap-service-password-file"_s, passwordFile}),
                 &error),
             qPrintable(error));
}

void TestServerLdap::cleanupTestCase() {
    // Whatever was typed, the servers' logs hold no password.
    for (ServerProcess *server : {&m_templateServer, &m_searchServer}) {
        // Reading empties the buffer, so this sees only what no test has taken before. A test that
        // reads a server's log therefore looks for passwords in its own part, as the outage test
        // does.
        const QByteArray log = server->process().readAllStandardError();
        for (const char *secret : {"alice-secret", "rita-secret", "lena-secret", "carol-secret",
                                   "reader-secret", "directory-pass", "local-pass-1", "wrong-one"})
            QVERIFY2(!log.contains(secret), secret);
    }
    m_templateServer.stop();
    m_searchServer.stop();
    m_slapd.stop();
}

// Makes the asynchronous network call blocking: a local event loop runs until the reply finishes
// or kCallWaitMs has passed. A reply with an HTTP error status finishes too and fills the Answer;
// after a time-out only elapsedMs is set.
Answer TestServerLdap::post(const QString &base, const QString &operation, const QByteArray &body) {
    QNetworkRequest request(QUrl(base + u"/ServiceMedecin.svc"_s));
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"text/xml; charset=utf-8"_s);
    // SOAP 1.1 wants the action in quotation marks inside the header value, so they are part of
    // the text sent.
    request.setRawHeader("SOAPAction", "\"http://tempuri.org/IServiceMedecin/" + operation.toLatin1() + '"');
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = m_network.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context object: when post() returns and the loop is destroyed, a
    // timer still pending is dropped with it and cannot reach a dead object.
    QTimer::singleShot(kCallWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    Answer a;
    a.elapsedMs = clock.elapsed();
    if (reply->isFinished()) {
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = reply->readAll();
        a.delayMs = reply->rawHeader("X-Sign-In-Delay-Ms");
    }
    // Ends a call that ran out of time and does nothing to a finished one. The network manager
    // would otherwise keep every reply until its own end.
    reply->abort();
    reply->deleteLater();
    return a;
}

// Reads the template server's count of directory errors, or -1 when the metric is not in the
// reply. Callers check for that first, as a difference taken from -1 would mean nothing.
qint64 TestServerLdap::directoryErrors() {
    QNetworkReply *reply = m_network.get(QNetworkRequest(QUrl(m_metricsUrl)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kCallWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    const QString text = QString::fromUtf8(reply->readAll());
    reply->deleteLater();
    // With the multiline option ^ matches at the start of each line, so lines that begin with #
    // and mention the metric are passed over. The line "mirelo_directory_errors_total 3" gives 3.
    const auto m =
        QRegularExpression(u"^mirelo_directory_errors_total (\\d+)"_s, QRegularExpression::MultilineOption)
            .match(text);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// The last rows pair a spliced name with a password that is right for the entry it aims at, so a
// missing escape would show as RET_OK. Put unescaped into the template, carol,ou=staff would give
// uid=carol,ou=staff,ou=people,dc=example,dc=org, which is carol's real DN.
void TestServerLdap::signIn_data() {
    QTest::addColumn<QString>("mode"); // the server: its bind template, or its search
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("radiologist");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message"); // a part of the refusal's text

    // RET_WRONG_ID goes with a name or password that fails, RET_ERR with a right password that is
    // not enough: another group, or a locked account. So lena's lock is told only to someone who
    // has her password; with a wrong one she gets the same code as an unknown user.
    const struct {
        const char *name;
        QString user, password;
        bool radiologist;
        QString code, message;
    } rows[] = {
        {"doctor, right password", u"alice"_s, u"alice-secret"_s, false, u"RET_OK"_s, {}},
        {"doctor, name in capitals", u"  ALICE "_s, u"alice-secret"_s, false, u"RET_OK"_s, {}},
        {"doctor, wrong password", u"alice"_s, u"wrong-one"_s, false, u"RET_WRONG_ID"_s, {}},
        // An unauthenticated bind (a DN without password) would succeed: never asked.
        {"doctor, empty password", u"alice"_s, QString(), false, u"RET_WRONG_ID"_s, {}},
        {"unknown user", u"nobody"_s, u"alice-secret"_s, false, u"RET_WRONG_ID"_s, {}},
        {"radiologist", u"rita"_s, u"rita-secret"_s, true, u"RET_OK"_s, {}},
        {"radiologist as a doctor", u"rita"_s, u"rita-secret"_s, false, u"RET_ERR"_s,
         u"groupe des médecins"_s},
        {"doctor as a radiologist", u"alice"_s, u"alice-secret"_s, true, u"RET_ERR"_s,
         u"groupe des radiologues"_s},
        {"user of no group", u"olga"_s, u"olga-secret"_s, false, u"RET_ERR"_s, u"groupe des médecins"_s},
        {"locked user", u"lena"_s, u"lena-secret"_s, false, u"RET_ERR"_s, u"désactivé"_s},
        {"locked user, wrong password", u"lena"_s, u"wrong-one"_s, false, u"RET_WRONG_ID"_s, {}},
        // A local account's name signs in locally only: the directory's password for it is refused.
        {"local name, directory password", u"dr.house"_s, u"directory-pass"_s, false, u"RET_WRONG_ID"_s, {}},
        {"local name, local password", u"dr.house"_s, kLocalPassword, false, u"RET_OK"_s, {}},
        // The name's specials are taken literally: none widens the match to alice or carol.
        {"wildcard name", u"*"_s, u"alice-secret"_s, false, u"RET_WRONG_ID"_s, {}},
        {"name with a wildcard", u"al*"_s, u"alice-secret"_s, false, u"RET_WRONG_ID"_s, {}},
        {"filter spliced in the name", u"alice)(uid=*"_s, u"alice-secret"_s, false, u"RET_WRONG_ID"_s, {}},
        {"filter closed in the name", u"*)(|(uid=*"_s, u"alice-secret"_s, false, u"RET_WRONG_ID"_s, {}},
        {"DN spliced in the name", u"carol,ou=staff"_s, u"carol-secret"_s, false, u"RET_WRONG_ID"_s, {}},
        {"DN with a backslash", u"carol\\,ou=staff"_s, u"carol-secret"_s, false, u"RET_WRONG_ID"_s, {}},
    };
    // Each row runs once per server, 19 rows making 38 runs, because the template and the search
    // must give the same verdict for the same input.
    for (const QString &mode : {u"template"_s, u"search"_s})
        for (const auto &row : rows)
            QTest::addRow("%s: %s", qPrintable(mode), row.name)
                << mode << row.user << row.password << row.radiologist << row.code << row.message;
}

void TestServerLdap::signIn() {
    QFETCH(QString, mode);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, radiologist);
    QFETCH(QString, code);
    QFETCH(QString, message);
    const Answer a = signInAs(serverOf(mode), user, password, radiologist);
    // A refused sign-in is a normal SOAP reply too: the verdict is in m_CodeRet, not in the HTTP
    // status.
    QCOMPARE(a.status, 200);
    QCOMPARE(a.code(), code);
    if (code == u"RET_OK") {
        QVERIFY(!a.field(u"m_sUserId"_s).isEmpty());
        // The expected name is the sn of the directory entry, told apart by the first letter: rita
        // gives Roux, and "  ALICE ", once trimmed, gives Martin. A new row that ends in RET_OK
        // for another user needs its own case here.
        if (user.trimmed() != u"dr.house")
            QCOMPARE(a.field(u"m_sNom"_s), user.trimmed().startsWith(u"r"_s) ? u"Roux"_s : u"Martin"_s);
        else
            QCOMPARE(a.field(u"m_sNom"_s), u"House"_s); // the local account's, not the directory's
    }
    if (!message.isEmpty())
        QVERIFY2(a.field(u"m_sExceptionMsg"_s).contains(message), qPrintable(a.field(u"m_sExceptionMsg"_s)));
}

// The m_sUserId of a granted sign-in is what the next request presents as its session. The second
// search keeps the name alice but sends 32 letters a in its place, which shows that the name alone
// opens nothing.
void TestServerLdap::grantedDoctorSearchesWithHisSession() {
    for (ServerProcess *server : {&m_templateServer, &m_searchServer}) {
        const Answer in = signInAs(*server, u"alice"_s, u"alice-secret"_s);
        QCOMPARE(in.code(), u"RET_OK"_s);
        const Answer search =
            post(server->baseUrl(), u"RechercherExamens"_s,
                 mirelo::testing::envelopes::doctorSearch(u"alice"_s, in.field(u"m_sUserId"_s)));
        QCOMPARE(search.code(), u"RET_OK"_s);
        const Answer forged = post(server->baseUrl(), u"RechercherExamens"_s,
                                   mirelo::testing::envelopes::doctorSearch(u"alice"_s, QString(32, u'a')));
        QVERIFY(forged.code() != u"RET_OK");
    }
}

void TestServerLdap::failedDirectorySignInsAreThrottled() {
    // The throttle's free failures of one account, then a wait: as for a local account.
    Answer last;
    // Only the seventh reply has to announce a delay, so the test holds for any smaller number of
    // free failures. The code must stay RET_WRONG_ID throughout. The failures are put on rita, who
    // signs in nowhere after this test.
    for (int i = 0; i < 7; ++i) {
        last = signInAs(m_searchServer, u"rita"_s, u"wrong-one"_s, true);
        QCOMPARE(last.code(), u"RET_WRONG_ID"_s);
    }
    QVERIFY2(last.delayMs.toInt() > 0, last.delayMs.constData());
}

// Covers two outages: slapd stopped, so that nothing accepts the connection, then slapd paused, so
// that the connection opens and stays silent. In both, a user must be told that the directory is
// unavailable, since a wrong-password answer would blame a password that nobody checked.
void TestServerLdap::directoryDownIsUnavailableNeverAWrongPassword() {
    const qint64 errorsBefore = directoryErrors();
    QVERIFY(errorsBefore >= 0);
    m_slapd.stop();
    for (const QString &password : {u"alice-secret"_s, u"wrong-one"_s})
        QCOMPARE(signInAs(m_templateServer, u"alice"_s, password).code(), u"RET_DB_CONNECT_ERR"_s);
    QCOMPARE(signInAs(m_searchServer, u"alice"_s, u"alice-secret"_s).code(), u"RET_DB_CONNECT_ERR"_s);
    // Local accounts go on meanwhile.
    QCOMPARE(signInAs(m_templateServer, u"dr.house"_s, kLocalPassword).code(), u"RET_OK"_s);
    // The two sign-ins of alice on the template server. The third failure belongs to the search
    // server, which counts in its own process, and dr.house's local sign-in adds none.
    QCOMPARE(directoryErrors(), errorsBefore + 2);

    QString error;
    // The running servers keep the URLs they were started with, so slapd has to come back at the
    // same addresses for the next sign-in to succeed.
    QVERIFY2(m_slapd.start(&error), qPrintable(error));
    QCOMPARE(signInAs(m_templateServer, u"alice"_s, u"alice-secret"_s).code(), u"RET_OK"_s);

    // A directory that takes the connection and never answers: unavailable after the time-out,
    // for StartTLS and for ldaps.
    m_slapd.pause();
    // A failed check returns from the function at once; the guard then still wakes slapd for the
    // tests that follow. On the normal path resume() is called twice, below and by the guard, so
    // it must accept a process that already runs.
    auto resume = qScopeGuard([this]() { m_slapd.resume(); });
    for (ServerProcess *server : {&m_templateServer, &m_searchServer}) {
        const Answer hung = signInAs(*server, u"alice"_s, u"alice-secret"_s);
        QCOMPARE(hung.code(), u"RET_DB_CONNECT_ERR"_s);
        // A loose bound, 30000 ms against a directory time-out of 2 s: it leaves room for a slow
        // machine or more than one wait within a sign-in.
        QVERIFY2(hung.elapsedMs < kCallWaitMs, "a hung directory holds the sign-in beyond its time-out");
    }
    m_slapd.resume();
    QCOMPARE(signInAs(m_searchServer, u"alice"_s, u"alice-secret"_s).code(), u"RET_OK"_s);
    const QByteArray log = m_templateServer.process().readAllStandardError();
    QVERIFY2(log.contains("the directory did not answer"), log.constData());
    QVERIFY2(!log.contains("alice-secret"), "a password in the log");
}

void TestServerLdap::aDirectoryOfTheListThatIsDownIsPassedOver() {
    // Nobody listens on the first address: libldap goes on to the next one.
    const QString list = u"ldap://127.0.0.1:%1 "_s.arg(mirelo::testing::freePort()) + m_slapd.ldapUrl();
    ServerProcess server;
    QString error;
    QVERIFY2(server.start(ServerProcess::serveArgs(
                              m_data, directoryArgs(list, m_certs.caPath()) +
                                          QStringList{u"--ldap-bind-dn"_s, u"uid={user},"_s + kPeople}),
                          &error),
             qPrintable(error));
    QCOMPARE(signInAs(server, u"alice"_s, u"alice-secret"_s).code(), u"RET_OK"_s);
    // The dead first address must not blur the verdict: a password refused by the second directory
    // is still a wrong password, not an outage.
    QCOMPARE(signInAs(server, u"alice"_s, u"wrong-one"_s).code(), u"RET_WRONG_ID"_s);
}

void TestServerLdap::untrustedCertificateIsRefused() {
    // The certificate has to be checked on both roads to TLS: StartTLS on the ldap address, and
    // TLS from the first byte on the ldaps one.
    for (const QString &url : {m_slapd.ldapUrl(), m_slapd.ldapsUrl()}) {
        ServerProcess server;
        QString error;
        QVERIFY2(server.start(ServerProcess::serveArgs(
                                  m_data, directoryArgs(url, m_otherCa.caPath()) +
                                              QStringList{u"--ldap-bind-dn"_s, u"uid={user},"_s + kPeople}),
                              &error),
                 qPrintable(error));
        // The password is right, so only the certificate stands in the way. The server starts all
        // the same, because the CA file itself is valid; the mismatch appears at the first
        // sign-in.
        QCOMPARE(signInAs(server, u"alice"_s, u"alice-secret"_s).code(), u"RET_DB_CONNECT_ERR"_s);
        // Stopped first, so that the log is complete; QProcess still hands over the output of a
        // process that has ended.
        server.stop();
        const QByteArray log = server.process().readAllStandardError();
        QVERIFY2(log.contains("the directory is unavailable"), log.constData());
        QVERIFY(!log.contains("alice-secret"));
    }
}

// Each row breaks one rule, and message is a fragment of the error that names it. The addresses
// need no listener: the refusal must come from reading the options, before any sign-in.
void TestServerLdap::badDirectoryOptionsAreRefused_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");
    const QString bind = u"uid={user},"_s + kPeople;
    QTest::newRow("plain scheme") << QStringList{u"--ldap"_s, u"http://127.0.0.1:1"_s,  u"--ldap-bind-dn"_s,
                                                 bind,        u"--ldap-doctor-group"_s, kDoctors}
                                  << u"ldaps://"_s;
    QTest::newRow("template without the user")
        << QStringList{u"--ldap"_s, u"ldaps://127.0.0.1:1"_s, u"--ldap-bind-dn"_s,
                       kPeople,     u"--ldap-doctor-group"_s, kDoctors}
        << u"{user}"_s;
    QTest::newRow("list of two schemes") << QStringList{u"--ldap"_s,
                                                        u"ldaps://127.0.0.1:1 ldap://127.0.0.1:2"_s,
                                                        u"--ldap-bind-dn"_s,
                                                        bind,
                                                        u"--ldap-doctor-group"_s,
                                                        kDoctors}
                                         << u"share their scheme"_s;
    QTest::newRow("neither template nor search")
        << QStringList{u"--ldap"_s, u"ldaps://127.0.0.1:1"_s, u"--ldap-doctor-group"_s, kDoctors}
        << u"either"_s;
    QTest::newRow("no group") << QStringList{u"--ldap"_s, u"ldaps://127.0.0.1:1"_s, u"--ldap-bind-dn"_s, bind}
                              << u"group"_s;
    QTest::newRow("service account without its password file")
        << QStringList{u"--ldap"_s,
                       u"ldaps://127.0.0.1:1"_s,
                       u"--ldap-search-base"_s,
                       kPeople,
                       u"--ldap-service-dn"_s,
                       u"cn=reader,dc=example,dc=org"_s,
                       u"--ldap-doctor-group"_s,
                       kDoctors}
        << u"password-file"_s;
    // A CA file that holds no certificate: refused at start, not at the first sign-in.
    QTest::newRow("CA file without a certificate") << QStringList{u"--ldap"_s,
                                                                  u"ldaps://127.0.0.1:1"_s,
                                                                  u"--ldap-bind-dn"_s,
                                                                  bind,
                                                                  u"--ldap-doctor-group"_s,
                                                                  kDoctors,
                                                                  u"--ldap-ca"_s,
                                                                  m_dir.filePath(u"reader.password"_s)}
                                                   << u"no PEM certificate"_s;
    // Without --ldap the other directory options would have no effect; the server has to say so
    // instead of starting with local accounts only.
    QTest::newRow("directory option without a directory")
        << QStringList{u"--ldap-bind-dn"_s, bind} << u"--ldap URL"_s;
}

void TestServerLdap::badDirectoryOptionsAreRefused() {
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    QProcess p;
    p.start(ServerProcess::program(), ServerProcess::serveArgs(m_data, options));
    // The server must exit by itself. Had it accepted the options it would go on serving, the wait
    // would run out and the check would fail; the QProcess destructor then kills it.
    QVERIFY(p.waitForFinished(ServerProcess::kStartWaitMs));
    QVERIFY(p.exitCode() != 0);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(message), qPrintable(err));
}

// Needs no display, but does create the application object whose event loop the network calls of
// post() run on.
QTEST_GUILESS_MAIN(TestServerLdap)
#include "tst_server_ldap.moc"
