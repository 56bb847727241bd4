// mirelo-cli against the loopback services: JSON on stdout with passwords masked, faults on
// stderr with a non-zero status, and fetch-series through the image cache.
#include "FreePort.h"
#include "SoapTestServer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <sys/resource.h>

using namespace testing;
using namespace Qt::StringLiterals;

// Runs the real mirelo-cli executable once or more per test, against a SoapTestServer living in
// this same process, and checks the exit status, both output streams and the requests the server
// recorded. initTestCase fills the server with canned answers keyed by operation name and pictures
// keyed by path, and starts it before any test asks for its port. Tests that look at requests
// clear the record first, run the client, then read the posts in order, the sign-in coming first.
// The scripted answers are shared by the whole class, so a test that swaps one puts the old one
// back.
class TestSoapCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void patientSignIn();
    void faultGoesToStderr();
    void httpsToAPlainHttpServerSuggestsHttp();
    void searchAsDoctor();
    void searchSendsTheFormsCriteria();
    void serverSessionMasked();
    void refusedSearchSignInIsAResult_data();
    void refusedSearchSignInIsAResult();
    void bookmarksOnlyOnEveryExamSignIn_data();
    void bookmarksOnlyOnEveryExamSignIn();
    void fetchSeries();
    void failedPicturesKeepTheirSignaturesOutOfStderr();
    void fetchSeriesLetsEachPictureGo();
    void usage_data();
    void usage();

private:
    // An exitCode of -1 means no usable result: the client did not start, ran past its time limit
    // or crashed. It cannot be mistaken for the statuses the tests expect, which are 0 to 3.
    struct Run {
        int exitCode = -1;
        QByteArray out, err;
    };
    // Waits up to 10 s for the start and 30 s for the end. On either timeout it returns the
    // default Run with both texts empty, so the caller's own exit code check is what fails.
    Run run(const QStringList &args) {
        Run r;
        QProcess p;
        p.start(QCoreApplication::applicationDirPath() + u"/mirelo-cli"_s, args);
        if (!p.waitForStarted(10000))
            return r;
        // The server lives in this process: keep its event loop turning while the client runs.
        if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000)) {
            // Reap the killed client here, because destroying a QProcess that is still running
            // makes Qt warn and block.
            p.kill();
            p.waitForFinished(5000);
            return r;
        }
        // After a crash exitCode() is not meaningful, so a crash is reported as -1.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }
    // Options that go before the command word. The scheme must be spelled out because the client
    // speaks https by default, while the test server speaks plain http.
    QStringList serverArgs() const {
        return {u"--scheme"_s, u"http"_s, u"--server"_s, u"127.0.0.1:%1"_s.arg(m_server.serverPort())};
    }
    SoapTestServer m_server;
};

void TestSoapCli::initTestCase() {
    QByteArray answer = fixture(u"answers/connexion-patient-ok.xml"_s);
    // Put a password into the answer itself, so that patientSignIn has something to see masked. It
    // equals the one typed on the command line, so one search of the output covers both ways it
    // could leak.
    answer.replace("<a:m_sPassword i:nil=\"true\"/>", "<a:m_sPassword>s3cret</a:m_sPassword>");
    m_server.answers.insert(u"ConnexionPatient"_s, HttpAnswer::xml(answer));
    m_server.answers.insert(u"ConnexionMedecin"_s,
                            HttpAnswer::xml(fixture(u"answers/connexion-medecin-ok.xml"_s)));
    m_server.answers.insert(u"RechercherExamens"_s,
                            HttpAnswer::xml(fixture(u"answers/rechercher-examens-ok.xml"_s)));
    QImage img(16, 16, QImage::Format_Grayscale8);
    img.fill(90);
    QByteArray jpeg;
    QBuffer b(&jpeg);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPG");
    HttpAnswer picture;
    picture.contentType = "image/jpeg";
    picture.body = jpeg;
    // Two pictures under one series, which is where the "images=2" that fetchSeries expects comes
    // from.
    m_server.files.insert("/ImagesZorvan/e1/s_1/im0.jpg", picture);
    m_server.files.insert("/ImagesZorvan/e1/s_1/im1.jpg", picture);
    QVERIFY(m_server.start());
}

void TestSoapCli::patientSignIn() {
    const Run r = run(serverArgs() + QStringList{u"patient"_s, u"PAT001"_s, u"s3cret"_s});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject json = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(json.value(u"m_CodeRet"_s).toString(), u"RET_OK"_s);
    QCOMPARE(json.value(u"m_sPassword"_s).toString(), u"********"_s);
    // The masked field alone would not show that the password is absent elsewhere, so both streams
    // are searched whole.
    QVERIFY(!r.out.contains("s3cret") && !r.err.contains("s3cret"));
    QCOMPARE(json.value(u"m_Examen"_s).toObject().value(u"m_sNumeroExamen"_s).toString(), u"2024-0042"_s);
}

void TestSoapCli::faultGoesToStderr() {
    const Run r =
        run(serverArgs() + QStringList{u"exam"_s, u"N1"_s, u"17/05/1970"_s, u"E1"_s}); // no scripted answer
    // Status 2 stands for a fault or failed transfer, as opposed to 3 for a refused sign-in and 1
    // for bad usage. Standard output must stay empty, so a script never reads half a result.
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    // The match stops in the middle of a word, so neither the rest of the message nor its encoding
    // is checked.
    QVERIFY2(r.err.contains("fault a:InternalServiceFault: La base de donn"), r.err.constData());
}

void TestSoapCli::httpsToAPlainHttpServerSuggestsHttp() {
    const QString server = u"127.0.0.1:%1"_s.arg(m_server.serverPort());
    const Run r = run({u"--server"_s, server, u"doctor"_s, u"DOC1"_s, u"pw"_s}); // https by default
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("fault Server.Error.Request"), r.err.constData());
    QVERIFY2(r.err.contains("try --scheme http"), r.err.constData());
    // Nothing listens there at all: no such advice.
    const quint16 port = closedLoopbackPort();
    // A port of 0 would mean no closed port was found, and the second half of the test would then
    // prove nothing.
    QVERIFY(port != 0);
    const Run none = run({u"--server"_s, u"127.0.0.1:%1"_s.arg(port), u"doctor"_s, u"DOC1"_s, u"pw"_s});
    QCOMPARE(none.exitCode, 2);
    QVERIFY2(!none.err.contains("--scheme http"), none.err.constData());
}

void TestSoapCli::searchAsDoctor() {
    m_server.clearRequests();
    const Run r = run(serverArgs() + QStringList{u"search"_s, u"doctor"_s, u"DOC1"_s, u"pw"_s, u"--from"_s,
                                                 u"05/03/2024"_s, u"--number"_s, u"null"_s});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(r.out).object().value(u"m_nNbTotalExamens"_s).toInt(), 2);
    const QList<HttpRequest> posts = m_server.posts();
    // One post for the sign-in and one for the search, in that order, so index 1 below is the
    // search.
    QCOMPARE(posts.size(), 2);
    const XmlElement search = sentOperation(posts.at(1).body);
    QCOMPARE(search.child(u"modeRecherche"_s)->text, u"MODE_PRESCRIPTEUR"_s);
    // The command line only gives DOC1. The id u-17 comes from the sign-in answer, so this shows
    // the client carries the server's identity over into the search.
    QCOMPARE(search.child(u"infosMedecin"_s)->child(u"m_sUserId"_s)->text, u"u-17"_s);
    const XmlElement *c = search.child(u"criteres"_s);
    // The typed "null" reaches the server as the text NULL in capitals.
    QCOMPARE(c->child(u"m_sNumeroExamen"_s)->text, u"NULL"_s);
    // A start date without an end date selects the single-day search; searchSendsTheFormsCriteria
    // shows that an end date alone selects the period instead.
    QCOMPARE(c->child(u"m_bRechJourDateExamen"_s)->text, u"true"_s);
    // Dates are typed day first: 05/03/2024 is 5 March and is sent as 2024-03-05 at noon. Only the
    // beginning is compared, which leaves out any fraction or zone offset.
    QVERIFY(c->child(u"m_DebutDateExamen"_s)->text.startsWith(u"2024-03-05T12:00:00"_s));
}

void TestSoapCli::searchSendsTheFormsCriteria() {
    // What the application's exam list sends for a form where only the end date was ticked: the
    // texts empty, the unticked dates the moment of the search, every date at noon.
    m_server.clearRequests();
    // Taken before the client starts, so a run that crosses midnight can only yield this date or
    // the next one, the two accepted below.
    const QDate today = QDate::currentDate();
    const Run r = run(serverArgs() + QStringList{u"search"_s, u"radiologist"_s, u"DOC1"_s, u"pw"_s, u"--to"_s,
                                                 u"28/02/2024"_s});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QList<HttpRequest> posts = m_server.posts();
    QCOMPARE(posts.size(), 2);
    const XmlElement search = sentOperation(posts.at(1).body);
    QCOMPARE(search.child(u"modeRecherche"_s)->text, u"MODE_RADIOLOGUE"_s);
    const XmlElement *c = search.child(u"criteres"_s);
    QVERIFY(c);
    for (const QString &text :
         {u"m_sNomPrenomPatient"_s, u"m_sModalite"_s, u"m_sNumeroExamen"_s, u"m_sStatut"_s}) {
        // An unfilled text must be sent as a present, empty element; a missing or nil one fails
        // here.
        QVERIFY2(c->child(text) && !c->child(text)->nil, qPrintable(text));
        QCOMPARE(c->child(text)->text, u""_s);
    }
    // Converts to local time, so the noon checks hold whatever offset the client wrote. A missing
    // or nil element gives an invalid date, which fails the comparisons below instead of crashing.
    auto sentDate = [&](const QString &name) {
        const XmlElement *e = c->child(name);
        return e && !e->nil ? QDateTime::fromString(e->text, Qt::ISODateWithMs).toLocalTime() : QDateTime();
    };
    QCOMPARE(sentDate(u"m_FinDateExamen"_s), QDateTime(QDate(2024, 2, 28), QTime(12, 0)));
    for (const QString &unticked :
         {u"m_DebutDateExamen"_s, u"m_DebutDateDeNaissance"_s, u"m_FinDateDeNaissance"_s}) {
        const QDateTime d = sentDate(unticked);
        QVERIFY2(d.isValid(), qPrintable(unticked));
        QVERIFY2(d.date() >= today && d.date() <= today.addDays(1), qPrintable(unticked));
        QCOMPARE(d.time().hour(), 12);
    }
    QCOMPARE(c->child(u"m_bRechPeriodeDateExamen"_s)->text, u"true"_s);
    QCOMPARE(c->child(u"m_bRechJourDateExamen"_s)->text, u"false"_s);
    QCOMPARE(c->child(u"m_bRechPeriodeDDN"_s)->text, u"false"_s);
    QCOMPARE(c->child(u"m_bDisponible"_s)->text, u"true"_s);
}

void TestSoapCli::serverSessionMasked() {
    const Run r = run(serverArgs() + QStringList{u"doctor"_s, u"DOC1"_s, u"pw"_s});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject json = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(json.value(u"m_rechMed"_s).toObject().value(u"m_sIdentifiant"_s).toString(), u"DOC1"_s);
    QCOMPARE(json.value(u"m_rechMed"_s).toObject().value(u"m_sUserId"_s).toString(), u"********"_s);
    // The id is hidden from the output even though the client needs it for searching, as
    // searchAsDoctor shows.
    QVERIFY(!r.out.contains("u-17") && !r.err.contains("u-17"));
}

void TestSoapCli::refusedSearchSignInIsAResult_data() {
    // "as" is the word typed after "search" and "operation" the sign-in it leads to: a folder
    // search signs in as a patient, a doctor search as a doctor.
    QTest::addColumn<QString>("as");
    QTest::addColumn<QString>("operation");
    QTest::newRow("doctor") << u"doctor"_s << u"ConnexionMedecin"_s;
    QTest::newRow("patient file") << u"folder"_s << u"ConnexionPatient"_s;
}

void TestSoapCli::refusedSearchSignInIsAResult() {
    QFETCH(QString, as);
    QFETCH(QString, operation);
    const HttpAnswer ok = m_server.answers.value(operation);
    QByteArray refusal = ok.body;
    refusal.replace("<a:m_CodeRet>RET_OK</a:m_CodeRet>", "<a:m_CodeRet>RET_BAD_PASSWORD</a:m_CodeRet>");
    // replace() does nothing when the text is not found, so make sure the answer really became a
    // refusal.
    QVERIFY(refusal != ok.body);
    m_server.answers.insert(operation, HttpAnswer::xml(refusal));
    m_server.clearRequests();
    const Run r = run(serverArgs() + QStringList{u"search"_s, as, u"DOC1"_s, u"wrong"_s});
    // Restore before the first check: QCOMPARE returns from the function when it fails, which
    // would leave the refusal in place for later tests.
    m_server.answers.insert(operation, ok);
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(QJsonDocument::fromJson(r.out).object().value(u"m_CodeRet"_s).toString(), u"RET_BAD_PASSWORD"_s);
    QVERIFY2(r.err.contains("sign-in refused: RET_BAD_PASSWORD"), r.err.constData());
    QVERIFY2(!r.err.contains("fault"), r.err.constData());
    QCOMPARE(m_server.posts().size(), 1); // no search after a refusal
}

void TestSoapCli::bookmarksOnlyOnEveryExamSignIn_data() {
    QTest::addColumn<QStringList>("command");
    // Three commands that all sign in through ConnexionPatient, so each must pass the option on.
    QTest::newRow("patient") << QStringList{u"patient"_s, u"PAT001"_s, u"s3cret"_s};
    QTest::newRow("search folder") << QStringList{u"search"_s, u"folder"_s, u"PAT001"_s, u"s3cret"_s};
    QTest::newRow("fetch-series") << QStringList{u"fetch-series"_s, u"PAT001"_s, u"s3cret"_s};
}

void TestSoapCli::bookmarksOnlyOnEveryExamSignIn() {
    QFETCH(QStringList, command);
    // Both values are tried because the flag has to be sent as an explicit "false" when the option
    // is absent.
    for (const bool bookmarks : {false, true}) {
        m_server.clearRequests();
        const Run r =
            run(serverArgs() + (bookmarks ? QStringList{u"--bookmarks-only"_s} : QStringList{}) + command);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QList<HttpRequest> posts = m_server.posts();
        QVERIFY(!posts.isEmpty());
        const XmlElement signIn = sentOperation(posts.at(0).body);
        QCOMPARE(signIn.name, u"ConnexionPatient"_s);
        QCOMPARE(signIn.child(u"bBookmarksOnly"_s)->text, bookmarks ? u"true"_s : u"false"_s);
    }
}

void TestSoapCli::fetchSeries() {
    const Run r =
        run(serverArgs() + QStringList{u"fetch-series"_s, u"PAT001"_s, u"s3cret"_s, u"--series"_s, u"0"_s});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(r.out.contains("images=2 failed=0"), r.out.constData());
    // The rate differs from run to run, so only its label is checked.
    QVERIFY(r.out.contains("images_per_second="));
}

void TestSoapCli::failedPicturesKeepTheirSignaturesOutOfStderr() {
    // Two signed addresses that fail: one the server refuses (404), one on a port nobody listens
    // on (the transfer's error names the address). stderr says which picture and its path, never
    // the query with the signature.
    const quint16 closed = mirelo::testing::freePort();
    QVERIFY(closed);
    // The address is pasted into XML, so its ampersands are written as &amp;amp; and the client
    // reads them back as plain ones.
    const QByteArray refused = "http://127.0.0.1:" + QByteArray::number(m_server.serverPort()) +
                               "/wado/gone.jpg?objectUID=1.2.3&amp;expires=99&amp;sig=0a1b2c3d4e5f";
    const QByteArray unreachable = "http://127.0.0.1:" + QByteArray::number(closed) +
                                   "/wado/far.jpg?objectUID=1.2.4&amp;sig=9f8e7d6c5b4a";
    QByteArray answer = fixture(u"answers/connexion-patient-ok.xml"_s);
    answer.replace("<a:m_sPassword i:nil=\"true\"/>", "<a:m_sPassword>s3cret</a:m_sPassword>");
    answer.replace("<a:m_sCheminCompletModeWado i:nil=\"true\"/>",
                   "<a:m_sCheminCompletModeWado>" + refused + "</a:m_sCheminCompletModeWado>");
    // Fills the element that is empty rather than nil. The address inserted just above is no
    // longer empty, so this second replacement leaves it alone.
    answer.replace("<a:m_sCheminCompletModeWado></a:m_sCheminCompletModeWado>",
                   "<a:m_sCheminCompletModeWado>" + unreachable + "</a:m_sCheminCompletModeWado>");
    const HttpAnswer before = m_server.answers.value(u"ConnexionPatient"_s);
    m_server.answers.insert(u"ConnexionPatient"_s, HttpAnswer::xml(answer));
    // Runs on every way out, including the early return of a failed check. It refers to "before",
    // which is declared earlier and therefore outlives it.
    auto restore = qScopeGuard([&] { m_server.answers.insert(u"ConnexionPatient"_s, before); });

    const Run r = run(serverArgs() + QStringList{u"fetch-series"_s, u"PAT001"_s, u"s3cret"_s});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.out.contains("images=0 failed=2"), r.out.constData());
    // Pictures are numbered from 1, and the address is cut before the question mark.
    QVERIFY2(r.err.contains("failed: image 1 (http://127.0.0.1:" + QByteArray::number(m_server.serverPort()) +
                            "/wado/gone.jpg): HTTP 404"),
             r.err.constData());
    // Ends at the colon because the wording of the transfer error is not fixed.
    QVERIFY2(r.err.contains("failed: image 2 (http://127.0.0.1:" + QByteArray::number(closed) +
                            "/wado/far.jpg): "),
             r.err.constData());
    // Parameter names are searched as well as the signatures, so even a partly printed query is
    // caught.
    for (const char *secret : {"sig=", "0a1b2c3d4e5f", "9f8e7d6c5b4a", "objectUID", "expires"})
        QVERIFY2(!r.err.contains(secret), r.err.constData());
}

void TestSoapCli::fetchSeriesLetsEachPictureGo() {
    // Eighty pictures of 16 MB each once decoded (1.3 GB together): the client counts each one
    // and lets it go, so its peak stays far below what keeping them would take (the bound leaves
    // room for the allocator's and the sanitizers' own keeping of freed memory).
    constexpr int kPictures = 80;
    QImage img(2048, 2048, QImage::Format_RGB32);
    // A single colour compresses to a small PNG, so little is transferred although each picture
    // takes 2048 x 2048 x 4 = 16,777,216 bytes once decoded.
    img.fill(qRgb(40, 90, 160));
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    QVERIFY(img.save(&b, "PNG"));
    HttpAnswer picture;
    picture.contentType = "image/png";
    picture.body = png;
    QByteArray images;
    for (int i = 0; i < kPictures; ++i) {
        const QByteArray path = "/big/im" + QByteArray::number(i) + ".png";
        m_server.files.insert(path, picture);
        images += "<a:ImageResu><a:m_sCheminCompletSaufRacine>" + path +
                  "</a:m_sCheminCompletSaufRacine></a:ImageResu>";
    }
    QByteArray answer = fixture(u"answers/connexion-patient-ok.xml"_s);
    // Start just after the opening tag and replace up to the closing one, so the eighty images
    // take the place of those in the fixture instead of joining them.
    const qsizetype from = answer.indexOf("<a:m_ListeImages>") + qsizetype(strlen("<a:m_ListeImages>"));
    answer.replace(from, answer.indexOf("</a:m_ListeImages>") - from, images);
    const HttpAnswer before = m_server.answers.value(u"ConnexionPatient"_s);
    m_server.answers.insert(u"ConnexionPatient"_s, HttpAnswer::xml(answer));
    auto restore = qScopeGuard([&] { m_server.answers.insert(u"ConnexionPatient"_s, before); });

    const Run r = run(serverArgs() +
                      QStringList{u"fetch-series"_s, u"PAT001"_s, u"s3cret"_s, u"--concurrency"_s, u"2"_s});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // The client reports decoded bytes, not transferred ones: 80 x 16,777,216 = 1,342,177,280.
    // This also shows that every picture really was decoded, without which the memory bound would
    // mean little.
    QVERIFY2(r.out.contains("images=80 failed=0 bytes=" +
                            QByteArray::number(qint64(kPictures) * img.sizeInBytes())),
             r.out.constData());
    // The largest resident size of any child this test process has waited for, in kilobytes.
    rusage usage{};
    QCOMPARE(getrusage(RUSAGE_CHILDREN, &usage), 0);
    const qint64 peakMb = qint64(usage.ru_maxrss) / 1024;
    qInfo("mirelo-cli peaked at %lld MB", peakMb);
    // Keeping all the pictures would take 1280 MB in this unit, well above the bound.
    QVERIFY2(peakMb < 900, qPrintable(u"mirelo-cli peaked at %1 MB"_s.arg(peakMb)));
}

// These rows go without serverArgs, since each must be rejected for its arguments alone. The CA
// file row relies on there being no none.pem in the working directory.
void TestSoapCli::usage_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no command") << QStringList{};
    QTest::newRow("unknown command") << QStringList{u"reboot"_s};
    QTest::newRow("missing password") << QStringList{u"patient"_s, u"PAT001"_s};
    QTest::newRow("bad scheme") << QStringList{u"--scheme"_s, u"ftp"_s, u"doctor"_s, u"a"_s, u"b"_s};
    QTest::newRow("missing CA file") << QStringList{u"--ca-file"_s, u"none.pem"_s, u"doctor"_s, u"a"_s,
                                                    u"b"_s};
}

void TestSoapCli::usage() {
    QFETCH(QStringList, args);
    const Run r = run(args);
    QCOMPARE(r.exitCode, 1);
    QVERIFY(!r.err.isEmpty());
}

// The guiless main provides the QCoreApplication that applicationDirPath() and the server's event
// loop need, without requiring a display.
QTEST_GUILESS_MAIN(TestSoapCli)
#include "tst_soap_cli.moc"
