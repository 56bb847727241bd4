// The SOAP client against a hostile loopback peer: redirects that would carry a sign-in elsewhere,
// descriptions that redirect away or in circles, lengths beyond the bound, bodies without end,
// peers that trickle a byte at a time, attribute floods and answers of millions of empty rows.
// Each ends in a fault that says what happened; nothing reaches another server.
#include "Cleanup.h"
#include "HostilePeer.h"

#include "services/serviceconnexion/ServiceConnexion.h"
#include "services/servicemedecin/ServiceMedecin.h"
#include "services/soap/SoapAnswerDecoder.h"
#include "services/soap/XmlPrescan.h"
#include "utils/Network.h"
#include "valueObjects/ExamenMed.h"
#include "valueObjects/RechercheExamenCriteria.h"
#include "valueObjects/ResuRechercheExamens.h"
#include "valueObjects/RetourExamen.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

using namespace mirelo;
using namespace testing;
using namespace Qt::StringLiterals;

namespace {
// Milliseconds. Upper limit for every wait in these tests, so it has to stay well above the
// longest planned delay: the 2000 ms that queuedRequestIsNotSlow lets pass, and the one-second
// windows of tricklingPeerTimesOut.
constexpr int kWait = 15000;

// Starts the call and returns at once with its handle; the outcome comes later, through the event
// loop. The proxy needs its setWsdl() beforehand, because the description is fetched first and the
// POST with the password follows only if that description is accepted.
PendingCallPtr signIn(ServiceConnexion &proxy) {
    return proxy.ConnexionPatient(u"PAT001"_s, u"s3cret"_s, false, u""_s);
}

// The criteria stay empty because the peers here give the same answer to any POST. Only the shape
// and size of that answer matter to the tests that search.
PendingCallPtr search(ServiceMedecin &proxy) {
    return proxy.RechercherExamens(u"MODE_DOSSIER"_s, RechercheExamenCriteria::create(), {}, {}, u"F1"_s,
                                   true);
}

// Splits the two phases of a call in the handlers: the sign-in or search itself is a POST, while a
// request for the description or one of its imported parts is not.
bool isPost(const HttpRequest &r) {
    return r.method == "POST";
}

// A search answer whose list holds the given items.
QByteArray searchAnswer(const QByteArray &items) {
    // The prefixes s, a and i are bound here, so items can use a:ExamenMed or i:nil without
    // declaring anything. The total at the end stays 1 however many items go in; the tests count
    // the decoded list and not this number.
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
           "<RechercherExamensResponse xmlns=\"http://tempuri.org/\"><RechercherExamensResult "
           "xmlns:a=\"http://schemas.datacontract.org/2004/07/Zorvan.Services.Contracts\" "
           "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><a:m_CodeRet>RET_OK</a:m_CodeRet>"
           "<a:m_ListeExamens>" +
           items +
           "</a:m_ListeExamens><a:m_nNbTotalExamens>1</a:m_nNbTotalExamens></RechercherExamensResult>"
           "</RechercherExamensResponse></s:Body></s:Envelope>";
}

// Reserves the whole size first, so that the large answers are built without repeated
// reallocation: 100,000 times the 14 bytes of <a:ExamenMed/> is one block of 1.4 MB. Zero times
// gives an empty array. A negative count must be kept out by the caller, as descriptionBounds does
// with its -1.
QByteArray repeated(const QByteArray &item, int times) {
    QByteArray out;
    out.reserve(item.size() * times);
    for (int i = 0; i < times; ++i)
        out += item;
    return out;
}
} // namespace

// Has to be a macro: on a timeout QTRY_VERIFY returns from the function it stands in, which must
// be the test itself. Inside a helper function it would only leave the helper, and the test would
// go on to read the fault of an unfinished call. It also runs the event loop while it waits.
#define WAIT_CALL(call) QTRY_VERIFY_WITH_TIMEOUT((call)->isFinished(), kWait)

// Tests that use a peer share one order: start the peer, install its handler, give the proxy the
// peer's address, start the call, wait, then look at the fault and at what the peer received. A
// handler that returns std::nullopt leaves the request to the peer's own answer, which is how a
// test alters one message and keeps the rest of the exchange normal. Handlers capture local
// variables by reference, so those must live until the call has ended. Qt Test pairs each test
// with its _data function by name.
class TestHostileSoap : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void callFollowsNoRedirect_data();
    void callFollowsNoRedirect();
    void descriptionRedirects_data();
    void descriptionRedirects();
    void announcedLengthBeyondTheBound();
    void descriptionBounds_data();
    void descriptionBounds();
    void endlessBodyStopsAtTheBound_data();
    void endlessBodyStopsAtTheBound();
    void tricklingPeerTimesOut_data();
    void tricklingPeerTimesOut();
    void queuedRequestIsNotSlow();
    void attributeFlood_data();
    void attributeFlood();
    void prescanReadsMarkupNotText();
    void dtdAttributeDefaultsFreezeTheReader_data();
    void dtdAttributeDefaultsFreezeTheReader();
    void endpointOrImportOfAnotherOrigin_data();
    void endpointOrImportOfAnotherOrigin();
    void listItemsBounded_data();
    void listItemsBounded();
    void recordsBounded();
    void largeAnswerDecodedOffTheUiThread();
    void proxyClosedWhileDecoding();
};

// Two tests shorten the window of the minimum transfer rate through static calls on Network, a
// setting that would outlive them and hit the tests after them. Qt Test runs this after each data
// row, also after one that stopped at a failed check.
void TestHostileSoap::cleanup() {
    restoreNetworkDefaults();
}

// 307 and 308 tell a client to repeat the same method and body, so following one would send the
// password a second time. 302 is in the list because clients commonly turn it into a GET. The last
// row shows that the refusal does not depend on where the redirect points.
void TestHostileSoap::callFollowsNoRedirect_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("elsewhere"); // to another server, or back to the same one
    QTest::newRow("307 to another server") << 307 << true;
    QTest::newRow("308 to another server") << 308 << true;
    QTest::newRow("302 to another server") << 302 << true;
    QTest::newRow("307 to the same server") << 307 << false;
}

void TestHostileSoap::callFollowsNoRedirect() {
    QFETCH(int, status);
    QFETCH(bool, elsewhere);
    HostilePeer other;
    QVERIFY(other.start());
    // The other server would accept the sign-in. A client that followed the redirect would
    // therefore end with a success and a recorded request, and not with some unrelated error that
    // could pass for a refusal.
    other.setHandler(
        [](const HttpRequest &) { return HttpAnswer::xml(fixture(u"answers/connexion-patient-ok.xml"_s)); });
    HostilePeer peer;
    QVERIFY(peer.start());
    // The path differs from that of the service, so that the handler can tell the first POST from
    // one that followed the redirect back to the same server.
    const QByteArray target =
        (elsewhere ? other.baseUrl() : peer.baseUrl()).toUtf8() + "/ServiceConnexion.svc/again";
    peer.setHandler([&](const HttpRequest &r) -> std::optional<HttpAnswer> {
        if (isPost(r) && r.target == "/ServiceConnexion.svc")
            return HttpAnswer::redirect(status, target);
        // Reached only by a POST that followed the redirect. It succeeds on purpose, so that the
        // isFault() check below fails if the client ever starts to follow.
        if (isPost(r))
            return HttpAnswer::xml(fixture(u"answers/connexion-patient-ok.xml"_s));
        return std::nullopt;
    });
    ServiceConnexion proxy;
    proxy.setWsdl(peer.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    WAIT_CALL(call);
    QVERIFY(call->isFault());
    QCOMPARE(call->fault().faultCode, FaultCodes::Response);
    QVERIFY2(call->fault().faultString.contains(u"follows no redirect"_s),
             qPrintable(call->fault().faultString));
    // The fault must also name the address it refused, so that the person reading it can see where
    // the server wanted to send the call.
    QVERIFY2(call->fault().faultString.contains(QString::fromUtf8(target)),
             qPrintable(call->fault().faultString));
    QCOMPARE(other.requests().size(), 0); // the password went nowhere else
    QCOMPARE(peer.posts(), 1);            // and was not sent twice
}

// Each entry of locations is the target of one redirect, in order, so the length of the list is
// the number of redirects. Besides {PEER} and {OTHER} there is {PEERS}, the peer's own base with
// https in place of http. An empty text goes with the rows that must work.
void TestHostileSoap::descriptionRedirects_data() {
    QTest::addColumn<QStringList>("locations"); // {PEER} stands for the peer's base, {OTHER} another's
    QTest::addColumn<bool>("works");
    QTest::addColumn<QString>("text");
    QTest::newRow("once, same server: followed")
        << QStringList{u"{PEER}/ServiceConnexion.svc?wsdl&moved"_s} << true << QString();
    QTest::newRow("relative, same server: followed")
        << QStringList{u"/ServiceConnexion.svc?wsdl&moved"_s} << true << QString();
    // The longest chain that is still followed: three redirects, then the description with the
    // fourth request. The next row adds one more redirect and is refused.
    QTest::newRow("three times: followed")
        << QStringList{u"/a"_s, u"/b"_s, u"/ServiceConnexion.svc?wsdl&moved"_s} << true << QString();
    QTest::newRow("four times: refused")
        << QStringList{u"/a"_s, u"/b"_s, u"/c"_s, u"/d"_s} << false << u"more than 3 times"_s;
    QTest::newRow("to another server")
        << QStringList{u"{OTHER}/ServiceConnexion.svc?wsdl"_s} << false << u"another server or scheme"_s;
    // Host and port are those of the peer and only the scheme differs, so this row fails if the
    // comparison of servers leaves the scheme out.
    QTest::newRow("to https on the same host and port")
        << QStringList{u"{PEERS}/ServiceConnexion.svc?wsdl"_s} << false << u"another server or scheme"_s;
    // The second redirect leads back to the address the client started from. Two redirects are
    // below the limit of three, so only the detection of loops can refuse this chain.
    QTest::newRow("in a loop") << QStringList{u"/a"_s, u"/ServiceConnexion.svc?wsdl"_s} << false
                               << u"in a loop"_s;
}

void TestHostileSoap::descriptionRedirects() {
    QFETCH(QStringList, locations);
    QFETCH(bool, works);
    QFETCH(QString, text);
    HostilePeer other;
    QVERIFY(other.start());
    HostilePeer peer;
    QVERIFY(peer.start());
    // Takes the string by value, since QString::replace changes it in place. Relative locations
    // hold no placeholder and come back unchanged, only as bytes.
    auto expand = [&](QString l) {
        QString https = peer.baseUrl();
        https.replace(u"http://"_s, u"https://"_s);
        return l.replace(u"{PEERS}"_s, https)
            .replace(u"{PEER}"_s, peer.baseUrl())
            .replace(u"{OTHER}"_s, other.baseUrl())
            .toUtf8();
    };
    // Each address of the chain redirects to the next; the last one serves the description.
    QList<QByteArray> chain{"/ServiceConnexion.svc?wsdl"};
    // The peer sees a request target as path and query only, so absolute locations lose their
    // scheme and server here. Without that, chain.indexOf(r.target) would not find the last
    // address of a chain given as {PEER}/...
    for (const QString &l : std::as_const(locations))
        chain << QUrl(QString::fromUtf8(expand(l)))
                     .toString(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                     .toUtf8();
    peer.setHandler([&](const HttpRequest &r) -> std::optional<HttpAnswer> {
        if (isPost(r))
            return HttpAnswer::xml(fixture(u"answers/connexion-patient-ok.xml"_s));
        const qsizetype at = chain.indexOf(r.target);
        // The request being answered is already in the list, hence the minus one. With the
        // locations /a, /b and the moved description, requests 1 to 3 have the steps 0 to 2 and
        // are redirected; request 4 has step 3, which is past the list, and gets the description.
        // POSTs have returned above and do not reach this count.
        const int step = int(peer.requests().size()) - 1;
        if (step < locations.size())
            return HttpAnswer::redirect(302, expand(locations.at(step)));
        // Also what a client that missed the loop would meet: its third request, back at the first
        // address, would get the description, the sign-in would succeed and the row would fail.
        if (at >= 0)
            return HttpAnswer::xml(peer.description(u"connexion"_s));
        return std::nullopt;
    });
    ServiceConnexion proxy;
    proxy.setWsdl(peer.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    WAIT_CALL(call);
    // Holds for every row, the refused {OTHER} one included: the client may not even ask the other
    // server for the description.
    QCOMPARE(other.requests().size(), 0);
    if (works) {
        QVERIFY2(!call->isFault(), qPrintable(call->fault().faultString));
        QCOMPARE(peer.posts(), 1);
    } else {
        QVERIFY(call->isFault());
        QCOMPARE(call->fault().faultCode, FaultCodes::Description);
        QVERIFY2(call->fault().faultString.contains(text), qPrintable(call->fault().faultString));
        // With the description refused there is no endpoint to call, so the password must not have
        // left the client at all.
        QCOMPARE(peer.posts(), 0);
    }
}

void TestHostileSoap::announcedLengthBeyondTheBound() {
    // Ten gigabytes announced, one kilobyte sent, then nothing: refused from the head, not
    // after waiting for the bound to fill up.
    HostilePeer peer;
    QVERIFY(peer.start());
    // Only the POST is answered this way; the description comes normally, so that the fault is
    // about the answer of the call.
    peer.setHandler([](const HttpRequest &r) -> std::optional<HttpAnswer> {
        if (!isPost(r))
            return std::nullopt;
        HttpAnswer a = HttpAnswer::xml(QByteArray(1024, ' '));
        // 10 times 1024 to the power of 3, a number that does not fit in 32 bits. The body really
        // sent is 1 KB and far within the bound, so nothing but the announced length can lead to
        // the fault expected below.
        a.announcedLength = 10737418240;
        return a;
    });
    ServiceConnexion proxy;
    proxy.setWsdl(peer.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    WAIT_CALL(call);
    QCOMPARE(call->fault().faultCode, FaultCodes::Response);
    // This test leaves setMaxAnswerBytes() alone, so 128 MB is the proxy's default bound. Changing
    // that default means changing this text.
    QVERIFY2(call->fault().faultString.contains(u"larger than 128 MB"_s),
             qPrintable(call->fault().faultString));
}

void TestHostileSoap::descriptionBounds_data() {
    QTest::addColumn<int>("elements"); // empty elements added to the main document
    QTest::addColumn<int>("imports");  // imported schema documents of 6 MB each
    QTest::addColumn<QString>("text");
    // The elements that the description already has count as well, so 99,000 added ones leave room
    // for up to 1,000 of its own.
    QTest::newRow("100,000 extra elements (within the bound)") << 99000 << 0 << QString();
    QTest::newRow("100,001 elements in one document") << 100001 << 0 << u"more than 100000 elements"_s;
    // The -1 is no count but selects the attribute flood in the handler: 1001 elements with 200
    // attributes each make 200,200. Each element stays below the limit of 256 per element, and the
    // number of elements is far from its own limit, so only the total can be refused.
    QTest::newRow("over 200,000 attributes in one document") << -1 << 0 << u"more than 200000 attributes"_s;
    // The main document is padded to 6 MB too once there is an import. One import makes about 12
    // MB together, within 16; two make about 18. Each document alone stays below the 8 MB allowed
    // for a single one.
    QTest::newRow("two documents of 6 MB (within the bound)") << 0 << 1 << QString();
    QTest::newRow("three documents of 6 MB") << 0 << 2 << u"larger than 16 MB together"_s;
}

void TestHostileSoap::descriptionBounds() {
    QFETCH(int, elements);
    QFETCH(int, imports);
    QFETCH(QString, text);
    // XML forbids two hyphens in a row inside a comment, so each pair becomes a hyphen and a
    // space, which keeps the length at 6 MB. The length must be even: an odd one would leave a
    // hyphen right before the closing mark and make the comment malformed.
    const QByteArray padding = "<!--" + QByteArray(6 * 1024 * 1024, '-').replace("--", "- ") + "-->";
    HostilePeer peer;
    QVERIFY(peer.start());
    peer.setHandler([&](const HttpRequest &r) -> std::optional<HttpAnswer> {
        if (isPost(r))
            return HttpAnswer::xml(fixture(u"answers/connexion-patient-ok.xml"_s));
        // The namespace is taken from the path, so /part0 declares urn:part0, the one its import
        // below asks for. An imported schema has to declare the namespace named by the import.
        if (r.target.startsWith("/part")) {
            return HttpAnswer::xml(
                "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:" +
                r.target.mid(1) + "\">" + padding + "</xs:schema>");
        }
        QByteArray doc = peer.description(u"connexion"_s);
        // -1: 1001 elements of 200 attributes each, over 200,000 attributes in all.
        QByteArray many;
        // Each attribute gets a name of its own, because a repeated name in one tag is malformed
        // XML and could be refused for that reason.
        for (int i = 0; i < 200; ++i)
            many += " a" + QByteArray::number(i) + "=\"\"";
        QByteArray extra = elements >= 0 ? repeated("<wsdl:documentation/>", elements)
                                         : repeated("<wsdl:documentation" + many + "/>", 1001);
        for (int i = 0; i < imports; ++i)
            extra += "<xsd:schema><xsd:import schemaLocation=\"/part" + QByteArray::number(i) +
                     "\" namespace=\"urn:part" + QByteArray::number(i) + "\"/></xsd:schema>";
        // Works on the exact text of the opening tag. If the description wrote that tag
        // differently, nothing would be inserted and the rows that expect a fault would fail.
        doc.replace("<wsdl:types>", "<wsdl:types>" + extra);
        if (imports > 0)
            doc.replace("</wsdl:definitions>", padding + "</wsdl:definitions>");
        return HttpAnswer::xml(doc);
    });
    ServiceConnexion proxy;
    proxy.setWsdl(peer.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    WAIT_CALL(call);
    // An empty text marks the rows within the bounds: the sign-in has to go through completely,
    // with the enlarged description read and used.
    if (text.isEmpty()) {
        QVERIFY2(!call->isFault(), qPrintable(call->fault().faultString));
        return;
    }
    QVERIFY(call->isFault());
    QCOMPARE(call->fault().faultCode, FaultCodes::Description);
    QVERIFY2(call->fault().faultString.contains(text), qPrintable(call->fault().faultString));
}

void TestHostileSoap::endlessBodyStopsAtTheBound_data() {
    QTest::addColumn<bool>("description");
    QTest::newRow("answer of a call") << false;
    QTest::newRow("service description") << true;
}

void TestHostileSoap::endlessBodyStopsAtTheBound() {
    QFETCH(bool, description);
    HostilePeer peer;
    QVERIFY(peer.start());
    peer.setHandler([&](const HttpRequest &r) -> std::optional<HttpAnswer> {
        // True for the one phase under test: for POSTs when description is false, for the other
        // requests when it is true. The other phase gets the peer's normal answer.
        if (isPost(r) != description)
            return HttpAnswer::endless();
        return std::nullopt;
    });
    ServiceConnexion proxy;
    // Lowered from the default so that the bound is reached quickly. It covers the answers of
    // calls only: the description row still expects its own 8 MB in the fault.
    proxy.setMaxAnswerBytes(1024 * 1024);
    proxy.setWsdl(peer.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    WAIT_CALL(call);
    QVERIFY(call->isFault());
    QVERIFY2(call->fault().faultString.contains(u"larger than %1 MB"_s.arg(description ? 8 : 1)),
             qPrintable(call->fault().faultString));
    // A fault alone would not show that the transfer has stopped. The peer has to see its
    // connection closed, otherwise the client would go on receiving behind a call that is already
    // over.
    QTRY_VERIFY_WITH_TIMEOUT(peer.endlessClosed(), kWait); // the client hung up
}

// A byte every 40 ms is 25 bytes a second, against the 1024 that the test asks for in each window
// of a second. Bytes keep arriving all the time, so a timeout that only notices silence would not
// end these calls. The rows with a slow head cover the time before the body begins.
void TestHostileSoap::tricklingPeerTimesOut_data() {
    QTest::addColumn<bool>("description");
    QTest::addColumn<int>("everyMs");
    QTest::addColumn<bool>("head"); // the head trickles too
    QTest::addColumn<bool>("timesOut");
    QTest::newRow("call answer, a byte every 40 ms") << false << 40 << false << true;
    QTest::newRow("description, a byte every 40 ms") << true << 40 << false << true;
    QTest::newRow("description, head and body a byte every 40 ms") << true << 40 << true << true;
    QTest::newRow("call answer, head and body a byte every 40 ms") << false << 40 << true << true;
    // Same minimum rate, normal peer: shows that the short window by itself does not break a
    // healthy call.
    QTest::newRow("call answer at full speed (control)") << false << 0 << false << false;
}

void TestHostileSoap::tricklingPeerTimesOut() {
    QFETCH(bool, description);
    QFETCH(int, everyMs);
    QFETCH(bool, head);
    QFETCH(bool, timesOut);
    // A window of a second stands for the minute of the app: 1 KB must arrive in each.
    Network::setMinimumTransferRate(1024, 1000);
    HostilePeer peer;
    QVERIFY(peer.start());
    peer.setHandler([&](const HttpRequest &r) -> std::optional<HttpAnswer> {
        const QByteArray body =
            isPost(r) ? fixture(u"answers/connexion-patient-ok.xml"_s) : peer.description(u"connexion"_s);
        // Slows down only the phase under test; the other one is sent at full speed, so the
        // timeout can be put down to the right message. In the control row everyMs is 0 and
        // nothing is slowed.
        if (everyMs > 0 && isPost(r) != description)
            return HttpAnswer::trickle(body, everyMs, head ? HttpAnswer::TrickleAll : HttpAnswer::Trickle);
        return HttpAnswer::xml(body);
    });
    ServiceConnexion proxy;
    proxy.setWsdl(peer.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    WAIT_CALL(call);
    if (!timesOut) {
        QVERIFY2(!call->isFault(), qPrintable(call->fault().faultString));
        return;
    }
    QVERIFY(call->isFault());
    // Compared in lower case, so that the test depends on the word and not on how the fault code
    // spells it.
    QVERIFY2(call->fault().faultCode.toLower().contains(u"timeout"_s), qPrintable(call->fault().faultCode));
    QVERIFY2(call->fault().faultString.contains(u"fewer than 1024 bytes"_s),
             qPrintable(call->fault().faultString));
}

void TestHostileSoap::queuedRequestIsNotSlow() {
    // Six transfers hold every connection the manager opens to the server; the sign-in waits
    // for one of them far longer than a window of the minimum rate, and then goes through: the
    // windows count only while the request is on the wire.
    Network::setMinimumTransferRate(1024, 500);
    HostilePeer peer;
    QVERIFY(peer.start());
    peer.setHandler([&](const HttpRequest &r) -> std::optional<HttpAnswer> {
        // These requests bypass the proxy and serve only to occupy connections. The peer keeps
        // them open until releaseAll().
        if (r.target.startsWith("/held"))
            return HttpAnswer::hold(QByteArray(2048, 'x'));
        if (isPost(r))
            return HttpAnswer::xml(fixture(u"answers/connexion-patient-ok.xml"_s));
        return std::nullopt;
    });
    QList<QNetworkReply *> held;
    // Six is the number of connections QNetworkAccessManager opens to one host over HTTP/1.1. With
    // five, the description would find a free connection and the wait would prove nothing.
    for (int i = 0; i < 6; ++i)
        held << Network::manager()->get(Network::request(QUrl(peer.baseUrl() + u"/held%1"_s.arg(i))));
    // Deletes the replies on every way out, a failed check included. It is declared after the peer
    // and so runs while the peer still exists.
    auto drop = qScopeGuard([&] { qDeleteAll(held); });
    // All six must have reached the peer before the sign-in starts; otherwise the description
    // could take one of the connections first.
    QTRY_COMPARE_WITH_TIMEOUT(peer.heldCount(), 6, kWait);
    ServiceConnexion proxy;
    proxy.setWsdl(peer.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    // Four windows later the description is still queued behind the held transfers.
    QElapsedTimer waited;
    waited.start();
    // Ends after 2 seconds, four windows of 500 ms, or as soon as the call is over. The second
    // condition lets a call that wrongly timed out show its fault at the next check without
    // further delay.
    QTRY_VERIFY_WITH_TIMEOUT(waited.elapsed() > 2000 || call->isFinished(), kWait);
    QVERIFY2(!call->isFinished(), qPrintable(call->fault().faultString));
    // Still just the six held requests: the description has not gone out, so the call really was
    // queued and not merely slow.
    QCOMPARE(peer.requests().size(), 6);
    peer.releaseAll();
    WAIT_CALL(call);
    QVERIFY2(!call->isFault(), qPrintable(call->fault().faultString));
}

void TestHostileSoap::attributeFlood_data() {
    QTest::addColumn<bool>("description");
    QTest::addColumn<int>("attributes");
    QTest::addColumn<bool>("refused");
    QTest::newRow("answer, 20000 attributes on one element") << false << 20000 << true;
    QTest::newRow("description, 20000 attributes on one element") << true << 20000 << true;
    QTest::newRow("answer, 200 attributes (within the bound)") << false << 200 << false;
}

void TestHostileSoap::attributeFlood() {
    QFETCH(bool, description);
    QFETCH(int, attributes);
    QFETCH(bool, refused);
    QByteArray flood;
    // Distinct names, x0, x1 and so on, keep the tag well-formed, so that the number of attributes
    // is the only thing to object to.
    for (int i = 0; i < attributes; ++i)
        flood += " x" + QByteArray::number(i) + "=\"v\"";
    HostilePeer peer;
    QVERIFY(peer.start());
    peer.setHandler([&](const HttpRequest &r) -> std::optional<HttpAnswer> {
        if (isPost(r) && !description) {
            QByteArray body = fixture(u"answers/connexion-patient-ok.xml"_s);
            // The text to replace includes the closing bracket, so only the opening tag matches
            // and the end tag stays as it is.
            body.replace("<a:m_CodeRet>", "<a:m_CodeRet" + flood + ">");
            return HttpAnswer::xml(body);
        }
        if (!isPost(r) && description) {
            QByteArray doc = peer.description(u"connexion"_s);
            doc.replace("<wsdl:types>", "<wsdl:types" + flood + ">");
            return HttpAnswer::xml(doc);
        }
        return std::nullopt;
    });
    ServiceConnexion proxy;
    proxy.setWsdl(peer.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    WAIT_CALL(call);
    // The row with 200 attributes is below the limit of 256 and must sign in normally, although it
    // carries names the client does not know.
    if (!refused) {
        QVERIFY2(!call->isFault(), qPrintable(call->fault().faultString));
        return;
    }
    QVERIFY(call->isFault());
    QCOMPARE(call->fault().faultCode, description ? FaultCodes::Description : FaultCodes::Response);
    QVERIFY2(call->fault().faultString.contains(u"more than 256 attributes"_s),
             qPrintable(call->fault().faultString));
}

void TestHostileSoap::prescanReadsMarkupNotText() {
    // Equals signs in text, comments, CDATA and quoted values are no attributes; the line of a
    // flooded element is named.
    const QByteArray many = repeated("a=b ", 600);
    // Each copy of the text holds 600 equals signs, more than twice the limit of 256. A scan that
    // counted them anywhere outside the markup of a tag would report an element here; an empty
    // string means nothing was found.
    QCOMPARE(XmlPrescan::check("<r><!-- " + many + " --><![CDATA[" + many + "]]><t v=\"" + many + "\">" +
                               many + "</t></r>"),
             QString());
    QByteArray flood;
    for (int i = 0; i < 300; ++i)
        flood += " a" + QByteArray::number(i) + "='1'";
    QCOMPARE(XmlPrescan::check("<r>\n<!-- x\n -->\n<t" + flood + "/></r>"),
             u"an element at line 4 has more than 256 attributes"_s);
    // A '>' or the other quote inside a quoted value does not end the tag: the flood after it counts.
    QCOMPARE(XmlPrescan::check("<r><t v=\"a>b\" w='say \"x\"'" + flood + "/></r>"),
             u"an element at line 1 has more than 256 attributes"_s);
    // A value whose quote never closes holds the rest of the document.
    QCOMPARE(XmlPrescan::check("<r><t v=\"" + flood + "/></r>"), QString());
}

// The first two rows declare 20,000 defaults that a reader would add to an element whose tag shows
// none of them. The last two declare no attribute at all, so they pass only if the declaration
// itself is refused, whatever it holds.
void TestHostileSoap::dtdAttributeDefaultsFreezeTheReader_data() {
    QTest::addColumn<bool>("description");
    QTest::addColumn<QByteArray>("declaration");
    QByteArray subset;
    for (int i = 0; i < 20000; ++i)
        subset += "<!ATTLIST a:m_CodeRet x" + QByteArray::number(i) + " CDATA \"v\">\n";
    const QByteArray flood = "<!DOCTYPE s:Envelope [\n" + subset + "]>\n";
    QTest::newRow("answer, 20000 declared attributes") << false << flood;
    QTest::newRow("description, 20000 declared attributes") << true << flood;
    QTest::newRow("answer, an empty DOCTYPE") << false << QByteArray("<!DOCTYPE s:Envelope>");
    QTest::newRow("answer, an entity") << false << QByteArray("<!DOCTYPE s:Envelope [<!ENTITY e \"x\">]>");
}

void TestHostileSoap::dtdAttributeDefaultsFreezeTheReader() {
    // Declared attribute defaults are no tag's attributes: the flood passed the pre-scan and the
    // reader spent quadratic time on it (13.8 s for 100,000). No SOAP message carries a DTD.
    QFETCH(bool, description);
    QFETCH(QByteArray, declaration);
    HostilePeer peer;
    QVERIFY(peer.start());
    peer.setHandler([&](const HttpRequest &r) -> std::optional<HttpAnswer> {
        if (isPost(r) && !description)
            return HttpAnswer::xml(declaration + fixture(u"answers/connexion-patient-ok.xml"_s));
        if (!isPost(r) && description) {
            QByteArray doc = peer.description(u"connexion"_s);
            // The declaration goes directly before the root element and behind anything that
            // precedes it, because an XML declaration is allowed only at the very start of a
            // document.
            const qsizetype root = doc.indexOf("<wsdl:definitions");
            return HttpAnswer::xml(doc.left(root) + declaration + doc.mid(root));
        }
        return std::nullopt;
    });
    ServiceConnexion proxy;
    proxy.setWsdl(peer.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    WAIT_CALL(call);
    QVERIFY(call->isFault());
    QCOMPARE(call->fault().faultCode, description ? FaultCodes::Description : FaultCodes::Response);
    QVERIFY2(call->fault().faultString.contains(u"document type declaration (<!DOCTYPE at line"_s),
             qPrintable(call->fault().faultString));
    // Alone, the declarations that only a DTD holds are refused the same way.
    QVERIFY(XmlPrescan::check("<r/>\n<!ATTLIST r a CDATA 'v'>").contains(u"(<!ATTLIST at line 2)"_s));
    // The same words inside a comment or a CDATA section are content and not a declaration, so
    // they must not be refused.
    QVERIFY(XmlPrescan::check("<r><!-- <!DOCTYPE r> --><![CDATA[<!DOCTYPE r>]]></r>").isEmpty());
}

void TestHostileSoap::endpointOrImportOfAnotherOrigin_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("other"); // "peer": another server; "localhost": the same port by another name
    QTest::newRow("endpoint on another server") << u"endpoint"_s << u"peer"_s;
    QTest::newRow("endpoint on the same port by another host name") << u"endpoint"_s << u"localhost"_s;
    QTest::newRow("import from another server") << u"import"_s << u"peer"_s;
}

void TestHostileSoap::endpointOrImportOfAnotherOrigin() {
    // The description may not send the calls, with the password, to a server the person did not
    // configure, nor make the client fetch its parts from one.
    QFETCH(QString, where);
    QFETCH(QString, other);
    // Would accept the sign-in, so a client that went there would show it twice: by a call without
    // a fault and by a recorded request.
    SoapTestServer elsewhere;
    elsewhere.answers.insert(u"ConnexionPatient"_s,
                             HttpAnswer::xml(fixture(u"answers/connexion-patient-ok.xml"_s)));
    QVERIFY(elsewhere.start());
    HostilePeer peer;
    QVERIFY(peer.start());
    // The localhost form leads to the peer's own port under another name. The client has to
    // compare the host as written and not where it ends up.
    const QByteArray otherBase = other == u"peer"_s
                                     ? elsewhere.baseUrl().toUtf8()
                                     : "http://localhost:" + QByteArray::number(peer.serverPort());
    peer.setHandler([&](const HttpRequest &r) -> std::optional<HttpAnswer> {
        if (isPost(r))
            return HttpAnswer::xml(fixture(u"answers/connexion-patient-ok.xml"_s));
        // Only the main description is altered. Requests for its parts get the peer's normal
        // answer, so an import that stays on the peer can still be loaded.
        if (r.target != "/ServiceConnexion.svc?wsdl")
            return std::nullopt;
        if (where == u"endpoint"_s) {
            QByteArray doc = peer.description(u"connexion"_s);
            // Swaps the base of the endpoint address and keeps its path, so the server is all that
            // differs from a valid description.
            doc.replace("<soap:address location=\"" + peer.baseUrl().toUtf8(),
                        "<soap:address location=\"" + otherBase);
            return HttpAnswer::xml(doc);
        }
        // This variant keeps its schemas in separate documents, which gives an import to redirect.
        // The relative schemaLocation becomes an absolute one on the other server.
        QByteArray doc = fixture(u"wsdl/connexion-split.wsdl"_s);
        doc.replace("{{BASE}}", peer.baseUrl().toUtf8());
        doc.replace("schemaLocation=\"ServiceConnexion.svc?xsd=xsd0\"",
                    "schemaLocation=\"" + otherBase + "/ServiceConnexion.svc?xsd=xsd0\"");
        return HttpAnswer::xml(doc);
    });
    ServiceConnexion proxy;
    proxy.setWsdl(peer.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    WAIT_CALL(call);
    QVERIFY(call->isFault());
    QCOMPARE(call->fault().faultCode, FaultCodes::Description);
    QVERIFY2(call->fault().faultString.contains(
                 u"which is not on the server http://127.0.0.1:%1"_s.arg(peer.serverPort())),
             qPrintable(call->fault().faultString));
    QCOMPARE(elsewhere.requests().size(), 0);
    // In the localhost row the other server is never addressed, so its count proves nothing there;
    // this check is the one that shows the password was not sent.
    QCOMPARE(peer.posts(), 0);
}

// The rows sit exactly at the limit and one above it, taken from the decoder's constant. The fault
// text below spells out 100000, so both have to change together. Nil rows count like empty ones,
// as they also take a place in the list.
void TestHostileSoap::listItemsBounded_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("nil");
    QTest::addColumn<bool>("refused");
    QTest::newRow("100000 empty rows (the bound)") << SoapAnswerDecoder::kMaxListItems << false << false;
    QTest::newRow("100001 empty rows") << SoapAnswerDecoder::kMaxListItems + 1 << false << true;
    QTest::newRow("100001 nil rows") << SoapAnswerDecoder::kMaxListItems + 1 << true << true;
}

void TestHostileSoap::listItemsBounded() {
    QFETCH(int, rows);
    QFETCH(bool, nil);
    QFETCH(bool, refused);
    const QByteArray answer =
        searchAnswer(repeated(nil ? "<a:ExamenMed i:nil=\"true\"/>" : "<a:ExamenMed/>", rows));
    HostilePeer peer;
    QVERIFY(peer.start());
    peer.setHandler([&](const HttpRequest &r) -> std::optional<HttpAnswer> {
        if (isPost(r))
            return HttpAnswer::xml(answer);
        return std::nullopt;
    });
    ServiceMedecin proxy;
    proxy.setWsdl(peer.baseUrl() + u"/ServiceMedecin.svc?wsdl"_s);
    const PendingCallPtr call = search(proxy);
    WAIT_CALL(call);
    if (!refused) {
        QVERIFY2(!call->isFault(), qPrintable(call->fault().faultString));
        const auto result = call->result().staticCast<ResuRechercheExamens>();
        // Empty rows are kept as items and not skipped: the list has to hold exactly as many as
        // were sent. The cast is valid only here, after the call is known to have no fault.
        QCOMPARE(result->m_ListeExamensItems().size(), rows);
        return;
    }
    QVERIFY(call->isFault());
    QCOMPARE(call->fault().faultCode, FaultCodes::Response);
    QVERIFY2(call->fault().faultString.contains(u"m_ListeExamens holds more than 100000 items"_s),
             qPrintable(call->fault().faultString));
}

void TestHostileSoap::recordsBounded() {
    // Four series of 100,000 empty images each: every list within its bound, the answer beyond
    // its 400,000 records.
    const QByteArray series = "<a:SerieImage><a:m_ListeImages>" +
                              repeated("<a:ImageResu/>", SoapAnswerDecoder::kMaxListItems) +
                              "</a:m_ListeImages></a:SerieImage>";
    // The images alone come to exactly 400,000, so it is the records around them that take the
    // answer past the bound.
    QByteArray answer = fixture(u"answers/connexion-patient-ok.xml"_s);
    const QByteArray open = "<a:m_ListeSeries>";
    const qsizetype from = answer.indexOf(open) + open.size();
    // Replaces everything between the opening and the closing tag of the list with the four
    // series. The fixture has to hold both tags; a self-closing list would not be found and the
    // positions would be wrong.
    answer.replace(from, answer.indexOf("</a:m_ListeSeries>") - from, repeated(series, 4));
    HostilePeer peer;
    QVERIFY(peer.start());
    peer.setHandler([&](const HttpRequest &r) -> std::optional<HttpAnswer> {
        if (isPost(r))
            return HttpAnswer::xml(answer);
        return std::nullopt;
    });
    ServiceConnexion proxy;
    proxy.setWsdl(peer.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    WAIT_CALL(call);
    QVERIFY(call->isFault());
    QCOMPARE(call->fault().faultCode, FaultCodes::Response);
    QVERIFY2(call->fault().faultString.contains(u"more than 400000 records"_s),
             qPrintable(call->fault().faultString));
}

void TestHostileSoap::largeAnswerDecodedOffTheUiThread() {
    // 60,000 rows (about 6 MB): while they decode the UI thread keeps turning, and every record
    // that comes back belongs to it.
    const QByteArray row =
        "<a:ExamenMed><a:m_Patient><a:m_sNomComplet>DUPONT Marie</a:m_sNomComplet>"
        "</a:m_Patient><a:m_nNbImages>12</a:m_nNbImages><a:m_sID>X9</a:m_sID></a:ExamenMed>";
    const QByteArray answer = searchAnswer(repeated(row, 60000));
    // A smaller answer would be decoded in place on this thread, and the ticks counted below would
    // no longer say anything about the pool. The check keeps the test meaningful if that threshold
    // is raised.
    QVERIFY(answer.size() > WebService::kDecodeInPlaceBytes);
    HostilePeer peer;
    QVERIFY(peer.start());
    peer.setHandler([&](const HttpRequest &r) -> std::optional<HttpAnswer> {
        if (isPost(r))
            return HttpAnswer::xml(answer);
        return std::nullopt;
    });
    ServiceMedecin proxy;
    proxy.setWsdl(peer.baseUrl() + u"/ServiceMedecin.svc?wsdl"_s);
    const PendingCallPtr call = search(proxy);
    // Ticks of the UI thread between the end of the transfer and the outcome of the call.
    int ticks = 0;
    bool transferred = false;
    QTimer ticker;
    // An interval of 0 fires on each turn of the event loop, so a single tick is enough to show
    // that the loop ran.
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, this, [&] {
        // Ticks during the transfer do not count: the loop turns then in any case. Only those
        // between the last byte and the outcome belong to the decoding.
        if (transferred && !call->isFinished())
            ++ticks;
    });
    ticker.start();
    // The manager hears of a finished reply before the proxy does.
    const QMetaObject::Connection heard =
        connect(Network::manager(), &QNetworkAccessManager::finished, this, [&](QNetworkReply *reply) {
            // The description finishes through the same manager and is left out by its operation;
            // otherwise the ticks of the transfer after it would be counted.
            if (reply->operation() == QNetworkAccessManager::PostOperation)
                transferred = true;
        });
    // The connection belongs to the test object, which outlives this function, while the lambda
    // refers to local variables. Without the disconnect, a reply of a later test would write to
    // variables that are gone.
    auto forget = qScopeGuard([&] { disconnect(heard); });
    WAIT_CALL(call);
    QVERIFY2(!call->isFault(), qPrintable(call->fault().faultString));
    QVERIFY(transferred);
    QVERIFY2(ticks > 0, "the UI thread stood still while the answer was decoded");
    const auto result = call->result().staticCast<ResuRechercheExamens>();
    const auto rows = result->m_ListeExamensItems();
    QCOMPARE(rows.size(), 60000);
    // The last row is checked because it shows that decoding went through to the end and that
    // nested records came along.
    QCOMPARE(rows.last()->m_Patient()->m_sNomComplet(), OptText(u"DUPONT Marie"_s));
    // Records built on the pool are watched from the UI thread: their notifier lives here and
    // a change reaches a listener of this thread at once.
    const auto patient = rows.last()->m_Patient();
    QSignalSpy changed(patient->notifier(), &RecordNotifier::propertyChanged);
    QCOMPARE(patient->notifier()->thread(), QThread::currentThread());
    patient->set_m_sNomComplet(u"DUPONT Marie-Claire"_s);
    QCOMPARE(changed.count(), 1);
}

void TestHostileSoap::proxyClosedWhileDecoding() {
    // The proxy goes away while a large answer decodes on the pool: the call ends once, with the
    // proxy's closing fault, and nothing touches the proxy afterwards.
    const QByteArray answer =
        searchAnswer(repeated("<a:ExamenMed><a:m_sID>X9</a:m_sID></a:ExamenMed>", 40000));
    // 40,000 rows of 48 bytes make about 1.9 MB. Below the threshold the answer would be decoded
    // in place, and there would be no moment at which the proxy could go away during the decoding.
    QVERIFY(answer.size() > WebService::kDecodeInPlaceBytes);
    HostilePeer peer;
    QVERIFY(peer.start());
    peer.setHandler([&](const HttpRequest &r) -> std::optional<HttpAnswer> {
        if (isPost(r))
            return HttpAnswer::xml(answer);
        return std::nullopt;
    });
    // On the heap, so that the test can destroy it at a chosen moment while the call's handle
    // lives on.
    auto proxy = std::make_unique<ServiceMedecin>();
    proxy->setWsdl(peer.baseUrl() + u"/ServiceMedecin.svc?wsdl"_s);
    const PendingCallPtr call = search(*proxy);
    int outcomes = 0;
    // Connected before the event loop runs, so that no outcome can be missed.
    connect(call.data(), &PendingCall::finished, this, [&] { ++outcomes; });
    const QMetaObject::Connection heard =
        connect(Network::manager(), &QNetworkAccessManager::finished, this, [&](QNetworkReply *reply) {
            // Put off to the next turn of the event loop: the manager reports the reply before the
            // proxy has seen it. Destroying the proxy right here would end the call before any
            // decoding had begun.
            if (reply->operation() == QNetworkAccessManager::PostOperation)
                QTimer::singleShot(0, this, [&] { proxy.reset(); });
        });
    auto forget = qScopeGuard([&] { disconnect(heard); });
    WAIT_CALL(call);
    // The postponed reset refers to the local proxy, so the test stays until it has run.
    QTRY_VERIFY_WITH_TIMEOUT(!proxy, kWait);
    QVERIFY(call->isFault());
    QVERIFY2(call->fault().faultString.contains(u"closed before the answer came"_s),
             qPrintable(call->fault().faultString));
    // Waits for the decoding that is still on the pool, then delivers the events it posted. Only
    // after both would a second outcome have reached the counter, so the comparison has to come
    // last.
    QThreadPool::globalInstance()->waitForDone(kWait);
    QCoreApplication::processEvents();
    QCOMPARE(outcomes, 1);
}

// Runs on a QCoreApplication without a GUI, so the UI thread of these tests is the main thread
// with its event loop.
QTEST_GUILESS_MAIN(TestHostileSoap)
#include "tst_hostile_soap.moc"
