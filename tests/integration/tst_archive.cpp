// mirelo-server as a gateway to a DICOMweb archive: a real Orthanc with its DICOMweb plugin on
// loopback (OrthancProcess.h), loaded with phantom DICOM objects written here, behind the real
// mirelo-server started with --archive.
#include "OrthancProcess.h"
#include "PhantomDicom.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using mirelo::PhantomPainter;
using mirelo::server::PhantomDicom;
using mirelo::testing::OrthancProcess;

namespace {

// One small CT phantom slice as a DICOM object with those UIDs.
QByteArray phantomObject(const PhantomDicom::Identity &identity, const QString &folder) {
    PhantomPainter::Picture picture;
    picture.anatomy = PhantomPainter::Anatomy::HeadCt;
    picture.width = picture.height = 64;
    picture.slice = identity.instanceNumber - 1;
    const QString path = folder + u"/"_s + identity.objectUid + u".dcm"_s;
    if (!PhantomDicom::write(picture, identity, path).isEmpty())
        return QByteArray();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestArchive : public QObject {
    Q_OBJECT

private slots:
    void orthancServesWhatItWasGiven();
};

// The fixture itself: Orthanc starts on a free port, stores an object and finds it with QIDO-RS.
void TestArchive::orthancServesWhatItWasGiven() {
    if (!OrthancProcess::available())
        QSKIP("Orthanc is not installed (Debian packages orthanc and orthanc-dicomweb)");
    OrthancProcess orthanc;
    QString error;
    QVERIFY2(orthanc.start(&error), qPrintable(error));
    QTemporaryDir dir;
    PhantomDicom::Identity id;
    id.patientId = u"P-1"_s;
    id.patientName = u"TEST^ARCHIVE"_s;
    id.patientBirthDate = u"19700101"_s;
    id.patientSex = u"F"_s;
    id.studyUid = u"1.2.826.0.1.3680043.9.7777.1"_s;
    id.seriesUid = id.studyUid + u".1"_s;
    id.objectUid = id.seriesUid + u".1"_s;
    id.studyDateTime = QDateTime(QDate(2024, 3, 1), QTime(9, 30));
    id.seriesNumber = 1;
    id.instanceNumber = 1;
    const QByteArray dicom = phantomObject(id, dir.path());
    QVERIFY(!dicom.isEmpty());
    QVERIFY2(orthanc.upload(dicom, &error), qPrintable(error));
    const OrthancProcess::Reply r = orthanc.get(u"/dicom-web/studies?PatientID=P-1"_s);
    QCOMPARE(r.status, 200);
    const QJsonArray studies = QJsonDocument::fromJson(r.body).array();
    QCOMPARE(studies.size(), 1);
    QCOMPARE(studies.at(0)[u"0020000D"_s][u"Value"_s][0].toString(), id.studyUid);
    const qint64 pid = orthanc.pid();
    QVERIFY(pid > 0);
    orthanc.stop();
    QVERIFY(!orthanc.running());
}

QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
