// The session cookies of the SOAP client: what the one jar of the process keeps, and to which
// server it sends them. A cookie set by an address is host-only (".1" and ".0.0.1" set by
// 127.0.0.1 once reached 127.0.1.1); a Domain attribute must be a registrable parent of the
// host; a cookie goes back only to the scheme, host and port that set it.
#include "Cleanup.h"
#include "LoopbackHttpServer.h"

#include "utils/Network.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QtTest>

using namespace mirelo;
using namespace testing;
using namespace Qt::StringLiterals;

namespace {
QList<QNetworkCookie> parse(const QByteArray &header) {
    return QNetworkCookie::parseCookies(header);
}

QStringList namesFor(const QString &url) {
    QStringList names;
    for (const QNetworkCookie &c : Network::manager()->cookieJar()->cookiesForUrl(QUrl(url)))
        names << QString::fromUtf8(c.name());
    names.sort();
    return names;
}

// A GET through the manager; the Cookie header that the server received.
QByteArray cookieHeaderSent(LoopbackHttpServer &server, const QString &host,
                            const QByteArray &setCookie = {}) {
    server.setHandler([setCookie](const HttpRequest &) {
        HttpAnswer a{200, "OK", "text/plain", "ok"};
        if (!setCookie.isEmpty())
            a.headers.append({"Set-Cookie", setCookie});
        return a;
    });
    server.clearRequests();
    QNetworkReply *reply = Network::manager()->get(
        Network::request(QUrl(u"http://%1:%2/x"_s.arg(host).arg(server.serverPort()))));
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
        return "(no answer)";
    reply->deleteLater();
    return server.requests().value(0).header("cookie");
}
} // namespace

class TestCookies : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { restoreNetworkDefaults(); }
    void domainRules_data();
    void domainRules();
    void addressDomainCookiesStayOnTheirHost();
};

void TestCookies::domainRules_data() {
    QTest::addColumn<QString>("setter");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("reader");
    QTest::addColumn<bool>("sent");
    QTest::newRow("address, Domain=.1") << u"http://127.0.0.1:8080/"_s << QByteArray("a=1; Domain=.1")
                                        << u"http://127.0.1.1:8080/"_s << false;
    QTest::newRow("address, Domain=.0.0.1, same host")
        << u"http://127.0.0.1:8080/"_s << QByteArray("b=1; Domain=.0.0.1") << u"http://127.0.0.1:8080/"_s
        << false;
    QTest::newRow("address, host-only")
        << u"http://127.0.0.1:8080/"_s << QByteArray("c=1") << u"http://127.0.0.1:8080/"_s << true;
    QTest::newRow("address, host-only, not to another address")
        << u"http://127.0.0.1:8080/"_s << QByteArray("d=1") << u"http://127.0.1.1:8080/"_s << false;
    QTest::newRow("name, a public suffix")
        << u"https://pacs.hospital.co.uk/"_s << QByteArray("e=1; Domain=.co.uk")
        << u"https://pacs.hospital.co.uk/"_s << false;
    QTest::newRow("name, a top-level domain")
        << u"https://pacs.example.com/"_s << QByteArray("f=1; Domain=com") << u"https://pacs.example.com/"_s
        << false;
    QTest::newRow("name, a stranger") << u"https://pacs.example.com/"_s << QByteArray("g=1; Domain=other.com")
                                      << u"https://pacs.example.com/"_s << false;
    QTest::newRow("name, a child of the host")
        << u"https://example.com/"_s << QByteArray("h=1; Domain=pacs.example.com")
        << u"https://pacs.example.com/"_s << false;
    QTest::newRow("name, registrable parent, kept on its host")
        << u"https://pacs.example.com/"_s << QByteArray("i=1; Domain=example.com")
        << u"https://pacs.example.com/"_s << true;
    QTest::newRow("name, registrable parent, not to a sibling")
        << u"https://pacs.example.com/"_s << QByteArray("j=1; Domain=example.com")
        << u"https://www.example.com/"_s << false;
    QTest::newRow("another port") << u"https://pacs.example.com/"_s << QByteArray("k=1")
                                  << u"https://pacs.example.com:8443/"_s << false;
    QTest::newRow("another scheme") << u"https://pacs.example.com/"_s << QByteArray("l=1")
                                    << u"http://pacs.example.com/"_s << false;
    QTest::newRow("default port written out")
        << u"https://pacs.example.com/"_s << QByteArray("m=1") << u"https://pacs.example.com:443/"_s << true;
}

void TestCookies::domainRules() {
    QFETCH(QString, setter);
    QFETCH(QByteArray, header);
    QFETCH(QString, reader);
    QFETCH(bool, sent);
    QNetworkCookieJar *jar = Network::manager()->cookieJar();
    jar->setCookiesFromUrl(parse(header), QUrl(setter));
    const QString name = QString::fromLatin1(header.left(header.indexOf('=')));
    QCOMPARE(namesFor(reader).contains(name), sent);
}

void TestCookies::addressDomainCookiesStayOnTheirHost() {
    // Through the manager, as a sign-in's answer and a later search: 127.0.0.1 sets a cookie for
    // ".0.0.1", and a server at 127.0.1.1 must not receive it; the setter gets its host-only one.
    LoopbackHttpServer first;
    QVERIFY(first.start());
    LoopbackHttpServer second;
    if (!second.listen(QHostAddress(u"127.0.1.1"_s), first.serverPort()) &&
        !second.listen(QHostAddress(u"127.0.1.1"_s), 0))
        QSKIP("127.0.1.1 cannot be listened on here");
    cookieHeaderSent(first, u"127.0.0.1"_s, "wide=1; Domain=.0.0.1");
    cookieHeaderSent(first, u"127.0.0.1"_s, "own=2");
    QCOMPARE(cookieHeaderSent(first, u"127.0.0.1"_s), QByteArray("own=2"));
    QCOMPARE(cookieHeaderSent(second, u"127.0.1.1"_s), QByteArray());
}

QTEST_MAIN(TestCookies)
#include "tst_cookies.moc"
