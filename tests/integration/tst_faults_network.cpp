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

#include "ServerProcess.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace mirelo;
using mirelo::testing::ServerProcess;
using namespace Qt::StringLiterals;

namespace {

constexpr int kWait = 20000;

// A loopback peer that answers descriptions and calls with what a test scripts.
class Peer : public QTcpServer {
public:
    enum Behaviour {
        Normal,         // the scripted body, whole
        Silent,         // reads the request and never answers
        HalfWithLength, // announces the whole length, sends half, closes
        HalfUntilClose, // no length: half of the body, then closes
    };
    struct Answer {
        Behaviour behaviour = Normal;
        int status = 200;
        QByteArray contentType = "text/xml; charset=utf-8";
        QByteArray body;
    };
    Answer onGet, onPost;
    int requests = 0;

    bool start() { return listen(QHostAddress::LocalHost, 0); }
    QString baseUrl() const { return u"http://127.0.0.1:%1"_s.arg(serverPort()); }

protected:
    void incomingConnection(qintptr handle) override {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            const auto m =
                QRegularExpression(u"content-length:\\s*(\\d+)"_s, QRegularExpression::CaseInsensitiveOption)
                    .match(QString::fromLatin1(head));
            const qsizetype length = m.hasMatch() ? m.captured(1).toLongLong() : 0;
            if (buffer->size() < end + 4 + length)
                return;
            buffer->clear();
            ++requests;
            answer(socket, head.startsWith("GET") ? onGet : onPost);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void answer(QTcpSocket *socket, const Answer &a) {
        if (a.behaviour == Silent)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + (a.status == 200 ? " OK" : " Error") +
                         "\r\nContent-Type: " + a.contentType + "\r\n";
        const QByteArray half = a.body.left(a.body.size() / 2);
        switch (a.behaviour) {
        case Normal:
            out += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n\r\n" + a.body;
            break;
        case HalfWithLength:
            out += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n\r\n" + half;
            break;
        case HalfUntilClose:
            out += "Connection: close\r\n\r\n" + half;
            break;
        case Silent:
            break;
        }
        socket->write(out);
        if (a.behaviour != Normal) {
            socket->flush();
            socket->disconnectFromHost();
        }
    }
};

// One bounded GET or POST through a manager of the test's own.
QByteArray fetch(const QUrl &url, const QByteArray &host, const QByteArray &soapAction = {},
                 const QByteArray &body = {}) {
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    request.setTransferTimeout(kWait);
    if (!host.isEmpty())
        request.setRawHeader("Host", host);
    QNetworkReply *reply = nullptr;
    if (soapAction.isEmpty()) {
        reply = nam.get(request);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"text/xml; charset=utf-8"_s);
        request.setRawHeader("SOAPAction", '"' + soapAction + '"');
        reply = nam.post(request, body);
    }
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        done.wait(kWait);
    const QByteArray out = reply->readAll();
    delete reply;
    return out;
}

} // namespace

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
    PendingCallPtr signIn(ServiceConnexion &proxy) const {
        return proxy.ConnexionPatient(m_identifier, m_password, false, u""_s);
    }

    QTemporaryDir m_data;
    ServerProcess m_server;
    QString m_identifier, m_password;
};

void TestFaultsNetwork::initTestCase() {
    QVERIFY(m_data.isValid());
    const ServerProcess::InitOutcome init = ServerProcess::init(m_data.path());
    QVERIFY(init.finished);
    QCOMPARE(init.exitCode, 0);
    // "account  exam  EX-2026113  <password>  exam 2026113, MARTIN Paul"
    const auto m = QRegularExpression(u"account\\s+exam\\s+(EX-2026113)\\s+(\\S+)"_s).match(init.output);
    QVERIFY(m.hasMatch());
    m_identifier = m.captured(1);
    m_password = m.captured(2);
    QVERIFY(m_server.start(ServerProcess::serveArgs(m_data.path())));
}

void TestFaultsNetwork::cleanup() {
    Network::setTransferTimeout(Network::kDefaultTransferTimeoutMs);
    Network::setExtraCaCertificates({});
}

QByteArray TestFaultsNetwork::describedAt(const QString &peerBase) const {
    return fetch(QUrl(m_server.baseUrl() + u"/ServiceConnexion.svc?singleWsdl"_s),
                 QUrl(peerBase).authority().toLatin1());
}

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
    return fetch(d->endpoint, {}, op.soapAction.toUtf8(), envelope.value());
}

void TestFaultsNetwork::realServerSignsIn() {
    // The control for every fault below: the same call against the real server succeeds.
    ServiceConnexion proxy;
    proxy.setWsdl(m_server.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    QTRY_VERIFY_WITH_TIMEOUT(call->isFinished(), kWait);
    QVERIFY2(!call->isFault(), qPrintable(call->fault().faultString));
    const auto result = call->result().objectCast<RetourExamen>();
    QVERIFY(result);
    QCOMPARE(result->m_CodeRet(), std::optional<QString>(u"RET_OK"_s));
}

void TestFaultsNetwork::serverKilledWithCallsInFlight() {
    ServerProcess server;
    QVERIFY(server.start(ServerProcess::serveArgs(m_data.path())));
    ServiceConnexion proxy;
    proxy.setWsdl(server.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr first = signIn(proxy);
    QTRY_VERIFY_WITH_TIMEOUT(first->isFinished(), kWait);
    QVERIFY2(!first->isFault(), qPrintable(first->fault().faultString));

    // Twenty sign-ins leave, and the server dies under them.
    QList<PendingCallPtr> calls;
    for (int i = 0; i < 20; ++i)
        calls.append(signIn(proxy));
    QTest::qWait(0); // let the requests leave before the server goes
    server.stop();
    for (const PendingCallPtr &c : std::as_const(calls)) {
        QTRY_VERIFY_WITH_TIMEOUT(c->isFinished(), kWait);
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
    const ExamenPtr exam = call->result().objectCast<RetourExamen>()->m_Examen();
    QVERIFY(exam);
    QList<ImageResuPtr> images;
    for (const SerieImagePtr &serie : exam->m_ListeSeriesItems())
        if (serie->m_ListeImagesItems().size() == 500)
            images = serie->m_ListeImagesItems();
    QCOMPARE(images.size(), 500);

    // The series viewer's way: every image of the series asked for at once, each request held
    // while shown, the progress counted from the outcomes.
    ImageCache cache;
    cache.setMaxEntries(2000);
    QList<ImageRequestPtr> requests;
    int completed = 0, failed = 0;
    const int stopAfter = 100;
    for (const ImageResuPtr &image : std::as_const(images)) {
        const QString wado = image->m_sCheminCompletModeWado().value_or(QString());
        const QString url = wado.isEmpty()
                                ? server.baseUrl() + image->m_sCheminCompletSaufRacine().value_or(QString())
                                : wado;
        const ImageRequestPtr r = cache.request(url);
        QVERIFY2(!r->isFailed(), qPrintable(r->errorString()));
        connect(r.data(), &ImageRequest::completed, this, [&] {
            if (++completed == stopAfter)
                server.process().kill(); // the server vanishes in the middle of the series
        });
        connect(r.data(), &ImageRequest::failed, this, [&] { ++failed; });
        requests.append(r);
    }
    // The progress ends: every request reaches an outcome, none stays pending.
    QTRY_VERIFY_WITH_TIMEOUT(completed + failed == 500, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(server.process().state(), QProcess::NotRunning, kWait);
    QVERIFY(completed >= stopAfter);
    QVERIFY2(failed > 0, "the server was stopped after the whole series had arrived");
    QCOMPARE(cache.pendingCount(), 0);
    // What was fetched stays: each complete request keeps its picture, in the cache too.
    for (const ImageRequestPtr &r : std::as_const(requests)) {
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
    peer.onGet.body = describedAt(peer.baseUrl());
    QVERIFY(peer.onGet.body.contains("definitions"));
    (silentDescription ? peer.onGet : peer.onPost).behaviour = Peer::Silent;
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
    QCOMPARE(peer.requests, silentDescription ? 1 : 2);
}

void TestFaultsNetwork::halfAnAnswerThenClose_data() {
    QTest::addColumn<int>("behaviour");
    QTest::newRow("length announced, half sent") << int(Peer::HalfWithLength);
    QTest::newRow("no length, half sent, closed") << int(Peer::HalfUntilClose);
}

void TestFaultsNetwork::halfAnAnswerThenClose() {
    QFETCH(int, behaviour);
    Peer peer;
    QVERIFY(peer.start());
    peer.onGet.body = describedAt(peer.baseUrl());
    peer.onPost.body = realAnswer();
    QVERIFY(peer.onPost.body.contains("RET_OK"));
    peer.onPost.behaviour = Peer::Behaviour(behaviour);
    ServiceConnexion proxy;
    proxy.setWsdl(peer.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    QTRY_VERIFY_WITH_TIMEOUT(call->isFinished(), kWait);
    QVERIFY2(call->isFault(), "half an answer was taken for a whole one");
    QVERIFY2(call->fault().faultCode == FaultCodes::Response ||
                 call->fault().faultCode == FaultCodes::Request,
             qPrintable(call->fault().faultCode));
    QVERIFY(!call->fault().faultString.isEmpty());
    QVERIFY(!call->result());

    // The whole answer from the same peer is read: the fault came from the cut alone.
    peer.onPost.behaviour = Peer::Normal;
    const PendingCallPtr whole = signIn(proxy);
    QTRY_VERIFY_WITH_TIMEOUT(whole->isFinished(), kWait);
    QVERIFY2(!whole->isFault(), qPrintable(whole->fault().faultString));
}

void TestFaultsNetwork::htmlPageForTheDescription_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("captive portal page, 200") << 200 << FaultCodes::Description;
    QTest::newRow("proxy error page, 502") << 502 << FaultCodes::Request;
}

void TestFaultsNetwork::htmlPageForTheDescription() {
    QFETCH(int, status);
    QFETCH(QString, code);
    Peer peer;
    QVERIFY(peer.start());
    peer.onGet.status = status;
    peer.onGet.contentType = "text/html; charset=utf-8";
    peer.onGet.body = "<!DOCTYPE html><html><head><title>Sign in to the network</title></head>"
                      "<body><p>Please accept the terms.</p></body></html>";
    ServiceConnexion proxy;
    proxy.setWsdl(peer.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    QTRY_VERIFY_WITH_TIMEOUT(call->isFinished(), kWait);
    QVERIFY(call->isFault());
    QCOMPARE(call->fault().faultCode, code);
    QVERIFY(!call->fault().faultString.isEmpty());
    QCOMPARE(peer.requests, 1); // no call was sent to a page
}

void TestFaultsNetwork::badCertificatesAreRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("reason"); // what the fault names, so the refusal is the certificate's
    QTest::newRow("valid, from the trusted test CA (control)") << u"valid"_s << true << QString();
    QTest::newRow("expired") << u"expired"_s << false << u"expired"_s;
    QTest::newRow("self-signed") << u"selfsigned"_s << false << u"self-signed"_s;
    QTest::newRow("wrong host") << u"wronghost"_s << false << u"host name"_s;
}

void TestFaultsNetwork::badCertificatesAreRefused() {
    QFETCH(QString, kind);
    QFETCH(bool, accepted);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto openssl = [&](const QStringList &args) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(u"openssl"_s, args);
        const bool ok =
            p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok)
            qWarning("openssl %s: %s", qPrintable(args.join(u' ')), p.readAll().constData());
        return ok;
    };
    auto write = [&](const QString &name, const QByteArray &content) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    };
    if (!openssl({u"version"_s}))
        QSKIP("openssl is not installed (scripts/setup.sh installs it)");
    const QStringList ec{u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s,
                         u"-nodes"_s};
    // The test CA, trusted by the client for this test only.
    QVERIFY(openssl(QStringList{u"req"_s, u"-x509"_s} + ec +
                    QStringList{u"-keyout"_s, u"ca.key"_s, u"-out"_s, u"ca.pem"_s, u"-days"_s, u"2"_s,
                                u"-subj"_s, u"/CN=Mirelo Fault Test CA"_s, u"-addext"_s,
                                u"basicConstraints=critical,CA:TRUE"_s, u"-addext"_s,
                                u"keyUsage=critical,keyCertSign,cRLSign"_s}));
    const bool wrongHost = kind == u"wronghost"_s;
    QVERIFY(write(u"ext.cnf"_s, wrongHost ? "subjectAltName=DNS:wrong.example\nbasicConstraints=CA:FALSE\n"
                                          : "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"));
    const QString cn = wrongHost ? u"/CN=wrong.example"_s : u"/CN=127.0.0.1"_s;
    if (kind == u"selfsigned"_s) {
        QVERIFY(openssl(QStringList{u"req"_s, u"-x509"_s} + ec +
                        QStringList{u"-keyout"_s, u"server.key"_s, u"-out"_s, u"server.pem"_s, u"-days"_s,
                                    u"2"_s, u"-subj"_s, cn, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s}));
    } else {
        QVERIFY(
            openssl(QStringList{u"req"_s} + ec +
                    QStringList{u"-keyout"_s, u"server.key"_s, u"-out"_s, u"server.csr"_s, u"-subj"_s, cn}));
        if (kind == u"expired"_s) {
            // openssl ca is the one that takes explicit dates: valid for a day, years ago.
            QVERIFY(write(u"ca.cnf"_s, "[ca]\ndefault_ca=test\n[test]\ndatabase=index.txt\nnew_certs_dir=.\n"
                                       "serial=serial\ndefault_md=sha256\npolicy=any\nunique_subject=no\n"
                                       "[any]\ncommonName=supplied\n"));
            QVERIFY(write(u"index.txt"_s, ""));
            QVERIFY(write(u"serial"_s, "1000\n"));
            QVERIFY(openssl({u"ca"_s, u"-batch"_s, u"-notext"_s, u"-config"_s, u"ca.cnf"_s, u"-cert"_s,
                             u"ca.pem"_s, u"-keyfile"_s, u"ca.key"_s, u"-in"_s, u"server.csr"_s, u"-out"_s,
                             u"server.pem"_s, u"-startdate"_s, u"20200101000000Z"_s, u"-enddate"_s,
                             u"20200102000000Z"_s, u"-extfile"_s, u"ext.cnf"_s}));
        } else {
            QVERIFY(openssl({u"x509"_s, u"-req"_s, u"-in"_s, u"server.csr"_s, u"-CA"_s, u"ca.pem"_s,
                             u"-CAkey"_s, u"ca.key"_s, u"-CAcreateserial"_s, u"-out"_s, u"server.pem"_s,
                             u"-days"_s, u"2"_s, u"-extfile"_s, u"ext.cnf"_s}));
        }
    }
    QVERIFY(Network::addCaCertificatesFromFile(dir.filePath(u"ca.pem"_s)));

    ServerProcess server;
    QVERIFY(server.start(
        ServerProcess::serveArgs(m_data.path(), {u"--tls-cert"_s, dir.filePath(u"server.pem"_s),
                                                 u"--tls-key"_s, dir.filePath(u"server.key"_s)})));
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
        QVERIFY2(call->fault().faultString.contains(reason, Qt::CaseInsensitive),
                 qPrintable(call->fault().faultString));
        QVERIFY(!call->result());
    }
}

QTEST_GUILESS_MAIN(TestFaultsNetwork)
#include "tst_faults_network.moc"
