// mirelo-server as a gateway to a DICOMweb archive: the real binary started with --archive,
// spoken to over SOAP on loopback. Against a real Orthanc with its DICOMweb plugin
// (OrthancProcess.h), loaded with phantom DICOM objects written here; and against an archive of
// the test's own that misbehaves: down, silent, not JSON, too large, 100,000 images in a series,
// hostile UIDs.
#include "OrthancProcess.h"
#include "PhantomDicom.h"
#include "ServerProcess.h"
#include "SoapEnvelope.h"
#include "TestStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookieJar>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QXmlStreamReader>

#include <functional>

#include <csignal>

using namespace Qt::StringLiterals;
using mirelo::PhantomPainter;
using mirelo::server::PhantomDicom;
using mirelo::testing::OrthancProcess;
using mirelo::testing::ServerProcess;
using mirelo::testing::TestStore;

namespace {

// How long one SOAP call may take: the server's own bounds on the archive are a few seconds.
constexpr int kCallWaitMs = 40000;

using ::testing::soap::arg;

using ::testing::soap::envelope;

// The texts of every element of that local name, in document order.
QStringList values(const QByteArray &xml, const QString &name) {
    QStringList out;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == name)
            out.append(r.readElementText(QXmlStreamReader::IncludeChildElements));
    }
    return out;
}
QString value(const QByteArray &xml, const QString &name) {
    return values(xml, name).value(0);
}

// One client of the server: its cookies kept between calls, as the application keeps them.
class SoapClient {
public:
    explicit SoapClient(QString base)
        : m_base(std::move(base)) {}

    QByteArray call(const QString &service, const QString &operation, const QString &arguments) {
        QNetworkRequest request(QUrl(m_base + u'/' + service + u".svc"_s));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "text/xml; charset=utf-8");
        request.setRawHeader("SOAPAction",
                             ("\"http://tempuri.org/I" + service + u'/' + operation + u'"').toUtf8());
        request.setTransferTimeout(kCallWaitMs);
        QNetworkReply *reply = m_manager.post(request, envelope(operation, arguments));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(kCallWaitMs + 2000, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        const QByteArray body = reply->isFinished() ? reply->readAll() : QByteArray("no answer in time");
        delete reply;
        return body;
    }

    QByteArray patientSignIn(const QString &id, const QString &password) {
        return call(u"ServiceConnexion"_s, u"ConnexionPatient"_s,
                    arg(u"sIdentifiant"_s, id) + arg(u"sPassword"_s, password) +
                        arg(u"bBookmarksOnly"_s, u"false"_s) + arg(u"sIdExamen"_s, QString()));
    }
    QByteArray examSignIn(const QString &number, const QString &birth, const QString &id) {
        return call(u"ServiceConnexion"_s, u"ConnexionExamen"_s,
                    arg(u"sNumeroExamen"_s, number) + arg(u"sDateNaissance"_s, birth) +
                        arg(u"bBookmarksOnly"_s, u"false"_s) + arg(u"sIdExamen"_s, id));
    }
    // A doctor's or radiologist's sign-in; on success the identifier and the session token are
    // kept for the searches.
    QByteArray doctorSignIn(const QString &id, const QString &password, bool radiologue) {
        const QByteArray answer = call(u"ServiceMedecin"_s, u"ConnexionMedecin"_s,
                                       arg(u"sIdentifiant"_s, id) + arg(u"sPassword"_s, password) +
                                           arg(u"bRadiologue"_s, radiologue ? u"true"_s : u"false"_s));
        m_doctor = id;
        m_token = value(answer, u"m_sUserId"_s);
        m_mode = radiologue ? u"MODE_RADIOLOGUE"_s : u"MODE_PRESCRIPTEUR"_s;
        return answer;
    }
    // A search after a doctor's sign-in (dossier empty) or in a patient file; criteria are
    // (field, value) pairs of RechercheExamenCriteria.
    QByteArray search(const QList<std::pair<QString, QString>> &criteria, bool firstCall,
                      const QString &dossier = QString()) {
        QString fields;
        for (const auto &[name, v] : criteria)
            fields += u"<a:"_s + name + u'>' + v.toHtmlEscaped() + u"</a:"_s + name + u'>';
        const QString medecin = dossier.isEmpty() ? u"<infosMedecin><a:m_sIdentifiant>"_s + m_doctor +
                                                        u"</a:m_sIdentifiant><a:m_sUserId>"_s + m_token +
                                                        u"</a:m_sUserId></infosMedecin>"_s
                                                  : u"<infosMedecin i:nil=\"true\"/>"_s;
        return call(u"ServiceMedecin"_s, u"RechercherExamens"_s,
                    arg(u"modeRecherche"_s, dossier.isEmpty() ? m_mode : u"MODE_DOSSIER"_s) +
                        u"<criteres>"_s + fields + u"</criteres>"_s + medecin +
                        u"<infosPatient i:nil=\"true\"/>"_s +
                        (dossier.isEmpty() ? u"<sInfosDossier i:nil=\"true\"/>"_s
                                           : arg(u"sInfosDossier"_s, dossier)) +
                        arg(u"firstCall"_s, firstCall ? u"true"_s : u"false"_s));
    }

    // A GET of an image address, with its status and body.
    std::pair<int, QByteArray> fetch(const QString &url) {
        QNetworkRequest request{QUrl(url)};
        request.setTransferTimeout(kCallWaitMs);
        QNetworkReply *reply = m_manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(kCallWaitMs + 2000, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        std::pair<int, QByteArray> out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                       reply->readAll()};
        delete reply;
        return out;
    }

private:
    QString m_base, m_doctor, m_token, m_mode;
    QNetworkAccessManager m_manager;
};

// An archive of the test's own on loopback: each request's target is recorded and answered by
// the handler, on this thread (the test's calls wait in an event loop, so it answers them).
class FakeArchive : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        bool silent = false; // accept, read, never answer
        int delayMs = 0;     // answer after this long
    };
    std::function<Answer(const QUrl &)> handler;
    QList<QUrl> requests;

    FakeArchive() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString url() const { return u"http://127.0.0.1:%1/dicom-web"_s.arg(m_server.serverPort()); }

    // The requests whose path is that one, or begins with it when prefix is set.
    QList<QUrl> requestsTo(const QString &path, bool prefix = false) const {
        QList<QUrl> out;
        for (const QUrl &u : requests)
            if (prefix ? u.path().startsWith(path) : u.path() == path)
                out.append(u);
        return out;
    }

private:
    void read(QTcpSocket *s) {
        QByteArray &buffer = m_buffers[s];
        buffer += s->readAll();
        while (true) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray line = buffer.left(buffer.indexOf("\r\n"));
            buffer.remove(0, end + 4);
            const QList<QByteArray> parts = line.split(' ');
            const QUrl url = QUrl::fromEncoded("http://archive" + parts.value(1), QUrl::StrictMode);
            requests.append(url);
            const Answer a = handler ? handler(url) : Answer{404, {}, false};
            if (a.silent)
                return;
            const auto answer = [s, a]() {
                s->write("HTTP/1.1 " + QByteArray::number(a.status) +
                         " X\r\nContent-Type: application/dicom+json\r\nContent-Length: " +
                         QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n" + a.body);
                s->disconnectFromHost();
            };
            m_buffers.remove(s);
            if (a.delayMs > 0)
                QTimer::singleShot(a.delayMs, s, answer);
            else
                answer();
            return;
        }
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// DICOM JSON attributes, as an archive writes them.
QJsonObject attr(const QString &vr, const QJsonValue &v) {
    return QJsonObject{{u"vr"_s, vr}, {u"Value"_s, QJsonArray{v}}};
}
QJsonObject study(const QString &uid, const QString &patientId, const QString &accession = QString(),
                  const QString &date = u"20240301"_s) {
    QJsonObject o{{u"0020000D"_s, attr(u"UI"_s, uid)},
                  {u"00100020"_s, attr(u"LO"_s, patientId)},
                  {u"00100010"_s, attr(u"PN"_s, QJsonObject{{u"Alphabetic"_s, u"FAKE^PATIENT"_s}})},
                  {u"00100030"_s, attr(u"DA"_s, u"19800101"_s)},
                  {u"00080020"_s, attr(u"DA"_s, date)},
                  {u"00080061"_s, attr(u"CS"_s, u"CT"_s)}};
    if (!accession.isEmpty())
        o.insert(u"00080050"_s, attr(u"SH"_s, accession));
    return o;
}
QByteArray json(const QJsonArray &a) {
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

// One phantom slice as a DICOM object.
QByteArray phantomObject(const PhantomDicom::Identity &identity, PhantomPainter::Anatomy anatomy,
                         const QString &folder) {
    PhantomPainter::Picture picture;
    picture.anatomy = anatomy;
    picture.width = picture.height = 64;
    picture.slice = identity.instanceNumber - 1;
    const QString path = folder + u'/' + identity.objectUid + u".dcm"_s;
    if (!PhantomDicom::write(picture, identity, path).isEmpty())
        return QByteArray();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestArchive : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void orthancStartsAndStopsByItsPid();
    void gatewayToOrthanc();
    void archiveFaults_data();
    void archiveFaults();
    void archiveNeverStallsTheInstance_data();
    void archiveNeverStallsTheInstance();
    void hundredThousandImagesInASeries_data();
    void hundredThousandImagesInASeries();
    void hostileValuesNeverChangeAnAddress();
    void guessedBirthDatesAskTheArchiveOnce();
    void badCommandLines_data();
    void badCommandLines();

private:
    int run(const QStringList &args) {
        QProcess p;
        p.start(ServerProcess::program(), args);
        if (!p.waitForFinished(ServerProcess::kStartWaitMs))
            return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // The standard output of a command that exits with 0, else a text that says it did not.
    QString output(const QStringList &args) {
        QProcess p;
        p.start(ServerProcess::program(), args);
        if (!p.waitForFinished(ServerProcess::kStartWaitMs) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0)
            return u"failed: "_s + QString::fromUtf8(p.readAllStandardError());
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    bool link(const QString &kind, const QString &account, const QString &target) {
        return run(QStringList{u"link-"_s + kind, m_dataDir} + m_store.args() +
                   QStringList{account, target}) == 0;
    }
    QString password(const QString &account) const { return m_passwords.value(account); }

    // The server's options for the data folder and its store.
    QStringList serveArgs(const QStringList &extra) const {
        return ServerProcess::serveArgs(m_dataDir, m_store.args() + extra);
    }

    TestStore m_store;
    QTemporaryDir m_dir;
    QString m_dataDir;
    QHash<QString, QString> m_passwords;
};

void TestArchive::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_dataDir = m_dir.filePath(u"data"_s);
    QString skip;
    const QString storeError = m_store.prepare(u"mirelo"_s, &skip);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    QVERIFY2(storeError.isEmpty(), qPrintable(storeError));
    const ServerProcess::InitOutcome init = ServerProcess::init(m_dataDir, m_store.args());
    QVERIFY(init.finished);
    QCOMPARE(init.exitCode, 0);
    static const QRegularExpression line(u"^account\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)"_s,
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(init.output); it.hasNext();) {
        const auto m = it.next();
        m_passwords.insert(m.captured(2), m.captured(3));
    }
    QVERIFY(m_passwords.contains(u"radio.leroy"_s));
}

// The fixture itself: Orthanc on a free port stores an object and finds it with QIDO-RS, and is
// gone once stopped.
void TestArchive::orthancStartsAndStopsByItsPid() {
    if (!OrthancProcess::available())
        QSKIP("Orthanc is not installed (Debian packages orthanc and orthanc-dicomweb)");
    OrthancProcess orthanc;
    QString error;
    QVERIFY2(orthanc.start(&error), qPrintable(error));
    QTemporaryDir dir;
    PhantomDicom::Identity id;
    id.patientId = u"FIXTURE-1"_s;
    id.patientName = u"TEST^FIXTURE"_s;
    id.patientBirthDate = u"19700101"_s;
    id.studyUid = u"1.2.826.0.1.3680043.9.7777.1"_s;
    id.seriesUid = id.studyUid + u".1"_s;
    id.objectUid = id.seriesUid + u".1"_s;
    id.studyDateTime = QDateTime(QDate(2024, 3, 1), QTime(9, 30));
    id.seriesNumber = id.instanceNumber = 1;
    QVERIFY2(orthanc.upload(phantomObject(id, PhantomPainter::Anatomy::HeadCt, dir.path()), &error),
             qPrintable(error));
    const OrthancProcess::Reply r = orthanc.get(u"/dicom-web/studies?PatientID=FIXTURE-1"_s);
    QCOMPARE(r.status, 200);
    const QJsonArray studies = QJsonDocument::fromJson(r.body).array();
    QCOMPARE(studies.size(), 1);
    QCOMPARE(studies.at(0)[u"0020000D"_s][u"Value"_s][0].toString(), id.studyUid);
    const qint64 pid = orthanc.pid();
    QVERIFY(pid > 0);
    orthanc.stop();
    QVERIFY(!orthanc.running());
    QCOMPARE(::kill(pid_t(pid), 0), -1);
}

// The whole way: Orthanc holds two studies of one patient and one of another; a patient file, an
// exam account, a doctor and a radiologist sign in through mirelo-server and see what their links
// give them, with the images at Orthanc's WADO-URI, as JPEG and as DICOM.
void TestArchive::gatewayToOrthanc() {
    if (!OrthancProcess::available())
        QSKIP("Orthanc is not installed (Debian packages orthanc and orthanc-dicomweb)");
    OrthancProcess orthanc;
    QString error;
    QVERIFY2(orthanc.start(&error), qPrintable(error));
    QTemporaryDir dicomDir;
    const QString root = u"1.2.826.0.1.3680043.9.7777.20"_s;
    struct Series {
        QString study, patient, accession;
        QDate date;
        int number, images;
        PhantomPainter::Anatomy anatomy;
    };
    // Study 1 (two CT series, given in reverse order), study 2 (MR, no exam number) of ARCH-1;
    // study 3 of ARCH-2.
    const QList<Series> content = {
        {root + u".1"_s, u"ARCH-1"_s, u"ACC-1"_s, QDate(2024, 3, 1), 2, 2, PhantomPainter::Anatomy::HeadCt},
        {root + u".1"_s, u"ARCH-1"_s, u"ACC-1"_s, QDate(2024, 3, 1), 1, 3, PhantomPainter::Anatomy::HeadCt},
        {root + u".2"_s, u"ARCH-1"_s, QString(), QDate(2024, 5, 10), 1, 2, PhantomPainter::Anatomy::KneeMr},
        {root + u".3"_s, u"ARCH-2"_s, u"ACC-3"_s, QDate(2023, 1, 5), 1, 1, PhantomPainter::Anatomy::HeadCt},
    };
    for (const Series &s : content)
        for (int i = 1; i <= s.images; ++i) {
            PhantomDicom::Identity id;
            id.patientId = s.patient;
            id.patientName = s.patient == u"ARCH-1" ? u"ARCHIVE^ONE"_s : u"LEFÈVRE^TWO"_s;
            id.patientBirthDate = s.patient == u"ARCH-1" ? u"19610415"_s : u"19900101"_s;
            id.patientSex = u"M"_s;
            id.studyUid = s.study;
            id.seriesUid = s.study + u'.' + QString::number(s.number);
            id.objectUid = id.seriesUid + u'.' + QString::number(i);
            id.studyDateTime = QDateTime(s.date, QTime(10, 0));
            id.accessionNumber = s.accession;
            id.seriesDescription = u"Series %1"_s.arg(s.number);
            id.seriesNumber = s.number;
            id.instanceNumber = i;
            const QByteArray dicom = phantomObject(id, s.anatomy, dicomDir.path());
            QVERIFY(!dicom.isEmpty());
            QVERIFY2(orthanc.upload(dicom, &error), qPrintable(error));
        }
    QVERIFY(link(u"patient"_s, u"DOS-P002"_s, u"ARCH-1"_s));
    QVERIFY(link(u"study"_s, u"EX-2026113"_s, root + u".3"_s));
    QVERIFY(link(u"study"_s, u"dr.valmont"_s, root + u".1"_s));

    ServerProcess server;
    QVERIFY2(server.start(serveArgs({u"--archive"_s, orthanc.dicomWebUrl()}), &error), qPrintable(error));
    SoapClient client(server.baseUrl());

    // The patient file: two exams, so the list opens, and its search lists them, newest first.
    QByteArray a = client.patientSignIn(u"DOS-P002"_s, password(u"DOS-P002"_s));
    QCOMPARE(value(a, u"m_CodeRet"_s), u"RET_OK"_s);
    QCOMPARE(value(a, u"m_bConnexionExamen"_s), u"false"_s);
    QCOMPARE(value(a, u"m_bExamenUniqueEnModeDossier"_s), u"false"_s);
    a = client.search({{u"m_bDisponible"_s, u"true"_s}}, true, u"DOS-P002"_s);
    QCOMPARE(value(a, u"m_CodeRet"_s), u"RET_OK"_s);
    QCOMPARE(values(a, u"m_sID"_s), (QStringList{root + u".2"_s, root + u".1"_s}));
    QCOMPARE(values(a, u"m_sNumeroExamen"_s), (QStringList{u"null"_s, u"ACC-1"_s}));
    QCOMPARE(values(a, u"m_nNbImages"_s), (QStringList{u"2"_s, u"5"_s}));
    QCOMPARE(values(a, u"m_sNom"_s), (QStringList{u"ARCHIVE"_s, u"ARCHIVE"_s}));

    // The first exam, picked in the list: its series in the order of their numbers, the images
    // at Orthanc's WADO-URI.
    a = client.examSignIn(u"ACC-1"_s, u"15/04/1961"_s, root + u".1"_s);
    QCOMPARE(value(a, u"m_CodeRet"_s), u"RET_OK"_s);
    QCOMPARE(values(a, u"m_sSeriesInstanceEuid"_s), (QStringList{root + u".1.1"_s, root + u".1.2"_s}));
    QCOMPARE(values(a, u"m_sDescription"_s), (QStringList{u"Series 1"_s, u"Series 2"_s}));
    // Every series opens, in bookmarks-only mode too (the images carry no bookmark of their own).
    QCOMPARE(values(a, u"m_bBookmarked"_s).count(u"true"_s), 2);
    const QStringList wado = values(a, u"m_sCheminCompletModeWado"_s);
    QCOMPARE(wado.size(), 5);
    QCOMPARE(wado.first(), orthanc.wadoUrl() + u"?requestType=WADO&studyUID="_s + root + u".1&seriesUID="_s +
                               root + u".1.1&objectUID="_s + root + u".1.1.1&contentType=image/jpeg"_s);
    auto [status, body] = client.fetch(wado.first());
    QCOMPARE(status, 200);
    QVERIFY(body.startsWith("\xFF\xD8"));
    std::tie(status, body) =
        client.fetch(QString(wado.first()).replace(u"image/jpeg"_s, u"application/dicom"_s));
    QCOMPARE(status, 200);
    QCOMPARE(body.mid(128, 4), QByteArray("DICM"));
    // A wrong birth date opens nothing.
    a = client.examSignIn(u"ACC-1"_s, u"16/04/1961"_s, root + u".1"_s);
    QCOMPARE(value(a, u"m_CodeRet"_s), u"RET_WRONG_ID"_s);

    // The exam account opens the study it is linked to.
    a = client.patientSignIn(u"EX-2026113"_s, password(u"EX-2026113"_s));
    QCOMPARE(value(a, u"m_CodeRet"_s), u"RET_OK"_s);
    QCOMPARE(value(a, u"m_bConnexionExamen"_s), u"true"_s);
    QCOMPARE(value(a, u"m_sInstanceUid"_s), root + u".3"_s);
    QCOMPARE(value(a, u"m_sNumeroExamen"_s), u"ACC-3"_s);

    // The doctor sees the study he is linked to, as its prescriber; a name search finds nothing
    // of the other patient.
    a = client.doctorSignIn(u"dr.valmont"_s, password(u"dr.valmont"_s), false);
    QCOMPARE(value(a, u"m_CodeRet"_s), u"RET_OK"_s);
    a = client.search({}, false);
    QCOMPARE(values(a, u"m_sID"_s), QStringList{root + u".1"_s});
    QCOMPARE(value(a, u"m_bPrescripteur"_s), u"true"_s);
    a = client.search({{u"m_sNomPrenomPatient"_s, u"two"_s}}, false);
    QCOMPARE(value(a, u"m_CodeRet"_s), u"RET_OK"_s);
    QVERIFY(values(a, u"m_sID"_s).isEmpty());

    // The radiologist sees the whole archive: the first search is that of the latest day with
    // exams; criteria go to the archive.
    a = client.doctorSignIn(u"radio.leroy"_s, password(u"radio.leroy"_s), true);
    QCOMPARE(value(a, u"m_CodeRet"_s), u"RET_OK"_s);
    a = client.search({}, true);
    QCOMPARE(value(a, u"m_CodeRet"_s), u"RET_OK"_s);
    QCOMPARE(value(a, u"m_bRechParDefaut"_s), u"true"_s);
    QVERIFY(value(a, u"m_dateRechDefaut"_s).startsWith(u"2024-05-10"_s));
    QCOMPARE(values(a, u"m_sID"_s), QStringList{root + u".2"_s});
    a = client.search({{u"m_sNomPrenomPatient"_s, u"archive"_s}}, true);
    QCOMPARE(values(a, u"m_sID"_s), (QStringList{root + u".2"_s, root + u".1"_s}));
    a = client.search({{u"m_sNomPrenomPatient"_s, u"Lefèvre"_s}}, false);
    QCOMPARE(values(a, u"m_sID"_s), QStringList{root + u".3"_s});
    a = client.search({{u"m_sModalite"_s, u"mr"_s}}, false);
    QCOMPARE(values(a, u"m_sID"_s), QStringList{root + u".2"_s});
    a = client.search({{u"m_sNumeroExamen"_s, u"NULL"_s}}, false);
    QCOMPARE(values(a, u"m_sID"_s), QStringList{root + u".2"_s});
    a = client.search({{u"m_bRechPeriodeDateExamen"_s, u"true"_s},
                       {u"m_DebutDateExamen"_s, u"2023-01-01T00:00:00"_s},
                       {u"m_FinDateExamen"_s, u"2024-03-31T00:00:00"_s}},
                      false);
    QCOMPARE(values(a, u"m_sID"_s), (QStringList{root + u".1"_s, root + u".3"_s}));
    a = client.search(
        {{u"m_bRechJourDDN"_s, u"true"_s}, {u"m_DebutDateDeNaissance"_s, u"1990-01-01T00:00:00"_s}}, false);
    QCOMPARE(values(a, u"m_sID"_s), QStringList{root + u".3"_s});
}

void TestArchive::archiveFaults_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("down") << u"down"_s;
    QTest::newRow("silent") << u"silent"_s;
    QTest::newRow("not JSON") << u"html"_s;
    QTest::newRow("JSON, no array") << u"object"_s;
    QTest::newRow("array of numbers") << u"numbers"_s;
    QTest::newRow("HTTP 500") << u"500"_s;
    QTest::newRow("answer past the size cap") << u"huge"_s;
}

// An archive that is down, says nothing, or answers nonsense: a clean answer within the server's
// bounds, for a search and for a sign-in, and the server goes on answering.
void TestArchive::archiveFaults() {
    QFETCH(QString, fault);
    FakeArchive archive;
    QVERIFY(archive.listen());
    QString url = archive.url();
    if (fault == u"down")
        url = u"http://127.0.0.1:%1/dicom-web"_s.arg(mirelo::testing::freePort());
    archive.handler = [fault](const QUrl &) -> FakeArchive::Answer {
        if (fault == u"silent")
            return {200, {}, true};
        if (fault == u"html")
            return {200, "<html><body>Welcome</body></html>"};
        if (fault == u"object")
            return {200, "{\"error\": \"no\"}"};
        if (fault == u"numbers")
            return {200, "[1, 2, 3]"};
        if (fault == u"500")
            return {500, "[]"};
        return {200, '[' + QByteArray(20 << 20, ' ') + ']'};
    };
    static bool linked = false;
    if (!linked)
        QVERIFY(linked = link(u"patient"_s, u"DOS-P003"_s, u"FAULT-1"_s));

    ServerProcess server;
    QString error;
    QVERIFY2(server.start(serveArgs({u"--archive"_s, url}), &error), qPrintable(error));
    SoapClient client(server.baseUrl());
    QByteArray a = client.doctorSignIn(u"radio.leroy"_s, password(u"radio.leroy"_s), true);
    QCOMPARE(value(a, u"m_CodeRet"_s), u"RET_OK"_s);
    a = client.search({}, true);
    QCOMPARE(value(a, u"m_CodeRet"_s), u"RET_DB_CONNECT_ERR"_s);
    a = client.patientSignIn(u"DOS-P003"_s, password(u"DOS-P003"_s));
    QCOMPARE(value(a, u"m_CodeRet"_s), u"RET_ERR"_s);
    QVERIFY(value(a, u"m_sExceptionMsg"_s).contains(u"archive"_s));
    if (fault != u"down")
        QVERIFY(!archive.requests.isEmpty());
    QVERIFY(server.running());
    a = client.doctorSignIn(u"radio.leroy"_s, password(u"radio.leroy"_s), true);
    QCOMPARE(value(a, u"m_CodeRet"_s), u"RET_OK"_s);
}

void TestArchive::archiveNeverStallsTheInstance_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("down") << u"down"_s;
    QTest::newRow("silent") << u"silent"_s;
    QTest::newRow("slow") << u"slow"_s;
}

// More calls that ask a misbehaving archive than the server has workers: a doctor's sign-in,
// which needs no archive, is answered at once meanwhile. An archive that is down or silent
// opens the breaker after a few failures: the next calls fail at once without asking it, and
// the instance says it is not ready. A slow one that answers is waited for, and nothing opens.
void TestArchive::archiveNeverStallsTheInstance() {
    QFETCH(QString, fault);
    FakeArchive archive;
    QVERIFY(archive.listen());
    QString url = archive.url();
    if (fault == u"down")
        url = u"http://127.0.0.1:%1/dicom-web"_s.arg(mirelo::testing::freePort());
    archive.handler = [fault](const QUrl &) -> FakeArchive::Answer {
        if (fault == u"silent")
            return {200, {}, true};
        return {200, "[]", false, 2000};
    };
    static bool linked = false;
    if (!linked)
        QVERIFY(linked = link(u"patient"_s, u"DOS-P001"_s, u"STALL-1"_s));
    ServerProcess server;
    QString error;
    QVERIFY2(server.start(serveArgs({u"--archive"_s, url}), &error), qPrintable(error));
    SoapClient client(server.baseUrl());
    QCOMPARE(value(client.doctorSignIn(u"radio.leroy"_s, password(u"radio.leroy"_s), true), u"m_CodeRet"_s),
             u"RET_OK"_s);

    // As many sign-ins that ask the archive, at once, as a server has workers at most.
    constexpr int kCalls = 9;
    QNetworkAccessManager manager;
    QList<QNetworkReply *> pending;
    for (int i = 0; i < kCalls; ++i) {
        QNetworkRequest request(QUrl(server.baseUrl() + u"/ServiceConnexion.svc"_s));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "text/xml; charset=utf-8");
        request.setRawHeader("SOAPAction", "\"http://tempuri.org/IServiceConnexion/ConnexionPatient\"");
        request.setTransferTimeout(kCallWaitMs);
        pending.append(manager.post(
            request, envelope(u"ConnexionPatient"_s, arg(u"sIdentifiant"_s, u"DOS-P001"_s) +
                                                         arg(u"sPassword"_s, password(u"DOS-P001"_s)) +
                                                         arg(u"bBookmarksOnly"_s, u"false"_s))));
    }
    QTest::qWait(500);
    QElapsedTimer clock;
    clock.start();
    const QByteArray doctor = client.doctorSignIn(u"radio.leroy"_s, password(u"radio.leroy"_s), true);
    const qint64 doctorMs = clock.elapsed();
    QCOMPARE(value(doctor, u"m_CodeRet"_s), u"RET_OK"_s);
    QVERIFY2(doctorMs < 1500, qPrintable(u"the doctor's sign-in took %1 ms"_s.arg(doctorMs)));
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(pending.cbegin(), pending.cend(), [](QNetworkReply *r) { return r->isFinished(); }),
        kCallWaitMs + 5000);
    for (QNetworkReply *reply : std::as_const(pending)) {
        const QByteArray body = reply->readAll();
        QCOMPARE(value(body, u"m_CodeRet"_s).isEmpty(), false);
        QCOMPARE(value(body, u"m_sExceptionMsg"_s).contains(u"archive"_s), fault != u"slow");
        delete reply;
    }

    const auto ready = [&]() { return client.fetch(server.baseUrl() + u"/health/ready"_s); };
    if (fault == u"slow") {
        QCOMPARE(ready().first, 200);
        return;
    }
    // The breaker is open: a call fails at once and the archive is not asked.
    const qsizetype asked = archive.requests.size();
    clock.restart();
    const QByteArray held = client.patientSignIn(u"DOS-P001"_s, password(u"DOS-P001"_s));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(value(held, u"m_CodeRet"_s), u"RET_ERR"_s);
    QVERIFY(value(held, u"m_sExceptionMsg"_s).contains(u"archive"_s));
    QCOMPARE(archive.requests.size(), asked);
    const auto [status, body] = ready();
    QCOMPARE(status, 503);
    QVERIFY2(body.contains("archive"), body.constData());
    QVERIFY(server.running());
}

void TestArchive::hundredThousandImagesInASeries_data() {
    QTest::addColumn<bool>("paged");
    QTest::addColumn<int>("seriesCount");
    QTest::newRow("archive that pages") << true << 1;
    QTest::newRow("archive that pages, five such series") << true << 5;
    QTest::newRow("archive that sends everything at once") << false << 1;
}

// A series of 100,000 images is read page by page up to the cap, and says so; an exam of five
// such series stops at the exam's cap; an archive that ignores the pages is refused at the size
// cap of one answer, never read whole.
void TestArchive::hundredThousandImagesInASeries() {
    QFETCH(bool, paged);
    QFETCH(int, seriesCount);
    constexpr int kImages = 100000;
    const QString studyUid = u"1.2.826.0.1.3680043.9.7777.30"_s;
    const QString seriesPath = u"/dicom-web/studies/"_s + studyUid + u"/series"_s;
    FakeArchive archive;
    QVERIFY(archive.listen());
    archive.handler = [&](const QUrl &url) -> FakeArchive::Answer {
        const QString path = url.path();
        const QUrlQuery query(url);
        if (path == u"/dicom-web/studies")
            return {200, json({study(studyUid, u"BIG-1"_s, u"BIG-1"_s)})};
        if (path == seriesPath) {
            QJsonArray series;
            for (int n = 1; n <= seriesCount; ++n)
                series.append(
                    QJsonObject{{u"0020000E"_s, attr(u"UI"_s, studyUid + u'.' + QString::number(n))},
                                {u"00200011"_s, attr(u"IS"_s, n)},
                                {u"0008103E"_s, attr(u"LO"_s, u"Thin slices"_s)}});
            return {200, json(series)};
        }
        if (path.startsWith(seriesPath + u'/') && path.endsWith(u"/instances"_s)) {
            const QByteArray seriesUid = path.section(u'/', 5, 5).toLatin1();
            const int offset = paged ? query.queryItemValue(u"offset"_s).toInt() : 0;
            const int limit = paged ? query.queryItemValue(u"limit"_s).toInt() : kImages;
            QByteArray body = "[";
            for (int i = offset; i < std::min(kImages, offset + limit); ++i) {
                if (i > offset)
                    body += ',';
                body += "{\"00080018\":{\"vr\":\"UI\",\"Value\":[\"" + seriesUid + '.' +
                        QByteArray::number(i + 1) + "\"]},\"00200013\":{\"vr\":\"IS\",\"Value\":[" +
                        QByteArray::number(i + 1) + "]}}";
            }
            return {200, body + ']'};
        }
        return {404, {}};
    };
    static bool linked = false;
    if (!linked)
        QVERIFY(linked = link(u"patient"_s, u"DOS-P004"_s, u"BIG-1"_s));
    ServerProcess server;
    QString error;
    QVERIFY2(server.start(serveArgs({u"--archive"_s, archive.url()}), &error), qPrintable(error));
    SoapClient client(server.baseUrl());
    const QByteArray a = client.patientSignIn(u"DOS-P004"_s, password(u"DOS-P004"_s));
    const QList<QUrl> pages = archive.requestsTo(seriesPath + u'/', true);
    QVERIFY(!pages.isEmpty());
    for (const QUrl &page : pages)
        QVERIFY(QUrlQuery(page).queryItemValue(u"limit"_s).toInt() <= 1000);
    if (!paged) {
        QCOMPARE(value(a, u"m_CodeRet"_s), u"RET_ERR"_s);
        QCOMPARE(pages.size(), 1);
        return;
    }
    QCOMPARE(value(a, u"m_CodeRet"_s), u"RET_OK"_s);
    // 5000 images a series, 20000 an exam: four series of five, the fifth never asked for.
    const int shown = std::min(seriesCount, 4);
    const QStringList wado = values(a, u"m_sCheminCompletModeWado"_s);
    QCOMPARE(wado.size(), 5000 * shown);
    QVERIFY(wado.last().contains(u"objectUID="_s + studyUid + u'.' + QString::number(shown) + u".5000&"_s));
    QCOMPARE(values(a, u"m_sDescription"_s), QStringList(shown, u"Thin slices (5000 premières images)"_s));
    QVERIFY(pages.size() <= 6 * shown);
    QVERIFY(archive.requestsTo(seriesPath + u'/' + studyUid + u".5/instances"_s).isEmpty());
}

// UIDs with odd characters from the archive are left out, never put into an address; values of
// the store and of the requests are percent-encoded or refused; another patient's study that a
// loose archive sends back is not shown.
void TestArchive::hostileValuesNeverChangeAnAddress() {
    const QString patientId = u"P&1/../x y"_s;
    FakeArchive archive;
    QVERIFY(archive.listen());
    archive.handler = [&](const QUrl &url) -> FakeArchive::Answer {
        const QString path = url.path();
        if (path == u"/dicom-web/studies")
            return {200, json({study(u"1.2.5"_s, patientId, u"H-1"_s), study(u"1.2.5/../../x"_s, patientId),
                               study(u"1.2.6"_s, u"OTHER"_s)})};
        if (path == u"/dicom-web/studies/1.2.5/series")
            return {200, json({QJsonObject{{u"0020000E"_s, attr(u"UI"_s, u"1.2.5.1"_s)}},
                               QJsonObject{{u"0020000E"_s, attr(u"UI"_s, u"1.2.5.2?x=1"_s)}},
                               QJsonObject{{u"0020000E"_s, attr(u"UI"_s, u".."_s)}}})};
        if (path == u"/dicom-web/studies/1.2.5/series/1.2.5.1/instances")
            return {200,
                    json({QJsonObject{{u"00080018"_s, attr(u"UI"_s, u"1.2.5.1.1"_s)}},
                          QJsonObject{{u"00080018"_s, attr(u"UI"_s, u"1.2.5.1.2&contentType=text/html"_s)}},
                          QJsonObject{{u"00080018"_s, attr(u"UI"_s, u"1.2.5.1.3#x"_s)}}})};
        return {404, {}};
    };
    QVERIFY(link(u"patient"_s, u"DOS-P005"_s, patientId));
    ServerProcess server;
    QString error;
    QVERIFY2(server.start(serveArgs({u"--archive"_s, archive.url(), u"--archive-public-url"_s,
                                     u"https://images.example.org/wado"_s}),
                          &error),
             qPrintable(error));
    SoapClient client(server.baseUrl());
    QByteArray a = client.patientSignIn(u"DOS-P005"_s, password(u"DOS-P005"_s));
    QCOMPARE(value(a, u"m_CodeRet"_s), u"RET_OK"_s);
    // One exam: neither the one with a bad UID nor the other patient's made it into the file.
    QCOMPARE(value(a, u"m_bExamenUniqueEnModeDossier"_s), u"true"_s);
    QCOMPARE(value(a, u"m_sInstanceUid"_s), u"1.2.5"_s);
    QCOMPARE(values(a, u"m_sSeriesInstanceEuid"_s), QStringList{u"1.2.5.1"_s});
    QCOMPARE(values(a, u"m_sCheminCompletModeWado"_s),
             QStringList{u"https://images.example.org/wado?requestType=WADO&studyUID=1.2.5&seriesUID=1.2.5.1"
                         "&objectUID=1.2.5.1.1&contentType=image/jpeg"_s});
    // The PatientID went out percent-encoded, as one value; no other path was asked for.
    const QList<QUrl> studies = archive.requestsTo(u"/dicom-web/studies"_s);
    QCOMPARE(studies.size(), 1);
    QVERIFY2(studies.first().toEncoded().contains("00100020=P%261%2F..%2Fx%20y&"),
             studies.first().toEncoded().constData());
    for (const QUrl &u : std::as_const(archive.requests))
        QVERIFY2(QStringList({u"/dicom-web/studies"_s, u"/dicom-web/studies/1.2.5/series"_s,
                              u"/dicom-web/studies/1.2.5/series/1.2.5.1/instances"_s})
                     .contains(u.path()),
                 u.toEncoded().constData());

    // An exam id or number that is no UID or holds a wildcard asks the archive nothing.
    const qsizetype asked = archive.requests.size();
    a = client.examSignIn(u"H-1"_s, u"01/01/1980"_s, u"1.2.5/../../studies"_s);
    QCOMPARE(value(a, u"m_CodeRet"_s), u"RET_WRONG_ID"_s);
    a = client.examSignIn(u"H*"_s, u"01/01/1980"_s, QString());
    QCOMPARE(value(a, u"m_CodeRet"_s), u"RET_WRONG_ID"_s);
    QCOMPARE(archive.requests.size(), asked);
}

// Someone who knows an exam's number and guesses its patient's birth date: the archive is asked
// once for that number, not once per guess, and the same for a study UID and for a number the
// archive does not know. The right date still opens the exam, and its opening is on the audit
// trail under the archive's PatientID.
void TestArchive::guessedBirthDatesAskTheArchiveOnce() {
    const QString uid = u"1.2.826.0.1.3680043.9.7777.40"_s;
    FakeArchive archive;
    QVERIFY(archive.listen());
    archive.handler = [&](const QUrl &url) -> FakeArchive::Answer {
        const QString path = url.path();
        const QUrlQuery query(url);
        if (path == u"/dicom-web/studies") {
            const bool asked = query.queryItemValue(u"00080050"_s) == u"G-40"_s ||
                               query.queryItemValue(u"0020000D"_s) == uid;
            return {200, asked ? json({study(uid, u"GUESS-1"_s, u"G-40"_s)}) : QByteArray("[]")};
        }
        if (path == u"/dicom-web/studies/"_s + uid + u"/series"_s)
            return {200, json({QJsonObject{{u"0020000E"_s, attr(u"UI"_s, uid + u".1"_s)}}})};
        if (path == u"/dicom-web/studies/"_s + uid + u"/series/"_s + uid + u".1/instances"_s)
            return {200, json({QJsonObject{{u"00080018"_s, attr(u"UI"_s, uid + u".1.1"_s)}}})};
        return {404, {}};
    };
    ServerProcess server;
    QString error;
    QVERIFY2(server.start(serveArgs({u"--archive"_s, archive.url()}), &error), qPrintable(error));
    SoapClient client(server.baseUrl());
    const auto studyQueries = [&] { return archive.requestsTo(u"/dicom-web/studies"_s).size(); };

    struct Guess {
        QString number, id;
        int wrong;
    };
    // The study's patient was born on 1 January 1980; each guess a day later than the last.
    for (const Guess &g :
         {Guess{u"G-40"_s, QString(), 6}, Guess{QString(), uid, 3}, Guess{u"G-99"_s, QString(), 3}}) {
        const qsizetype before = studyQueries();
        for (int i = 1; i <= g.wrong; ++i) {
            const QString birth = QDate(1980, 1, 1).addDays(i).toString(u"dd/MM/yyyy"_s);
            const QByteArray a = client.examSignIn(g.number, birth, g.id);
            QCOMPARE(value(a, u"m_CodeRet"_s), u"RET_WRONG_ID"_s);
        }
        QCOMPARE(studyQueries() - before, 1);
    }
    const qsizetype before = studyQueries();
    const QByteArray opened = client.examSignIn(u"G-40"_s, u"01/01/1980"_s, QString());
    QCOMPARE(value(opened, u"m_CodeRet"_s), u"RET_OK"_s);
    QCOMPARE(value(opened, u"m_sInstanceUid"_s), uid);
    QCOMPARE(studyQueries(), before);

    const QString trail = output(QStringList{u"audit"_s, u"show"_s, m_dataDir} + m_store.args() +
                                 QStringList{u"--patient"_s, u"GUESS-1"_s});
    const QStringList lines = trail.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    const QJsonObject event = QJsonDocument::fromJson(lines.first().toUtf8()).object();
    QCOMPARE(event.value(u"action"_s).toString(), u"open-exam"_s);
    QCOMPARE(event.value(u"exam"_s).toString(), uid);
    QCOMPARE(event.value(u"patient"_s).toString(), u"GUESS-1"_s);
}

void TestArchive::badCommandLines_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("study UID with a slash") << QStringList{u"link-study"_s, u"EX-2026090"_s, u"1.2/../3"_s};
    QTest::newRow("study UID with a letter") << QStringList{u"link-study"_s, u"EX-2026090"_s, u"1.2.a"_s};
    QTest::newRow("PatientID with a wildcard") << QStringList{u"link-patient"_s, u"DOS-P006"_s, u"P*"_s};
    QTest::newRow("unknown account") << QStringList{u"link-patient"_s, u"nobody"_s, u"P-1"_s};
    QTest::newRow("archive without scheme")
        << QStringList{u"serve"_s, u"--archive"_s, u"pacs:8042/dicom-web"_s};
    QTest::newRow("archive with a password")
        << QStringList{u"serve"_s, u"--archive"_s, u"http://user:secret@127.0.0.1:8042/dicom-web"_s};
    QTest::newRow("public address alone")
        << QStringList{u"serve"_s, u"--archive-public-url"_s, u"http://127.0.0.1:8042/wado"_s};
}

// Wrong links and archive addresses are refused with an error before anything is written or
// served.
void TestArchive::badCommandLines() {
    QFETCH(QStringList, args);
    QStringList full = QStringList{args.first(), m_dataDir} + m_store.args() + args.mid(1);
    if (args.first() == u"serve")
        full += {u"--listen"_s, u"127.0.0.1:0"_s};
    QCOMPARE(run(full), 1);
}

QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
