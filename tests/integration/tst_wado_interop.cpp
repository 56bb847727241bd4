// The image cache against a real DICOM server's WADO-URI: Orthanc on loopback (OrthancProcess.h),
// loaded with phantom CT and MR objects written here. In diagnostic quality the cache reads the
// objects themselves, as they were stored; otherwise Orthanc's JPEG rendering, told by content.
#include "OrthancProcess.h"
#include "PhantomDicom.h"

#include "dicom/DicomDecoder.h"
#include "dicom/DicomSlice.h"
#include "utils/ImageCache.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using mirelo::DicomDecoder;
using mirelo::ImageCache;
using mirelo::ImageRequestPtr;
using mirelo::PhantomPainter;
using mirelo::server::PhantomDicom;
using mirelo::testing::OrthancProcess;

namespace {
// Milliseconds, and an upper limit only: qWaitFor returns as soon as its condition holds.
constexpr int kWait = 20000;

// What was uploaded, kept in memory: the identity builds the WADO address, the bytes give the
// values to expect back.
struct Stored {
    PhantomDicom::Identity id;
    QByteArray bytes;
};
} // namespace

// initTestCase() runs once and fills m_stored, which the cases after it only read. The quality
// setting is static, shared by every cache, so cleanup() puts it back between cases.
class TestWadoInterop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void objectsAsStored_data();
    void objectsAsStored();
    void renderedPictures();
    void unknownObjectFailsAlone();

private:
    // extra is appended as it stands, so it must begin with an ampersand and already be
    // percent-encoded.
    QString wado(const PhantomDicom::Identity &id, const QString &extra = QString()) const {
        return m_orthanc.wadoUrl() + u"?requestType=WADO&studyUID="_s + id.studyUid + u"&seriesUID="_s +
               id.seriesUid + u"&objectUID="_s + id.objectUid + extra;
    }
    // Returns the request even when the wait runs out, still pending and with a warning logged;
    // the caller has to check isComplete().
    static ImageRequestPtr fetch(ImageCache &cache, const QString &url) {
        ImageRequestPtr r = cache.request(url);
        if (!QTest::qWaitFor([&] { return !r->isPending(); }, kWait))
            qWarning("no outcome for %s", qPrintable(url));
        return r;
    }

    OrthancProcess m_orthanc;
    QList<Stored> m_stored; // two CT slices, then an MR one
};

// A skip or a failure here keeps the test cases from running, so they can take m_stored as filled.
void TestWadoInterop::initTestCase() {
    if (!OrthancProcess::available())
        QSKIP("Orthanc is not installed (Debian packages orthanc and orthanc-dicomweb)");
    QString error;
    QVERIFY2(m_orthanc.start(&error), qPrintable(error));
    // Removed with its files when this function returns, which is why the bytes are kept in
    // m_stored rather than the paths.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString study = u"1.2.826.0.1.3680043.9.7781.1"_s;
    const struct {
        PhantomPainter::Anatomy anatomy;
        QString series;
        int instance;
    } objects[] = {{PhantomPainter::Anatomy::ThoraxCt, study + u".1"_s, 1},
                   {PhantomPainter::Anatomy::ThoraxCt, study + u".1"_s, 2},
                   {PhantomPainter::Anatomy::KneeMr, study + u".2"_s, 1}};
    for (const auto &o : objects) {
        PhantomDicom::Identity id;
        id.patientId = u"P-WADO"_s;
        id.patientName = u"INTEROP^TEST"_s;
        id.patientBirthDate = u"19800101"_s;
        id.patientSex = u"M"_s;
        id.studyUid = study;
        id.seriesUid = o.series;
        // Instance 2 of the series ending in 7781.1.1 becomes 7781.1.1.2, and the MR object
        // 7781.1.2.1, so the three never collide.
        id.objectUid = o.series + u"."_s + QString::number(o.instance);
        id.studyDateTime = QDateTime(QDate(2026, 3, 1), QTime(9, 30));
        // The last component of the series UID serves as its number: a UID ending in .2 gives
        // "SERIES 2" and series number 2.
        id.seriesDescription = u"SERIES "_s + o.series.section(u'.', -1);
        id.seriesNumber = o.series.section(u'.', -1).toInt();
        id.instanceNumber = o.instance;
        PhantomPainter::Picture picture;
        picture.anatomy = o.anatomy;
        picture.width = picture.height = 128;
        // Instances count from 1 and slices from 0. The two CT objects thus get slices 0 and 1,
        // and objectsAsStored() relies on their pixels differing.
        picture.slice = o.instance - 1;
        const QString path = dir.filePath(id.objectUid + u".dcm"_s);
        const QString written = PhantomDicom::write(picture, id, path);
        QVERIFY2(written.isEmpty(), qPrintable(written));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        Stored s{id, f.readAll()};
        QVERIFY2(m_orthanc.upload(s.bytes, &error), qPrintable(error));
        m_stored.append(s);
    }
}

// Qt Test runs this after each data row too, and after a failed one, so diagnostic quality never
// leaks into renderedPictures().
void TestWadoInterop::cleanup() {
    ImageCache::setDiagnosticQuality(false);
}

void TestWadoInterop::objectsAsStored_data() {
    QTest::addColumn<QString>("extra");
    QTest::newRow("an address without a content type") << QString();
    QTest::newRow("an address for the JPEG") << u"&contentType=image/jpeg"_s;
    // The encoded slash and the row count both vary the address; the picture must still come back
    // at 128 by 128, not 64 rows high.
    QTest::newRow("an address for a rendering of 64 rows") << u"&contentType=image%2Fjpeg&rows=64"_s;
}

// Each object arrives with the values Orthanc was given: the cache's address reaches the object,
// whatever form the address handed out asked for.
void TestWadoInterop::objectsAsStored() {
    QFETCH(QString, extra);
    ImageCache::setDiagnosticQuality(true);
    ImageCache cache;
    // All the requests are started before any wait, so they are outstanding together and share one
    // time limit.
    QList<ImageRequestPtr> requests;
    for (const Stored &s : std::as_const(m_stored))
        requests << cache.request(wado(s.id, extra));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return std::none_of(requests.cbegin(), requests.cend(), [](auto &r) { return r->isPending(); });
        },
        kWait));
    for (qsizetype i = 0; i < m_stored.size(); ++i) {
        const ImageRequestPtr &r = requests.at(i);
        QVERIFY2(r->isComplete(), qPrintable(r->errorString()));
        QVERIFY(r->slice());
        // The same decoder reads the uploaded bytes, so this compares what travelled with what was
        // sent; a decoding error common to both sides would not show.
        const auto expected = DicomDecoder::decode(m_stored.at(i).bytes);
        QVERIFY(expected.ok());
        QCOMPARE(r->slice()->storedValues, expected.value().storedValues);
        QCOMPARE(r->slice()->modality, i < 2 ? u"CT"_s : u"MR"_s);
        QCOMPARE(r->slice()->rescaleIntercept, expected.value().rescaleIntercept);
        QCOMPARE(r->slice()->windows, expected.value().windows);
        QCOMPARE(r->slice()->seriesDescription, m_stored.at(i).id.seriesDescription);
        QCOMPARE(r->image().size(), QSize(128, 128));
    }
    // Guards the comparisons above: were the two CT slices alike, an answer given to the wrong
    // request could pass.
    QVERIFY(requests.at(0)->slice()->storedValues != requests.at(1)->slice()->storedValues);
}

// With the setting off, the same addresses bring Orthanc's renderings, decoded by their content.
void TestWadoInterop::renderedPictures() {
    // The setting is not touched here; this case counts on it being off already.
    ImageCache cache;
    for (const Stored &s : std::as_const(m_stored)) {
        const ImageRequestPtr r = fetch(cache, wado(s.id, u"&contentType=image/jpeg"_s));
        QVERIFY2(r->isComplete(), qPrintable(r->errorString()));
        // A slice exists only when the object itself was read, so its absence shows that a
        // rendering arrived.
        QVERIFY(!r->slice());
        QCOMPARE(r->image().size(), QSize(128, 128));
        // A CT slice holds dark air and bright bone once rendered.
        const QImage grey = r->image().convertToFormat(QImage::Format_Grayscale8);
        // Started at the opposite extremes so that the first pixel replaces both. Pixels from 12
        // to 240 give a spread of 228, while a uniform picture gives 0 and fails.
        int darkest = 255, brightest = 0;
        for (int y = 0; y < grey.height(); ++y)
            for (int x = 0; x < grey.width(); ++x) {
                darkest = std::min(darkest, int(grey.constScanLine(y)[x]));
                brightest = std::max(brightest, int(grey.constScanLine(y)[x]));
            }
        QVERIFY2(brightest - darkest > 100, qPrintable(u"%1..%2"_s.arg(darkest).arg(brightest)));
    }
}

// An object Orthanc does not hold: refused in both forms, a failure of that picture alone.
void TestWadoInterop::unknownObjectFailsAlone() {
    ImageCache::setDiagnosticQuality(true);
    ImageCache cache;
    PhantomDicom::Identity missing = m_stored.first().id;
    // Study and series stay those of a stored object, so only the object UID is unknown to the
    // server.
    missing.objectUid += u".999"_s;
    const ImageRequestPtr lost = cache.request(wado(missing));
    const ImageRequestPtr found = cache.request(wado(m_stored.first().id));
    QVERIFY(QTest::qWaitFor([&] { return !lost->isPending() && !found->isPending(); }, kWait));
    QVERIFY(lost->isFailed());
    // Matches any 4xx status, whichever one the server picks for the refusal.
    QVERIFY2(lost->errorString().contains(u"HTTP 4"_s), qPrintable(lost->errorString()));
    QVERIFY(found->slice());
    // Two requests were made but one picture is counted: the failed one takes no place in the
    // cache.
    QCOMPARE(cache.count(), 1);
}

// Runs on a QCoreApplication, so no display is needed while the waits still have an event loop.
QTEST_GUILESS_MAIN(TestWadoInterop)
#include "tst_wado_interop.moc"
