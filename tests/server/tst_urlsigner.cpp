// UrlSigner: a picture address is good from its signing until its expiry and not a second
// longer, whatever the signature; the clock is the one the caller passes.
#include "UrlSigner.h"

#include <QMessageAuthenticationCode>
#include <QtTest>

using namespace mirelo::server;
using namespace Qt::StringLiterals;

class TestUrlSigner : public QObject {
    Q_OBJECT
private slots:
    void validSignatureWithinItsLifetime_data();
    void validSignatureWithinItsLifetime();
    void anotherKeyRefuses();
    void signatureIsTheHmacOfTheAddress_data();
    void signatureIsTheHmacOfTheAddress();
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

// The signature is HMAC-SHA256 over the address and its expiry, worked out here by Qt's own
// HMAC: the addresses handed out before an upgrade of the server still hold after it, and a
// change to any byte of the signed part is refused.
void TestUrlSigner::signatureIsTheHmacOfTheAddress_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("ownQuery");
    QTest::newRow("a picture") << QByteArray(32, 'k') << u"/images/X0001/S2/1.jpg"_s << QString();
    QTest::newRow("a WADO object")
        << QByteArray(32, 'k') << u"/wado"_s
        << u"requestType=WADO&studyUID=1.2.3&seriesUID=1.2.3.4&objectUID=1.2.3.4.5&contentType=image%2Fjpeg"_s;
    QTest::newRow("a name beyond ASCII")
        << QByteArray(32, 'k') << u"/images/Zo\u00e9/S1/2.jpg"_s << QString();
    QTest::newRow("a key longer than a block")
        << QByteArray(100, 'z') << u"/images/X0002/S1/3.jpg"_s << QString();
}

void TestUrlSigner::signatureIsTheHmacOfTheAddress() {
    QFETCH(QByteArray, key);
    QFETCH(QString, path);
    QFETCH(QString, ownQuery);
    UrlSigner s;
    s.setKey(key);
    const QString signedPart = ownQuery.isEmpty() ? path : path + u'?' + ownQuery;
    const QString address = s.sign(signedPart, kSignedAt);
    const qint64 expiry = expiryOf(address);
    const QByteArray expected =
        QMessageAuthenticationCode::hash(signedPart.toUtf8() + '\n' + QByteArray::number(expiry), key,
                                         QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QCOMPARE(address, signedPart + (ownQuery.isEmpty() ? u'?' : u'&') + u"exp="_s + QString::number(expiry) +
                          u"&sig="_s + QString::fromLatin1(expected));
    const QString query = address.mid(address.indexOf(u'?') + 1);
    QVERIFY(s.verify(path, query, kSignedAt));
    // One byte changed anywhere: in the path, the address's own query, the expiry, the signature.
    QVERIFY(!s.verify(path + u'x', query, kSignedAt));
    if (!ownQuery.isEmpty())
        QVERIFY(!s.verify(path, QString(query).replace(u"1.2.3.4.5"_s, u"1.2.3.4.6"_s), kSignedAt));
    QVERIFY(!s.verify(path,
                      QString(query).replace(u"exp="_s + QString::number(expiry),
                                             u"exp="_s + QString::number(expiry - 3600)),
                      kSignedAt));
    QString wrongSig = query;
    wrongSig[wrongSig.size() - 1] = wrongSig.back() == u'A' ? u'B' : u'A';
    QVERIFY(!s.verify(path, wrongSig, kSignedAt));
    QVERIFY(!s.verify(path, query.chopped(1), kSignedAt));
}

QTEST_GUILESS_MAIN(TestUrlSigner)
#include "tst_urlsigner.moc"
