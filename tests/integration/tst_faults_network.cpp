// Network faults against the client's proxies: the real mirelo-server (stopped mid-session, and
// serving TLS with bad certificates), and small in-test peers that misbehave on purpose (never
// answer, send half an answer, answer a description with an HTML page). Every call must end,
// once, with a fault that says what happened; nothing is accepted that should not be.
#include "services/serviceconnexion/ServiceConnexion.h"
#include "services/soap/ServiceDescription.h"
#include "services/soap/SoapEnvelope.h"
#include "shell/Mirelo.h"
#include "utils/ImageCache.h"
#include "utils/Network.h"
#include "valueObjects/Examen.h"
#include "valueObjects/ImageResu.h"
#include "valueObjects/RetourExamen.h"
#include "valueObjects/SerieImage.h"

#include "Cleanup.h"
#include "LoopbackHttpServer.h"
#include "ServerProcess.h"
#include "TestCertificates.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace mirelo;
using mirelo::testing::ServerProcess;
using ::testing::HttpAnswer;
using ::testing::HttpRequest;
using ::testing::LoopbackHttpServer;
using ::testing::restoreNetworkDefaults;
using ::testing::TestCertificates;
using namespace Qt::StringLiterals;

namespace {

// Upper bound in milliseconds for most waits. The QTRY macros return as soon as their condition
// holds, so a high value only slows a failing run. It has to stay well above the 400 ms transfer
// timeout set in silentPeerEndsAtTheTimeOut, or the wait could give up before the client does.
constexpr int kWait = 20000;

// A loopback peer that answers descriptions (GET) and calls (POST) with what a test scripts.
class Peer : public LoopbackHttpServer {
public:
    // The handler reads onGet and onPost afresh for each request, so a test can change an answer
    // while the peer is running, as halfAnAnswerThenClose does for its second call. Any method
    // other than GET gets onPost. The lambda holds this, so a Peer must stay where it was
    // constructed.
    Peer() {
        setHandler([this](const HttpRequest &r) { return r.method == "GET" ? onGet : onPost; });
    }
    HttpAnswer onGet = HttpAnswer::xml({});
    HttpAnswer onPost = HttpAnswer::xml({});
};

// One bounded GET or POST through a manager of the test's own.
QByteArray fetch(const QUrl &url, const QByteArray &host, const QByteArray &soapAction = {},
                 const QByteArray &body = {}) {
    // An empty soapAction selects GET, anything else selects POST. Errors are not reported: the
    // result is whatever bytes arrived, possibly none, so callers must check the content before
    // using it, as the tests do by looking for "definitions" or "RET_OK".
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    request.setTransferTimeout(kWait);
    // The URL decides where the connection goes, while this header decides which host the server
    // believes it was called by. describedAt depends on that difference. When empty, Qt writes the
    // header from the URL.
    if (!host.isEmpty())
        request.setRawHeader("Host", host);
    QNetworkReply *reply = nullptr;
    if (soapAction.isEmpty()) {
        reply = nam.get(request);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"text/xml; charset=utf-8"_s);
        // SOAP 1.1 carries the action as a quoted string, so the quotes are part of the header
        // value.
        request.setRawHeader("SOAPAction", '"' + soapAction + '"');
        reply = nam.post(request, body);
    }
    // The spy can be attached after sending because the reply makes progress in the event loop,
    // which does not run before wait(). The isFinished() check avoids waiting for a signal that
    // has already been emitted.
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        done.wait(kWait);
    const QByteArray out = reply->readAll();
    delete reply;
    return out;
}

} // namespace

// The tests share one data directory and one server, both set up in initTestCase. A test that
// stops a server, or needs it to speak TLS, starts its own from the same directory, so m_server
// stays up for describedAt and realAnswer in the tests that follow.
class TestFaultsNetwork : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void realServerSignsIn();
    void serverKilledWithCallsInFlight();
    void serverStopsInTheMiddleOfA500ImageSeries();
    void silentPeerEndsAtTheTimeOut_data();
    void silentPeerEndsAtTheTimeOut();
    void halfAnAnswerThenClose_data();
    void halfAnAnswerThenClose();
    void htmlPageForTheDescription_data();
    void htmlPageForTheDescription();
    void badCertificatesAreRefused_data();
    void badCertificatesAreRefused();

private:
    // The real server's description as it would name a peer at peerBase, and a real answer.
    QByteArray describedAt(const QString &peerBase) const;
    QByteArray realAnswer() const;
    // Returns at once with a call that is still pending; the caller has to run the event loop
    // until isFinished(). The arguments are the same four values that realAnswer writes by hand,
    // so the answer captured there fits this call.
    PendingCallPtr signIn(ServiceConnexion &proxy) const {
        return proxy.ConnexionPatient(m_identifier, m_password, false, u""_s);
    }

    // Declared before m_server and therefore destroyed after it, so the directory is removed only
    // once the server object is gone.
    QTemporaryDir m_data;
    ServerProcess m_server;
    QString m_identifier, m_password;
};

// A failed check here makes Qt Test skip every test function, so the tests can rely on the
// credentials and on a running m_server.
void TestFaultsNetwork::initTestCase() {
    QVERIFY(m_data.isValid());
    const ServerProcess::InitOutcome init = ServerProcess::init(m_data.path());
    QVERIFY(init.finished);
    // The identifier is fixed in the pattern so that another account in the output cannot match.
    // The password is the next run of non-blank characters.
    QCOMPARE(init.exitCode, 0);
    // "account  exam  EX-2026113  <password>  exam 2026113, MARTIN Paul"
    const auto m = QRegularExpression(u"account\\s+exam\\s+(EX-2026113)\\s+(\\S+)"_s).match(init.output);
    QVERIFY(m.hasMatch());
    m_identifier = m.captured(1);
    m_password = m.captured(2);
    QVERIFY(m_server.start(ServerProcess::serveArgs(m_data.path())));
}

// Runs after each test function and data row, whether it passed or failed. Tests change settings
// through static functions of Network, such as the short timeout and the extra CA, and these would
// otherwise carry over into the next test.
void TestFaultsNetwork::cleanup() {
    restoreNetworkDefaults();
}

QByteArray TestFaultsNetwork::describedAt(const QString &peerBase) const {
    return fetch(QUrl(m_server.baseUrl() + u"/ServiceConnexion.svc?singleWsdl"_s),
                 QUrl(peerBase).authority().toLatin1());
}

// Returns an empty array when any step fails, so callers must check the bytes. The description is
// requested under the server's own address, which makes the endpoint used at the end the real
// server and not a peer.
QByteArray TestFaultsNetwork::realAnswer() const {
    // The request the client writes, sent by hand, so that the test holds the answer's bytes.
    DescriptionParser parser;
    if (!parser.addDocument(QUrl(m_server.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s),
                            describedAt(m_server.baseUrl())))
        return {};
    auto d = parser.build(u"ServiceConnexion"_s, u"BasicHttpBinding_IServiceConnexion"_s);
    if (!d)
        return {};
    const OperationInfo op = d->operations.value(u"ConnexionPatient"_s);
    auto envelope = SoapEnvelope::write(*d, op,
                                        {{u"sIdentifiant"_s, m_identifier},
                                         {u"sPassword"_s, m_password},
                                         {u"bBookmarksOnly"_s, false},
                                         {u"sIdExamen"_s, u""_s}});
    if (!envelope)
        return {};
    // The empty host leaves the header to Qt, and the operation's action is what turns this fetch
    // into a POST.
    return fetch(d->endpoint, {}, op.soapAction.toUtf8(), envelope.value());
}

void TestFaultsNetwork::realServerSignsIn() {
    // The control for every fault below: the same call against the real server succeeds.
    ServiceConnexion proxy;
    proxy.setWsdl(m_server.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    QTRY_VERIFY_WITH_TIMEOUT(call->isFinished(), kWait);
    QVERIFY2(!call->isFault(), qPrintable(call->fault().faultString));
    const auto result = recordCast<RetourExamen>(call->result());
    QVERIFY(result);
    // The comparison is against an optional, so an answer with no return code fails here just as a
    // wrong code does.
    QCOMPARE(result->m_CodeRet(), std::optional<QString>(u"RET_OK"_s));
}

void TestFaultsNetwork::serverKilledWithCallsInFlight() {
    ServerProcess server;
    QVERIFY(server.start(ServerProcess::serveArgs(m_data.path())));
    ServiceConnexion proxy;
    proxy.setWsdl(server.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    // One completed call proves that this server answers before it is stopped, so the later faults
    // can be put down to the stop.
    const PendingCallPtr first = signIn(proxy);
    QTRY_VERIFY_WITH_TIMEOUT(first->isFinished(), kWait);
    QVERIFY2(!first->isFault(), qPrintable(first->fault().faultString));

    // Twenty sign-ins leave, and the server dies under them.
    QList<PendingCallPtr> calls;
    for (int i = 0; i < 20; ++i)
        calls.append(signIn(proxy));
    // One pass of the event loop promises neither that all twenty requests were sent nor that none
    // was answered. The loop below therefore accepts both outcomes.
    QTest::qWait(0); // let the requests leave before the server goes
    server.stop();
    for (const PendingCallPtr &c : std::as_const(calls)) {
        QTRY_VERIFY_WITH_TIMEOUT(c->isFinished(), kWait);
        // Each call must end with either a result or a Request fault. Any other code, a timeout
        // included, fails the test, and so does a call that never finishes.
        if (c->isFault())
            QCOMPARE(c->fault().faultCode, FaultCodes::Request);
        else
            QVERIFY(c->result());
    }
    // With the server gone, a new call is refused cleanly, and one to a new server works again.
    const PendingCallPtr refused = signIn(proxy);
    QTRY_VERIFY_WITH_TIMEOUT(refused->isFinished(), kWait);
    QVERIFY(refused->isFault());
    QCOMPARE(refused->fault().faultCode, FaultCodes::Request);
    QVERIFY(!refused->fault().faultString.isEmpty());
    // The same object is started again, and baseUrl() is read after that for a new proxy, so
    // nothing assumes that the address stayed the same.
    QVERIFY(server.start(ServerProcess::serveArgs(m_data.path())));
    ServiceConnexion again;
    again.setWsdl(server.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr back = signIn(again);
    QTRY_VERIFY_WITH_TIMEOUT(back->isFinished(), kWait);
    QVERIFY2(!back->isFault(), qPrintable(back->fault().faultString));
}

void TestFaultsNetwork::serverStopsInTheMiddleOfA500ImageSeries() {
    ServerProcess server;
    QVERIFY(server.start(ServerProcess::serveArgs(m_data.path())));
    ServiceConnexion proxy;
    proxy.setWsdl(server.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    QTRY_VERIFY_WITH_TIMEOUT(call->isFinished(), kWait);
    QVERIFY2(!call->isFault(), qPrintable(call->fault().faultString));
    const ExamenPtr exam = recordCast<RetourExamen>(call->result())->m_Examen();
    QVERIFY(exam);
    QList<ImageResuPtr> images;
    // If no series has exactly 500 images the list stays empty, and the size check below stops the
    // test.
    for (const SerieImagePtr &serie : exam->m_ListeSeriesItems())
        if (serie->m_ListeImagesItems().size() == 500)
            images = serie->m_ListeImagesItems();
    QCOMPARE(images.size(), 500);

    // The series viewer's way: every image of the series asked for at once, each request held
    // while shown, the progress counted from the outcomes.
    ImageCache cache;
    // The limit lies well above the 500 images, so that no picture is dropped for lack of room
    // before cache.contains() is checked at the end.
    cache.setMaxEntries(2000);
    QList<ImageRequestPtr> requests;
    int completed = 0, failed = 0;
    const int stopAfter = 100;
    for (const ImageResuPtr &image : std::as_const(images)) {
        // A WADO address is used as it stands. Otherwise the path is appended directly to the base
        // URL, which has no trailing slash, so the path has to bring its own leading one.
        const QString wado = image->m_sCheminCompletModeWado().value_or(QString());
        const QString url = wado.isEmpty()
                                ? server.baseUrl() + image->m_sCheminCompletSaufRacine().value_or(QString())
                                : wado;
        const ImageRequestPtr r = cache.request(url);
        // A request that had already failed would not signal the handlers connected below, and the
        // total would then never reach 500.
        QVERIFY2(!r->isFailed(), qPrintable(r->errorString()));
        connect(r.data(), &ImageRequest::completed, this, [&] {
            // Equality makes the kill happen once, at the 100th completion. kill() does not wait
            // for the process to exit, which is why its state is polled after the series has
            // ended.
            if (++completed == stopAfter)
                server.process().kill(); // the server vanishes in the middle of the series
        });
        connect(r.data(), &ImageRequest::failed, this, [&] { ++failed; });
        requests.append(r);
    }
    // The progress ends: every request reaches an outcome, none stays pending.
    QTRY_VERIFY_WITH_TIMEOUT(completed + failed == 500, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(server.process().state(), QProcess::NotRunning, kWait);
    // More than 100 may complete, since answers that had already arrived when the server was
    // killed can still be delivered.
    QVERIFY(completed >= stopAfter);
    QVERIFY2(failed > 0, "the server was stopped after the whole series had arrived");
    QCOMPARE(cache.pendingCount(), 0);
    // What was fetched stays: each complete request keeps its picture, in the cache too.
    for (const ImageRequestPtr &r : std::as_const(requests)) {
        // The inequality of two booleans acts as an exclusive or: a request that is both complete
        // and failed is rejected, and so is one that is neither.
        QVERIFY(r->isComplete() != r->isFailed());
        if (r->isComplete()) {
            QVERIFY(!r->image().isNull());
            QVERIFY(cache.contains(r->url()));
        } else {
            QVERIFY(!r->errorString().isEmpty());
        }
    }
    qInfo("series of 500: %d images shown, %d failed after the server stopped", completed, failed);
}

void TestFaultsNetwork::silentPeerEndsAtTheTimeOut_data() {
    QTest::addColumn<bool>("silentDescription");
    QTest::newRow("description never answered") << true;
    QTest::newRow("call never answered") << false;
}

void TestFaultsNetwork::silentPeerEndsAtTheTimeOut() {
    QFETCH(bool, silentDescription);
    Peer peer;
    QVERIFY(peer.start());
    // The description is fetched from the real server before the peer is made silent and before
    // the timeout is shortened. In the second row it leads the client to post its call to this
    // peer.
    peer.onGet.body = describedAt(peer.baseUrl());
    QVERIFY(peer.onGet.body.contains("definitions"));
    (silentDescription ? peer.onGet : peer.onPost).behaviour = HttpAnswer::NoAnswer;
    // At 400 ms against a wait of 20000 ms, a call that finishes in time was ended by the client's
    // own timeout and not by the test's patience.
    Network::setTransferTimeout(400);
    ServiceConnexion proxy;
    proxy.setWsdl(peer.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    QTRY_VERIFY_WITH_TIMEOUT(call->isFinished(), kWait);
    QVERIFY(call->isFault());
    QCOMPARE(call->fault().faultCode, FaultCodes::Timeout);
    // What the user reads.
    QCOMPARE(Mirelo::errorMessage(u"Connexion"_s, FaultEvent{call->fault()}),
             u"Connexion: Request Time out"_s);
    // A silent description means one GET and no call; a silent call means one GET and one POST. A
    // higher count would show that the client had retried.
    QCOMPARE(peer.requests().size(), silentDescription ? 1 : 2);
}

void TestFaultsNetwork::halfAnAnswerThenClose_data() {
    QTest::addColumn<int>("behaviour");
    QTest::newRow("length announced, half sent") << int(HttpAnswer::CutBody);
    QTest::newRow("no length, half sent, closed") << int(HttpAnswer::NoLength);
}

void TestFaultsNetwork::halfAnAnswerThenClose() {
    QFETCH(int, behaviour);
    Peer peer;
    QVERIFY(peer.start());
    peer.onGet.body = describedAt(peer.baseUrl());
    // Taken from the real server, so the peer cuts an answer that is known to be good when whole.
    const QByteArray answer = realAnswer();
    QVERIFY(answer.contains("RET_OK"));
    // With CutBody the peer gets the whole body and does the cutting itself. With NoLength the cut
    // is made here: an answer of 1001 bytes becomes its first 500.
    peer.onPost.behaviour = HttpAnswer::Behaviour(behaviour);
    // Without a length, the half is all that is sent before the close.
    peer.onPost.body = behaviour == HttpAnswer::NoLength ? answer.left(answer.size() / 2) : answer;
    ServiceConnexion proxy;
    proxy.setWsdl(peer.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    QTRY_VERIFY_WITH_TIMEOUT(call->isFinished(), kWait);
    QVERIFY2(call->isFault(), "half an answer was taken for a whole one");
    // Both codes are accepted because the cut can show at different levels. A body shorter than
    // its announced length can be seen as a transport error, while without a length the close
    // looks like a normal end and only the incomplete XML gives it away.
    QVERIFY2(call->fault().faultCode == FaultCodes::Response ||
                 call->fault().faultCode == FaultCodes::Request,
             qPrintable(call->fault().faultCode));
    QVERIFY(!call->fault().faultString.isEmpty());
    QVERIFY(!call->result());

    // The whole answer from the same peer is read: the fault came from the cut alone.
    peer.onPost.behaviour = HttpAnswer::Normal;
    peer.onPost.body = answer;
    const PendingCallPtr whole = signIn(proxy);
    QTRY_VERIFY_WITH_TIMEOUT(whole->isFinished(), kWait);
    QVERIFY2(!whole->isFault(), qPrintable(whole->fault().faultString));
}

void TestFaultsNetwork::htmlPageForTheDescription_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    // With status 200 the transfer itself succeeded and only the content is wrong, hence a
    // Description fault. With 502 the HTTP status already marks the failure, hence a Request
    // fault.
    QTest::newRow("captive portal page, 200") << 200 << FaultCodes::Description;
    QTest::newRow("proxy error page, 502") << 502 << FaultCodes::Request;
}

void TestFaultsNetwork::htmlPageForTheDescription() {
    QFETCH(int, status);
    QFETCH(QString, code);
    Peer peer;
    QVERIFY(peer.start());
    // This assignment replaces the whole answer, content type included, so the HTML type has to be
    // set after it.
    peer.onGet = HttpAnswer::xml("<!DOCTYPE html><html><head><title>Sign in to the network</title></head>"
                                 "<body><p>Please accept the terms.</p></body></html>",
                                 status);
    peer.onGet.contentType = "text/html; charset=utf-8";
    ServiceConnexion proxy;
    proxy.setWsdl(peer.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    QTRY_VERIFY_WITH_TIMEOUT(call->isFinished(), kWait);
    QVERIFY(call->isFault());
    QCOMPARE(call->fault().faultCode, code);
    QVERIFY(!call->fault().faultString.isEmpty());
    QCOMPARE(peer.requests().size(), 1); // no call was sent to a page
}

void TestFaultsNetwork::badCertificatesAreRefused_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("reason"); // what the fault names, so the refusal is the certificate's
    // Without a row that succeeds, the refusals below could come from a TLS setup that never
    // works.
    QTest::newRow("valid, from the trusted test CA (control)")
        << int(TestCertificates::SignedByCa) << true << QString();
    QTest::newRow("expired") << int(TestCertificates::Expired) << false << u"expired"_s;
    QTest::newRow("self-signed") << int(TestCertificates::SelfSigned) << false << u"self-signed"_s;
    QTest::newRow("wrong host") << int(TestCertificates::WrongHost) << false << u"host name"_s;
}

void TestFaultsNetwork::badCertificatesAreRefused() {
    QFETCH(int, kind);
    QFETCH(bool, accepted);
    QFETCH(QString, reason);
    TestCertificates certs;
    QVERIFY(certs.isValid());
    if (!TestCertificates::opensslAvailable())
        QSKIP("openssl is not installed (scripts/setup.sh installs it)");
    // The CA is made first because the control row's certificate is signed by it.
    QVERIFY(certs.makeCa());
    QVERIFY(certs.make(u"server"_s, TestCertificates::Kind(kind)));
    // The CA is added for every row, so the bad certificates are judged with the same trust as the
    // control and cannot fail merely because this step was left out.
    QVERIFY(Network::addCaCertificatesFromFile(certs.caPath()));

    ServerProcess server;
    QVERIFY(
        server.start(ServerProcess::serveArgs(m_data.path(), {u"--tls-cert"_s, certs.certPath(u"server"_s),
                                                              u"--tls-key"_s, certs.keyPath(u"server"_s)})));
    // Guards the control row: over plain http the sign-in could succeed without any certificate
    // being checked.
    QVERIFY(server.baseUrl().startsWith(u"https://"_s));
    ServiceConnexion proxy;
    proxy.setWsdl(server.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    QTRY_VERIFY_WITH_TIMEOUT(call->isFinished(), kWait);
    if (accepted) {
        QVERIFY2(!call->isFault(), qPrintable(call->fault().faultString));
    } else {
        QVERIFY2(call->isFault(), "a bad certificate was accepted");
        QCOMPARE(call->fault().faultCode, FaultCodes::Certificate);
        // The fault code is the same for all three bad kinds, so the text is checked too. An
        // expired certificate refused for some other reason would fail here.
        QVERIFY2(call->fault().faultString.contains(reason, Qt::CaseInsensitive),
                 qPrintable(call->fault().faultString));
        QVERIFY(!call->result());
    }
}

// Provides an event loop without a GUI application, so the tests run without a display.
QTEST_GUILESS_MAIN(TestFaultsNetwork)
#include "tst_faults_network.moc"
