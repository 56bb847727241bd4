// UrlSigner: a picture address is good from its signing until its expiry and not a second
// longer, whatever the signature; the clock is the one the caller passes.
#include "UrlSigner.h"

#include <QtTest>

using namespace mirelo::server;
using namespace Qt::StringLiterals;

class TestUrlSigner : public QObject {
    Q_OBJECT
private slots:
    void validSignatureWithinItsLifetime_data();
    void validSignatureWithinItsLifetime();
    void anotherKeyRefuses();
};

namespace {
// A fixed signing time, half-way through an hour, so that the expiry is rounded up.
constexpr qint64 kSignedAt = 1'800'001'800;

UrlSigner signer(char fill = 'k') {
    UrlSigner s;
    s.setKey(QByteArray(32, fill));
    return s;
}

qint64 expiryOf(const QString &address) {
    return QUrlQuery(QUrl(address).query()).queryItemValue(u"exp"_s).toLongLong();
}
} // namespace

void TestUrlSigner::validSignatureWithinItsLifetime_data() {
    QTest::addColumn<qint64>("offsetFromExpiry");
    QTest::addColumn<bool>("accepted");
    // Each row checks an address whose signature is valid: only the clock decides.
    QTest::newRow("just signed") << -(UrlSigner::kLifetimeSecs + 1800) << true;
    QTest::newRow("an hour before its expiry") << qint64(-3600) << true;
    QTest::newRow("a second before its expiry") << qint64(-1) << true;
    QTest::newRow("at its expiry") << qint64(0) << true;
    QTest::newRow("a second after its expiry") << qint64(1) << false;
    QTest::newRow("a day after its expiry") << qint64(24 * 3600) << false;
    // A clock far behind the expiry: an address living longer than any handed out is refused.
    QTest::newRow("long before its signing")
        << -(UrlSigner::kLifetimeSecs + UrlSigner::kRoundingSecs + 1) << false;
}

void TestUrlSigner::validSignatureWithinItsLifetime() {
    QFETCH(qint64, offsetFromExpiry);
    QFETCH(bool, accepted);
    const UrlSigner s = signer();
    const QString path = u"/images/X0001/S2/1.jpg"_s;
    const QString address = s.sign(path, kSignedAt);
    const qint64 expiry = expiryOf(address);
    QCOMPARE(expiry % UrlSigner::kRoundingSecs, 0);
    QCOMPARE(expiry, kSignedAt + UrlSigner::kLifetimeSecs + 1800);
    const QString query = address.mid(address.indexOf(u'?') + 1);
    QCOMPARE(s.verify(path, query, expiry + offsetFromExpiry), accepted);
}

void TestUrlSigner::anotherKeyRefuses() {
    const QString path = u"/images/X0001/S2/1.jpg"_s;
    const QString address = signer('a').sign(path, kSignedAt);
    const QString query = address.mid(address.indexOf(u'?') + 1);
    QVERIFY(signer('a').verify(path, query, kSignedAt));
    QVERIFY(!signer('b').verify(path, query, kSignedAt));
    QVERIFY(!UrlSigner().verify(path, query, kSignedAt));
}

QTEST_GUILESS_MAIN(TestUrlSigner)
#include "tst_urlsigner.moc"
