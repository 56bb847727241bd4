// ImageCache in diagnostic quality against a loopback WADO server: the DICOM object asked for at
// the address handed out, the picture when the server refuses it or when the object cannot be
// shown (and the request says why), decoding by content, the stored values kept alone.
#include "DicomFixture.h"
#include "LoopbackHttpServer.h"

#include "dicom/DicomSlice.h"
#include "dicom/WindowLut.h"
#include "utils/ImageCache.h"

#include <QBuffer>
#include <QHash>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace mirelo;
using namespace testing;
using namespace Qt::StringLiterals;
using Fixture = mirelo::test::DicomFixture;

namespace {
// Upper limit in milliseconds for a qWaitFor, so 10 seconds. The wait ends as soon as its
// condition holds, so only an outcome that never comes spends it all.
constexpr int kWait = 10000;

// Only the size and the flat grey matter here. The default of 8 x 6 differs from the 5 x 4 of a
// plain fixture, so image().size() alone tells which of the two forms was shown.
QByteArray jpegOf(int w, int h) {
    QImage img(w, h, QImage::Format_Grayscale8);
    img.fill(128);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPG");
    return bytes;
}

// How the server answers the DICOM form of one object.
struct Served {
    // The tests fill this struct by position, as in Served{body, status, label}, so the order of
    // the fields must stay. Served{bytes} sets the DICOM body alone and leaves status 200, the
    // DICOM label and the 8 x 6 picture.
    QByteArray dicom;      // the body of the DICOM form
    int dicomStatus = 200; // 406: this object is served as image/jpeg only
    QByteArray dicomLabel = "application/dicom";
    QByteArray jpeg = jpegOf(8, 6); // the body of the picture form
};
} // namespace

// The tests talk to one server that lives as long as this object. A test puts an object in
// m_objects, asks a cache of its own for wado(uid) through fetch(), then checks the outcome and,
// with askedFor(), which forms were requested and in what order. The diagnostic setting is static
// in ImageCache, so init() and cleanup() switch it around each test.
class TestImageCacheDicom : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void wadoAddresses_data();
    void wadoAddresses();
    void storedValuesAreKeptAlone();
    void formOfTheAnswer_data();
    void formOfTheAnswer();
    void otherAddressesAndTheSettingOff();
    void badObjectGivesWayToThePicture_data();
    void badObjectGivesWayToThePicture();
    void neitherFormShownSaysBoth();
    void colourObjectIsAPicture();
    void framesOfOneObject();

private:
    // The WADO address of an object of the server, as a server hands it out: signed, with its
    // contentType=image/jpeg.
    QString wado(const QString &object) const {
        // Only the object UID varies. The exp and sig items must stay last and spelled as they
        // are, since the handler answers 404 to a target that does not end with them.
        return m_server.baseUrl() + u"/wado?requestType=WADO&studyUID=1.2.3&seriesUID=1.2.3.4&objectUID="_s +
               object + u"&contentType=image%2Fjpeg&exp=1900000000&sig=c2lnbmF0dXJl"_s;
    }
    // Runs the event loop until the request has an outcome, and returns at once on a hit. A
    // timeout only warns and hands back the request still pending, so callers must check
    // isComplete(), isFailed() or the slice themselves.
    ImageRequestPtr fetch(ImageCache &cache, const QString &url) {
        ImageRequestPtr r = cache.request(url);
        if (!QTest::qWaitFor([&] { return !r->isPending(); }, kWait))
            qWarning("no outcome for %s", qPrintable(url));
        return r;
    }
    // The content types asked for an object, in order.
    QStringList askedFor(const QString &object) const {
        // Repeats are kept, so a list of one entry also proves that the object was not requested
        // twice.
        QStringList out;
        for (const HttpRequest &r : m_server.requests()) {
            const QUrlQuery q(QUrl(QString::fromLatin1(r.target)));
            // Full decoding lets image%2Fjpeg, as wado() writes it, and application/dicom, with
            // its plain slash, be compared as ordinary text.
            if (q.queryItemValue(u"objectUID"_s) == object)
                out << q.queryItemValue(u"contentType"_s, QUrl::FullyDecoded);
        }
        return out;
    }

    // Shared by all the tests. Its log of requests is emptied by init(), which Qt Test runs before
    // each data row too, so the counts concern the current row only.
    LoopbackHttpServer m_server;
    // The handler looks here when a request arrives, so a test may add objects after the server
    // has started. A UID that is not present gets a 404 in either form.
    QHash<QString, Served> m_objects; // by object UID
};

void TestImageCacheDicom::initTestCase() {
    m_server.setHandler([this](const HttpRequest &r) {
        HttpAnswer a;
        const QUrl target(QString::fromLatin1(r.target));
        const QUrlQuery q(target);
        const auto it = m_objects.constFind(q.queryItemValue(u"objectUID"_s));
        // The signature must reach the server as it was handed out, after the other items.
        const bool signedAsHandedOut = r.target.endsWith("&exp=1900000000&sig=c2lnbmF0dXJl");
        // The signature is checked for both forms. A cache that re-encoded, moved or dropped it
        // while rewriting contentType would get a 404 instead of its object. The test for cend()
        // must come before the iterator is used below.
        if (target.path() != u"/wado"_s || it == m_objects.cend() || !signedAsHandedOut) {
            a.status = 404;
            a.reason = "Not Found";
            a.contentType = "text/plain";
            a.body = "No such object.";
            return a;
        }
        // Any status but 200 replaces body and label with a short text, so the refusal rows may
        // leave both empty.
        if (q.queryItemValue(u"contentType"_s, QUrl::FullyDecoded) == u"application/dicom"_s) {
            a.status = it->dicomStatus;
            a.reason = it->dicomStatus == 200 ? "OK" : "Not Acceptable";
            a.contentType = it->dicomStatus == 200 ? it->dicomLabel : QByteArray("text/plain");
            a.body = it->dicomStatus == 200 ? it->dicom : QByteArray("Served as image/jpeg only.");
        } else {
            // Any other contentType gets the picture form, with status 200 and the image/jpeg
            // label even when a test has put something else in the body.
            a.contentType = "image/jpeg";
            a.body = it->jpeg;
        }
        return a;
    });
    QVERIFY(m_server.start());
    Fixture good;
    // This object stays for the whole run; the other tests remove what they add.
    m_objects.insert(u"1.1"_s, Served{good.write()});
}

void TestImageCacheDicom::init() {
    // Set before each row, because cleanup() turns it off again.
    ImageCache::setDiagnosticQuality(true);
    m_server.clearRequests();
}

void TestImageCacheDicom::cleanup() {
    // Qt Test calls this after a failed row as well, so the static setting does not leak out of a
    // test that returned early.
    ImageCache::setDiagnosticQuality(false);
}

void TestImageCacheDicom::wadoAddresses_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("wado");
    QTest::addColumn<QString>("dicom");
    const QString uids = u"requestType=WADO&studyUID=1.2&seriesUID=1.2.3&objectUID=1.2.3.4"_s;
    // The item is replaced where it stands, and the sig must keep its %2B: a decoded plus sign
    // would be a different signature.
    QTest::newRow("signed, its content type in place")
        << u"http://h/wado?"_s + uids + u"&contentType=image%2Fjpeg&exp=17&sig=a%2Bb"_s << true
        << u"http://h/wado?"_s + uids + u"&contentType=application/dicom&exp=17&sig=a%2Bb"_s;
    QTest::newRow("content type first") << u"http://h/wado?contentType=image/jpeg&"_s + uids << true
                                        << u"http://h/wado?contentType=application/dicom&"_s + uids;
    QTest::newRow("no content type: added after the UIDs, before the signature")
        << u"https://h:8443/pacs/wado?"_s + uids + u"&token=x%3Dy"_s << true
        << u"https://h:8443/pacs/wado?"_s + uids + u"&contentType=application/dicom&token=x%3Dy"_s;
    // Here contentType does not directly follow the UIDs: rows=64 stands between them and must
    // keep its place.
    QTest::newRow("other items of WADO kept")
        << u"http://h/wado?"_s + uids + u"&rows=64&contentType=image/jpeg"_s << true
        << u"http://h/wado?"_s + uids + u"&rows=64&contentType=application/dicom"_s;
    QTest::newRow("no object UID") << u"http://h/wado?requestType=WADO&studyUID=1.2&seriesUID=1.2.3"_s
                                   << false << QString();
    // A UID that is present but empty counts as missing.
    QTest::newRow("an empty series UID")
        << u"http://h/wado?requestType=WADO&studyUID=1.2&seriesUID=&objectUID=1.2.3.4"_s << false
        << QString();
    // The request type must match as a whole; WADO-RS begins with WADO and is still turned down.
    QTest::newRow("another request type")
        << u"http://h/wado?requestType=WADO-RS&studyUID=1.2&seriesUID=1.2.3&objectUID=1.2.3.4"_s << false
        << QString();
    QTest::newRow("a picture path") << u"http://h/images/ct/0001.jpg"_s << false << QString();
}

void TestImageCacheDicom::wadoAddresses() {
    QFETCH(QString, url);
    QFETCH(bool, wado);
    QFETCH(QString, dicom);
    // Strict parsing gives an invalid address for a malformed row, where the tolerant mode would
    // repair it.
    const QUrl u(url, QUrl::StrictMode);
    QCOMPARE(ImageCache::isWadoUri(u), wado);
    // The rewritten address is defined here for WADO addresses only, so the other rows leave that
    // column empty. The fully encoded form is compared, to show escapes such as %2B and %3D
    // unchanged.
    if (wado)
        QCOMPARE(ImageCache::dicomAddress(u).toString(QUrl::FullyEncoded), dicom);
}

void TestImageCacheDicom::storedValuesAreKeptAlone() {
    // A CT slice of 512 x 512 pixels, 12 bits stored in 16.
    Fixture ct;
    ct.width = 512;
    ct.height = 512;
    m_objects.insert(u"9.512"_s, Served{ct.write()});
    // A failed QCOMPARE or QVERIFY returns from the function at once; the guard still takes the
    // object out, so later tests do not find it.
    auto restore = qScopeGuard([this] { m_objects.remove(u"9.512"_s); });

    ImageCache cache;
    const ImageRequestPtr r = fetch(cache, wado(u"9.512"_s));
    QVERIFY2(r->isComplete(), qPrintable(r->errorString()));
    // One request: with a usable object, the picture form is not fetched as well.
    QCOMPARE(askedFor(u"9.512"_s), QStringList{u"application/dicom"_s});
    const std::shared_ptr<const DicomSlice> slice = r->slice();
    QVERIFY(slice);
    QCOMPARE(slice->width, 512);
    QCOMPARE(slice->bitsStored, 12);
    const QList<int> values = ct.storedValues();
    // Index i is column i % 512 of row i / 512: 4095 is column 511 of row 7, and 262143 is the
    // last pixel, (511, 511).
    for (int i : {0, 1, 4095, 262143}) // a few pixels along the ramp
        QCOMPARE(slice->storedValue(i % 512, i / 512), values.at(i));

    // Two bytes a pixel, no 8-bit copy beside them.
    const qint64 stored = qint64(512) * 512 * 2;
    QCOMPARE(slice->storedValues.size(), stored);
    // The values take 512 * 512 * 2 = 524288 bytes and the limit is 550502, which leaves 5% for
    // the bookkeeping. An 8-bit copy would add 262144 bytes and go well past it.
    QVERIFY2(cache.bytes() <= stored * 105 / 100, qPrintable(QString::number(cache.bytes())));
    QVERIFY(cache.bytes() >= stored);

    // The picture in the object's first window, drawn when asked and not kept.
    const QImage picture = r->image();
    QCOMPARE(picture.format(), QImage::Format_Grayscale8);
    QCOMPARE(picture.size(), QSize(512, 512));
    // The expected greys are worked out from the stored values, so the drawn picture must agree
    // with this table pixel by pixel.
    const WindowLut lut(*slice, WindowLevel{40.0, 400.0, u"ABDOMEN"_s}, false);
    for (const QPoint p : {QPoint(0, 0), QPoint(100, 2), QPoint(511, 511)})
        QCOMPARE(picture.pixelColor(p).red(), int(lut.grey(slice->storedValue(p.x(), p.y()))));
    // Drawing the picture once more must leave the byte count as it was.
    const qint64 held = cache.bytes();
    QVERIFY(!r->image().isNull());
    QCOMPARE(cache.bytes(), held);

    // A second request is a hit on the same object.
    const ImageRequestPtr hit = cache.request(wado(u"9.512"_s));
    QVERIFY(hit->isComplete());
    // Shared pointers compare by address, so this asks for the very same slice, not for an equal
    // one decoded again.
    QCOMPARE(hit->slice(), slice);
    QCOMPARE(askedFor(u"9.512"_s).size(), 1);

    // Without windows of its own, the picture spans the values it holds: black to white.
    Fixture plain;
    plain.windows.clear();
    plain.windowNames.clear();
    m_objects.insert(u"9.plain"_s, Served{plain.write()});
    const ImageRequestPtr p = fetch(cache, wado(u"9.plain"_s));
    // No check stands between insert and remove, so no guard is needed; the fetch is over and the
    // cache works from what it received.
    m_objects.remove(u"9.plain"_s);
    QVERIFY(p->slice());
    const QImage spread = p->image();
    // Each starts at the opposite end of the range, so the first pixel replaces both.
    int lowest = 255, highest = 0;
    for (int y = 0; y < spread.height(); ++y)
        for (int x = 0; x < spread.width(); ++x) {
            lowest = std::min(lowest, int(spread.constScanLine(y)[x]));
            highest = std::max(highest, int(spread.constScanLine(y)[x]));
        }
    QCOMPARE(lowest, 0);
    QCOMPARE(highest, 255);
}

void TestImageCacheDicom::formOfTheAnswer_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<bool>("isDicom");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QString>("notDiagnostic");
    const QByteArray dicom = Fixture().write();
    const QStringList once{u"application/dicom"_s};
    const QStringList twice{u"application/dicom"_s, u"image/jpeg"_s};
    QTest::newRow("DICOM") << 200 << dicom << QByteArray("application/dicom") << true << once << QString();
    // The label is wrong but the bytes are DICOM, and the bytes decide: one request, a slice, and
    // no reason given.
    QTest::newRow("DICOM labelled as a JPEG")
        << 200 << dicom << QByteArray("image/jpeg") << true << once << QString();
    // The first answer is already a picture that can be shown, so it is used without a second
    // request. It still has to say that it is not the DICOM object.
    QTest::newRow("a JPEG labelled as DICOM, from a server that ignores contentType")
        << 200 << jpegOf(8, 6) << QByteArray("application/dicom") << false << once
        << u"in place of the DICOM"_s;
    // On a refusal the picture form is requested next, and the reason carries the HTTP status of
    // the first answer, not the 200 of the second.
    QTest::newRow("refused: 406") << 406 << QByteArray() << QByteArray() << false << twice << u"HTTP 406"_s;
    QTest::newRow("refused: 404") << 404 << QByteArray() << QByteArray() << false << twice << u"HTTP 404"_s;
    QTest::newRow("refused: 500") << 500 << QByteArray() << QByteArray() << false << twice << u"HTTP 500"_s;
}

void TestImageCacheDicom::formOfTheAnswer() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, label);
    QFETCH(bool, isDicom);
    QFETCH(QStringList, asked);
    QFETCH(QString, notDiagnostic);
    m_objects.insert(u"2.1"_s, Served{body, status, label});
    auto restore = qScopeGuard([this] { m_objects.remove(u"2.1"_s); });
    ImageCache cache;
    const ImageRequestPtr r = fetch(cache, wado(u"2.1"_s));
    QVERIFY2(r->isComplete(), qPrintable(r->errorString()));
    QCOMPARE(bool(r->slice()), isDicom);
    QCOMPARE(r->image().size(), isDicom ? QSize(5, 4) : QSize(8, 6));
    QCOMPARE(askedFor(u"2.1"_s), asked);
    // A fallback takes two requests but leaves a single entry, kept under the address handed out.
    QCOMPARE(cache.count(), 1);
    // Needed beside the next check: contains() is true for an empty string, so that check alone
    // would let a DICOM row pass with a reason it should not have.
    QCOMPARE(r->notDiagnosticReason().isEmpty(), notDiagnostic.isEmpty());
    QVERIFY2(r->notDiagnosticReason().contains(notDiagnostic), qPrintable(r->notDiagnosticReason()));
    // A hit says it as the first answer did.
    QCOMPARE(cache.request(wado(u"2.1"_s))->notDiagnosticReason(), r->notDiagnosticReason());
}

void TestImageCacheDicom::otherAddressesAndTheSettingOff() {
    ImageCache cache;
    // Off: the address handed out, as it is.
    ImageCache::setDiagnosticQuality(false);
    ImageRequestPtr jpeg = fetch(cache, wado(u"1.1"_s));
    QVERIFY(jpeg->isComplete());
    QVERIFY(!jpeg->slice());
    QCOMPARE(askedFor(u"1.1"_s), QStringList{u"image/jpeg"_s});
    // On: the picture kept in the other form goes once no screen holds it, and the object comes.
    ImageCache::setDiagnosticQuality(true);
    // The picture survives the switch because the test still holds its request.
    QCOMPARE(cache.count(), 1);
    // Back to off, so that the next switch to on happens with the request released; it is the
    // switch that drops the picture.
    ImageCache::setDiagnosticQuality(false);
    jpeg.reset();
    // Deferred deletes otherwise wait for the event loop, and the count below is taken without
    // running it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ImageCache::setDiagnosticQuality(true);
    QCOMPARE(cache.count(), 0);
    const ImageRequestPtr object = fetch(cache, wado(u"1.1"_s));
    QVERIFY(object->slice());
    // A picture path is read as always, even with the setting on; so is a DICOM body there.
    m_server.clearRequests();
    // Without a seriesUID this is not a WADO address to the cache, yet the handler still serves
    // it, as it looks only at the path, the object UID and the signature.
    const QString path = m_server.baseUrl() + u"/wado?requestType=WADO&studyUID=1.2.3&objectUID=1.1"
                                              "&contentType=image%2Fjpeg&exp=1900000000&sig=c2lnbmF0dXJl"_s;
    const ImageRequestPtr other = fetch(cache, path);
    QVERIFY(other->isComplete());
    QVERIFY(!other->slice());
    QCOMPARE(m_server.requests().size(), 1);
    QCOMPARE(QUrlQuery(QUrl(QString::fromLatin1(m_server.requests().first().target)))
                 .queryItemValue(u"contentType"_s, QUrl::FullyDecoded),
             u"image/jpeg"_s);
}

void TestImageCacheDicom::badObjectGivesWayToThePicture_data() {
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QString>("reason");
    const QByteArray good = Fixture().write();
    // Only the last 7 bytes are missing, so the start of the object is intact and the fault shows
    // at its end.
    QTest::newRow("truncated") << good.left(good.size() - 7) << u"cannot be read"_s;
    Fixture j2k;
    j2k.encoding = Fixture::Encoding::Jpeg2000Marked;
    QTest::newRow("JPEG 2000 without a codestream") << j2k.write() << u"JPEG 2000 data"_s;
    QByteArray wrongSyntax = good;
    const qsizetype at = wrongSyntax.indexOf("1.2.840.10008.1.2.1");
    QVERIFY(at > 0);
    // Both UIDs have 19 characters, so the length fields around them stay right. Only the declared
    // encoding changes, from little endian to big endian, and it no longer matches the data that
    // follows.
    wrongSyntax.replace(at, 19, "1.2.840.10008.1.2.2");
    QTest::newRow("wrong transfer syntax in the meta header") << wrongSyntax << u"cannot be read"_s;
    Fixture huge;
    huge.width = 65535;
    huge.height = 65535;
    // Four values under a header that declares 65535 * 65535 = 4294836225 pixels. The reason must
    // name the size declared, not the shortage of pixel data.
    huge.values = {1, 2, 3, 4};
    QTest::newRow("65535 x 65535 header") << huge.write() << u"too large: 65535 x 65535"_s;
    Fixture noPixels;
    noPixels.withPixelData = false;
    QTest::newRow("no pixel data") << noPixels.write() << u"no image in this object"_s;
    QTest::newRow("10000 nested sequences")
        << Fixture::withNestedSequences(good, 10000) << u"nests more than 64 sequences"_s;
    // A DICOM file has its DICM mark after a preamble of 128 bytes. Here those four bytes are x as
    // well, so the body is taken for a picture and turned down as one.
    QTest::newRow("an error page") << QByteArray(132, 'x') + "<html>busy</html>" << u"only JPEG and PNG"_s;
}

void TestImageCacheDicom::badObjectGivesWayToThePicture() {
    // A DICOM form that arrives but cannot be shown: the picture form comes in its place, marked
    // with the reason, and the others of the same turn are untouched.
    QFETCH(QByteArray, object);
    QFETCH(QString, reason);
    // An empty body would mean that the fixture wrote nothing, and the row would then test
    // something else.
    QVERIFY(!object.isEmpty());
    m_objects.insert(u"3.bad"_s, Served{object});
    m_objects.insert(u"3.good"_s, Served{Fixture().write()});
    auto restore = qScopeGuard([this] {
        m_objects.remove(u"3.bad"_s);
        m_objects.remove(u"3.good"_s);
    });
    ImageCache cache;
    // Fills one entry beforehand, to show that a bad object does not disturb what is already kept.
    const ImageRequestPtr before = fetch(cache, wado(u"1.1"_s));
    QVERIFY(before->slice());
    // Both are requested before either is waited for, so the bad object and the good one are under
    // way together.
    const ImageRequestPtr bad = cache.request(wado(u"3.bad"_s));
    const ImageRequestPtr good = cache.request(wado(u"3.good"_s));
    QSignalSpy completed(bad.data(), &ImageRequest::completed);
    QVERIFY(QTest::qWaitFor([&] { return !bad->isPending() && !good->isPending(); }, kWait));
    QVERIFY2(bad->isComplete(), qPrintable(bad->errorString()));
    // The change to the picture form stays inside the request: two fetches, but one signal to
    // whoever listens.
    QCOMPARE(completed.count(), 1);
    QVERIFY(!bad->slice());
    QCOMPARE(bad->image().size(), QSize(8, 6));
    QVERIFY2(bad->notDiagnosticReason().contains(reason), qPrintable(bad->notDiagnosticReason()));
    QCOMPARE(askedFor(u"3.bad"_s), (QStringList{u"application/dicom"_s, u"image/jpeg"_s}));
    QVERIFY(good->isComplete());
    QVERIFY(good->slice());
    QVERIFY(good->notDiagnosticReason().isEmpty());
    // The entries are 1.1, 3.bad and 3.good; the bad object holds its picture.
    QCOMPARE(cache.count(), 3);
    // Asked again: a hit, with its reason.
    const ImageRequestPtr again = cache.request(wado(u"3.bad"_s));
    QVERIFY(again->isComplete());
    QCOMPARE(again->notDiagnosticReason(), bad->notDiagnosticReason());
}

void TestImageCacheDicom::neitherFormShownSaysBoth() {
    // 300 bytes reach past the preamble and the DICM mark, 132 bytes together, so the body is
    // still recognised as DICOM and fails as a truncated object.
    Served broken{Fixture().write().left(300)};
    broken.jpeg = "<html>busy</html>";
    m_objects.insert(u"4.1"_s, broken);
    auto restore = qScopeGuard([this] { m_objects.remove(u"4.1"_s); });
    ImageCache cache;
    const ImageRequestPtr r = fetch(cache, wado(u"4.1"_s));
    QVERIFY(r->isFailed());
    // The error must carry both reasons, the one for the object and the one for the picture; the
    // second alone would hide why the object was not shown.
    QVERIFY2(r->errorString().contains(u"cannot be read"_s), qPrintable(r->errorString()));
    QVERIFY2(r->errorString().contains(u"only JPEG and PNG"_s), qPrintable(r->errorString()));
    // A failure is not kept as an entry.
    QCOMPARE(cache.count(), 0);
}

void TestImageCacheDicom::colourObjectIsAPicture() {
    // A colour object comes as its RGB picture: shown as colour, with nothing to window.
    Fixture rgb;
    rgb.photometric = u"RGB"_s;
    rgb.samplesPerPixel = 3;
    rgb.bitsAllocated = 8;
    rgb.bitsStored = 8;
    rgb.values.clear();
    // 20 pixels fill the 5 x 4 picture, with three samples each, so 60 values in all.
    for (int i = 0; i < 20; ++i)
        rgb.values << 200 << 30 << 60;
    m_objects.insert(u"5.1"_s, Served{rgb.write()});
    auto restore = qScopeGuard([this] { m_objects.remove(u"5.1"_s); });
    ImageCache cache;
    const ImageRequestPtr r = fetch(cache, wado(u"5.1"_s));
    QVERIFY2(r->isComplete(), qPrintable(r->errorString()));
    QVERIFY(!r->slice());
    // The picture comes from the object itself and not from a fallback, so there is no reason to
    // give, although there is no slice.
    QVERIFY(r->notDiagnosticReason().isEmpty());
    QCOMPARE(r->image().size(), QSize(5, 4));
    // The exact colour is expected, which also rules out the flat grey JPEG of the other form.
    QCOMPARE(r->image().pixel(2, 1), qRgb(200, 30, 60));
    QCOMPARE(askedFor(u"5.1"_s), QStringList{u"application/dicom"_s});
}

void TestImageCacheDicom::framesOfOneObject() {
    // A multi-frame object is fetched once; each frame is asked for at its own address and
    // decoded from the object the cache keeps.
    Fixture multi;
    multi.encoding = Fixture::Encoding::Rle;
    multi.frames = 3;
    m_objects.insert(u"6.1"_s, Served{multi.write()});
    auto restore = qScopeGuard([this] { m_objects.remove(u"6.1"_s); });
    ImageCache cache;
    const QString url = wado(u"6.1"_s);
    const ImageRequestPtr first = fetch(cache, url);
    QVERIFY2(first->isComplete(), qPrintable(first->errorString()));
    QCOMPARE(first->frameCount(), 3);
    // Frame 1 has the plain address, so a request that knows nothing of frames and one for the
    // first frame share an entry.
    QCOMPARE(ImageCache::frameUrl(url, 1), url);
    const QList<int> values = multi.storedValues();
    const int pixels = multi.width * multi.height;
    // The focus window fetches the frames around the one shown before anyone asks: each its own.
    cache.setFocus({url, ImageCache::frameUrl(url, 2), ImageCache::frameUrl(url, 3)}, 0, +1);
    // Waits for the last frame and for an empty queue, so that the requests below find nothing
    // still under way.
    QVERIFY(QTest::qWaitFor(
        [&] { return cache.contains(ImageCache::frameUrl(url, 3)) && cache.pendingCount() == 0; }, kWait));
    for (int k = 2; k <= 3; ++k) {
        // Taken straight from request() without a wait: only a frame already decoded can be
        // complete here.
        const ImageRequestPtr hit = cache.request(ImageCache::frameUrl(url, k));
        QVERIFY(hit->isComplete());
        // Addresses count frames from 1 and frameIndex from 0, so frame 3 has index 2.
        QCOMPARE(hit->slice()->frameIndex, k - 1);
    }
    cache.setFocus({}, 0, +1);
    for (int k = 1; k <= 3; ++k) {
        const ImageRequestPtr r = fetch(cache, ImageCache::frameUrl(url, k));
        QVERIFY2(r->isComplete(), qPrintable(r->errorString()));
        QVERIFY(r->slice());
        QCOMPARE(r->slice()->frameIndex, k - 1);
        QCOMPARE(r->frameCount(), 3);
        // The values of the frames follow one another. Column 2 of row 1 in frame 3 is value 2 *
        // 20 + 5 + 2 = 47 of the 5 x 4 fixture.
        QCOMPARE(r->slice()->storedValue(2, 1), values.at((k - 1) * pixels + multi.width + 2));
    }
    // After the focus and every frame, the server has still seen one request for the object.
    QCOMPARE(askedFor(u"6.1"_s), QStringList{u"application/dicom"_s});
    QCOMPARE(ImageCache::splitFrameUrl(ImageCache::frameUrl(url, 3)), (std::pair{url, 3}));
    // One past the last of three frames: the request fails and names the frame, instead of showing
    // another one.
    const ImageRequestPtr past = fetch(cache, ImageCache::frameUrl(url, 4));
    QVERIFY(past->isFailed());
    QVERIFY2(past->errorString().contains(u"no frame 4"_s), qPrintable(past->errorString()));
}

QTEST_MAIN(TestImageCacheDicom)
#include "tst_imagecache_dicom.moc"
