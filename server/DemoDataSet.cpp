/*
 * Fills a new data folder and an empty store, either with invented patients, exams, drawn pictures
 * and accounts, or with a bare schema and an empty images folder. DemoDataSet::create checks the
 * target, lets writeDataSet work inside one transaction, and gives an SQLite file its real name at
 * the end. DemoWriter inserts the rows and queues a DrawJob for each picture on the way;
 * drawPictures turns that queue into files before the commit. Errors travel as texts, empty
 * meaning success, and the passwords are printed once nothing can fail any more.
 */
#include "DemoDataSet.h"

#include "PasswordHasher.h"

#include "PhantomDicom.h"
#include "PhantomPainter.h"
#include "ServerDatabase.h"
#include "UrlSigner.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtConcurrent>
#include <algorithm>

namespace mirelo::server {

using namespace Qt::StringLiterals;
using Anatomy = PhantomPainter::Anatomy;

namespace {

// Names are read as UTF-8, the other fields as Latin-1, so accents belong in nom and prenom only.
// The birth date is written as 1957-03-14; drawJob strips the dashes for DICOM. A null traitant is
// stored as NULL.
struct PatientDef {
    const char *id, *nom, *prenom, *sexe, *naissance, *traitant;
};

struct SeriesDef {
    const char *description;
    Anatomy anatomy;
    // Handed to the painter as it is; for the CR anatomies it also serves as the view number, 0 or
    // 1 in the data below.
    int weighting;
    int count;
    // The index counts the bookmarks series itself. In X0001 that series is 0, so 1 points at the
    // axial series after it. count must not exceed the count of the source, or some rows would
    // name pictures that are never drawn.
    int bookmarkOf = -1; // a bookmarks series: the first `count` images of that series
};

// Filled by position, so a new field belongs at the end, with a default, or the lists below shift.
// An empty report makes the exam one in progress, without a validated report.
struct ExamDef {
    const char *id;
    const char *numero; // nullptr: the exam has no number
    int patient;        // index into the patients
    const char *date;   // ISO date-time, local
    const char *modalite, *protocole;
    const char *prescripteur;
    QList<SeriesDef> series;
    QString report = {};
    QString message = {};
    bool nonDispo = false;
    const char *anomalie = nullptr;
    bool wado = false;
};

// Exams refer to these rows by place, not by id: inserting or moving a patient silently hands
// exams to someone else. Add new patients at the end.
const QList<PatientDef> kPatients = {
    {"P001", "DURAND", "Claire", "F", "1957-03-14", "dr.morel"},
    {"P002", "MARTIN", "Paul", "M", "1948-07-02", "dr.morel"},
    {"P003", "BERNARD", "Sophie", "F", "1990-11-23", nullptr},
    {"P004", "PETIT", "Louis", "M", "1935-01-30", nullptr},
    {"P005", "ROBERT", "Anne", "F", "1972-05-05", nullptr},
    {"P006", "RICHARD", "Marc", "M", "1966-09-17", nullptr},
    {"P007", "DUBOIS", "Emma", "F", "2001-02-11", nullptr},
    {"P008", "MOREAU", "Jean", "M", "1980-12-01", "dr.morel"},
    {"P009", "LAURENT", "Julie", "F", "1995-06-06", nullptr},
    {"P010", "SIMON", "Pierre", "M", "1958-04-09", nullptr},
    {"P011", "MICHEL", "Lucie", "F", "1969-08-08", nullptr},
    {"P012", "LEFÈVRE", "Hugo", "M", "2010-10-10", nullptr},
};

QString plainReport(const QString &title, const QString &body) {
    return u"Centre d'imagerie Mirelo\n\n"_s + title + u"\n\n"_s + body +
           u"\n\nConclusion : examen interprété par le Dr R. Leroy.\n"_s;
}

// Title and body are inserted without escaping, so a body may carry markup of its own, as those of
// X0003 and X0010 do; a literal angle bracket must be written as an entity.
QString htmlReport(const QString &title, const QString &body) {
    return u"<html><body><h1>"_s + title + u"</h1><p>"_s + body +
           u"</p><p><b>Conclusion :</b> <i>pas d'anomalie évolutive.</i></p><p>Dr R. Leroy</p></body></html>"_s;
}

// Rebuilt at each call, and called for the rows, for the exam counts of the patient files and for
// the printed total, so it must give the same list each time. The place in the list also sets the
// study UID: moving an exam changes its UIDs.
QList<ExamDef> examDefs() {
    const QList<SeriesDef> knee = {{"LEFT PD TSE FS  AXIALS", Anatomy::KneeMr, 0, 24},
                                   {"LEFT TSE PD SAG ARA", Anatomy::KneeMr, 1, 24},
                                   {"LEFT TSE PD  FS SAG ARA", Anatomy::KneeMr, 2, 24},
                                   {"LEFT TSE PD COR ARA", Anatomy::KneeMr, 3, 24},
                                   {"LEFT T2 CORONAL FS TSE", Anatomy::KneeMr, 4, 24}};
    // The bookmarks series comes first and the five knee series follow, which moves the axial
    // series from index 0 to 1, the value given as bookmarkOf.
    QList<SeriesDef> kneeWithBookmarks = {{"Bookmarks", Anatomy::KneeMr, 0, 12, 1}};
    kneeWithBookmarks += knee;

    QList<ExamDef> e;
    e.append({"X0001", "1989021", 0, "2002-10-01T10:42:00", "MR", "IRM GENOU GAUCHE", "dr.valmont",
              kneeWithBookmarks,
              plainReport(u"IRM DU GENOU GAUCHE"_s,
                          u"Indication : gonalgies mécaniques.\nTechnique : séquences DP avec et sans "
                          "saturation de la graisse dans les trois plans, T2 coronale.\nRésultats : "
                          "fissure horizontale de la corne postérieure du ménisque médial. Ligaments "
                          "croisés continus. Pas d'épanchement."_s)});
    e.append({"X0002",
              "2026113",
              1,
              "2026-11-30T08:15:00",
              "CT",
              "SCANNER THORACIQUE",
              "dr.valmont",
              {{"Bookmarks", Anatomy::ThoraxCt, 0, 10, 1},
               {"THORAX 1.0 MEDIASTIN", Anatomy::ThoraxCt, 0, 500},
               {"THORAX 2.0 OS", Anatomy::ThoraxCt, 1, 60}},
              plainReport(u"SCANNER THORACIQUE SANS INJECTION"_s,
                          u"Pas de nodule pulmonaire suspect. Médiastin sans adénomégalie."_s)});
    e.append({"X0003",
              "2026114",
              1,
              "2026-11-30T09:05:00",
              "CR",
              "THORAX FACE ET PROFIL",
              nullptr,
              {{"THORAX FACE", Anatomy::ChestCr, 0, 1}, {"THORAX PROFIL", Anatomy::ChestCr, 1, 1}},
              htmlReport(u"Radiographie du thorax"_s,
                         u"Cœur de taille normale. Pas d'épanchement pleural. <br/>Coupoles régulières."_s)});
    e.append({"X0004",
              "2025061",
              1,
              "2025-06-15T14:30:00",
              "MR",
              "IRM GENOU DROIT",
              "dr.valmont",
              {{"RIGHT TSE PD SAG", Anatomy::KneeMr, 1, 12}, {"RIGHT TSE PD COR", Anatomy::KneeMr, 3, 12}},
              plainReport(u"IRM DU GENOU DROIT"_s, u"Chondropathie fémoro-patellaire de grade 2."_s)});
    e.append({"X0005",
              "2026115",
              2,
              "2026-11-30T11:20:00",
              "CR",
              "MAIN GAUCHE",
              "dr.valmont",
              {{"MAIN FACE", Anatomy::HandCr, 0, 1}, {"MAIN OBLIQUE", Anatomy::HandCr, 1, 1}},
              plainReport(u"RADIOGRAPHIE DE LA MAIN GAUCHE"_s, u"Pas de lésion osseuse traumatique."_s),
              u"Compte rendu provisoire : le compte rendu définitif sera disponible sous 48 heures."_s});
    // The one exam without a number: its account is named after the id, EX-X0006, and its number
    // column is NULL.
    e.append({"X0006",
              nullptr,
              3,
              "2026-11-28T16:00:00",
              "CT",
              "SCANNER CEREBRAL",
              nullptr,
              {{"CRANE SANS INJECTION", Anatomy::HeadCt, 0, 30}},
              plainReport(u"SCANNER CÉRÉBRAL"_s, u"Pas d'hémorragie intracrânienne."_s)});
    // Named variables serve the exams that need a field far down the struct, so that the defaults
    // between need not be spelled out. The empty report gives this exam the status "En cours".
    ExamDef anomaly{"X0007",
                    "2026101",
                    4,
                    "2026-11-20T10:00:00",
                    "MR",
                    "IRM GENOU",
                    "dr.valmont",
                    {{"TSE PD SAG", Anatomy::KneeMr, 1, 12}},
                    QString()};
    anomaly.anomalie = "Identité du patient à vérifier";
    e.append(anomaly);
    ExamDef unavailable{"X0008",
                        "2026102",
                        5,
                        "2026-11-20T11:00:00",
                        "CT",
                        "SCANNER ABDOMINAL",
                        "dr.valmont",
                        {{"ABDOMEN PORTAL", Anatomy::AbdomenCt, 0, 20}},
                        QString()};
    unavailable.nonDispo = true;
    e.append(unavailable);
    ExamDef wado{"X0009",
                 "2026103",
                 6,
                 "2026-11-18T09:30:00",
                 "MR",
                 "IRM GENOU GAUCHE",
                 "dr.valmont",
                 {{"LEFT TSE PD SAG", Anatomy::KneeMr, 1, 12}, {"LEFT T2 COR FS", Anatomy::KneeMr, 4, 12}},
                 plainReport(u"IRM DU GENOU GAUCHE"_s, u"Examen normal."_s)};
    wado.wado = true;
    e.append(wado);
    e.append(
        {"X0010",
         "2026090",
         7,
         "2026-10-02T15:45:00",
         "CT",
         "SCANNER ABDOMINO-PELVIEN",
         "dr.morel",
         {{"ABDOMEN SANS INJECTION", Anatomy::AbdomenCt, 0, 40}},
         htmlReport(u"Scanner abdomino-pelvien"_s, u"Foie, rate et reins <b>sans particularité</b>."_s)});
    e.append({"X0011",
              "2026070",
              8,
              "2026-09-10T08:00:00",
              "CR",
              "GENOU FACE ET PROFIL",
              "dr.valmont",
              {{"GENOU FACE", Anatomy::KneeCr, 0, 1}, {"GENOU PROFIL", Anatomy::KneeCr, 1, 1}},
              plainReport(u"RADIOGRAPHIE DU GENOU"_s, u"Interligne fémoro-tibial conservé."_s)});
    e.append({"X0012",
              "2026051",
              9,
              "2026-08-01T13:10:00",
              "MR",
              "IRM GENOU",
              nullptr,
              {{"TSE PD COR", Anatomy::KneeMr, 3, 12}},
              plainReport(u"IRM DU GENOU"_s, u"Kyste poplité de petite taille."_s)});
    ExamDef thoraxWado{"X0013",
                       "2026042",
                       10,
                       "2026-07-07T10:30:00",
                       "CT",
                       "SCANNER THORACIQUE",
                       "dr.valmont",
                       {{"THORAX PARENCHYME", Anatomy::ThoraxCt, 1, 30}},
                       plainReport(u"SCANNER THORACIQUE"_s, u"Emphysème centrolobulaire modéré."_s)};
    thoraxWado.wado = true; // a CT whose objects are also retrieved as DICOM through WADO
    e.append(thoraxWado);
    e.append({"X0014",
              "2026031",
              11,
              "2026-05-05T17:00:00",
              "CR",
              "THORAX FACE",
              nullptr,
              {{"THORAX FACE", Anatomy::ChestCr, 0, 1}},
              plainReport(u"RADIOGRAPHIE THORACIQUE"_s, u"Examen normal pour l'âge."_s)});
    // Every exam opens on a series of bookmarked images: a first sign-in, with bookmarks-only on
    // by default, shows a full board. Its pictures are the first ones of the exam's first series.
    for (ExamDef &exam : e) {
        // An exam that has a bookmarks series already is left alone. Putting another in front
        // would also shift its series by one and make the existing bookmarkOf point at the wrong
        // one.
        if (exam.series.isEmpty() || std::any_of(exam.series.cbegin(), exam.series.cend(),
                                                 [](const SeriesDef &sd) { return sd.bookmarkOf >= 0; }))
            continue;
        // A copy, not a reference: prepending to the list can move its elements.
        const SeriesDef first = exam.series.first();
        // The source moves from index 0 to 1, hence the final 1. The 30 slices of X0006 give 10
        // bookmarks, the single picture of X0014 gives 1.
        exam.series.prepend({"Bookmarks", first.anatomy, first.weighting, std::min(first.count, 10), 1});
    }
    return e;
}

QString newPassword() {
    static const QString alphabet = u"abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789"_s;
    QString out;
    for (int i = 0; i < 10; ++i)
        out += alphabet.at(int(QRandomGenerator::system()->bounded(quint32(alphabet.size()))));
    return out;
}

// Holds by value what drawing one picture needs, so the worker threads share nothing with the
// DemoWriter that made it.
struct DrawJob {
    QString path;
    PhantomPainter::Picture picture;
    QString dicomPath; // where the DICOM form goes; empty when the picture has none
    PhantomDicom::Identity dicom;
};

// Study, series and image numbers are appended to this root: the third image of the second series
// of X0001 is root.1.2.3. Nothing in it is random, so each init gives the same UIDs.
constexpr auto kUidRoot = "2.25.8145209";

// A null pointer becomes an invalid QVariant, which is bound as SQL NULL. The text is read as
// Latin-1, so accented UTF-8 literals must not come through here; writeExam converts the anomaly
// label itself for that reason.
QVariant nullable(const char *text) {
    return text ? QVariant(QString::fromLatin1(text)) : QVariant();
}

QVariant nullable(const QString &text) {
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// Writes the demo rows into an open store, inside its transaction, and collects the pictures to
// draw and the accounts to print. The first failure is kept in error; later steps do nothing.
class DemoWriter {
public:
    DemoWriter(QSqlDatabase db, const QDir &root)
        : m_db(std::move(db))
        , m_root(root) {}

    void writePatients();
    void writeExam(const ExamDef &e, int examIndex);
    void writePatientFilesAndDoctors();

    // Once set, it turns the later inserts into no-ops, so callers may ignore what insert returns
    // and look here once at the end.
    QString error;
    QList<DrawJob> jobs;
    // The order of the four strings is a contract with printAccounts, which reads them by index.
    QList<QStringList> accounts; // kind, identifier, password, what it opens

private:
    bool insert(const QString &statement, const QVariantList &values);
    void addAccount(const QString &login, const QString &kind, const QString &target, const QString &nom,
                    const QString &prenom, const QString &message, bool disabled, const QString &what);
    void writeSeries(const ExamDef &e, const QString &examId, const QString &studyUid, int s);
    DrawJob drawJob(const ExamDef &e, const QString &file, const QString &studyUid, const QString &seriesUid,
                    int s, int n) const;
    void shareBookmarkUids(const ExamDef &e, const QString &examId);
    static QString examDescription(const ExamDef &e);

    QSqlDatabase m_db;
    QDir m_root;
};

// Values are bound by position, so their order must follow the question marks of the statement.
// Only the first failure is kept, as later ones would mostly be its consequences.
bool DemoWriter::insert(const QString &statement, const QVariantList &values) {
    if (!error.isEmpty())
        return false;
    QSqlQuery q(m_db);
    q.prepare(statement);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (q.exec())
        return true;
    error = u"cannot write the demo data: "_s + q.lastError().text();
    return false;
}

void DemoWriter::addAccount(const QString &login, const QString &kind, const QString &target,
                            const QString &nom, const QString &prenom, const QString &message, bool disabled,
                            const QString &what) {
    // The plain password lives on in the accounts list, for printing; the row gets just the output
    // of PasswordHasher.
    const QString password = newPassword();
    insert(u"INSERT INTO accounts(login_key, login, kind, target, nom, prenom, message, disabled, "
           "password_hash, salt, hash, iterations) VALUES(?,?,?,?,?,?,?,?,?,?,?,0)"_s,
           {login.toLower(), login, kind, target, nom, prenom, nullable(message), disabled ? 1 : 0,
            QString::fromLatin1(PasswordHasher::hash(password)), QByteArray(""), QByteArray("")});
    // Added even if the insert failed. That does no harm, because create returns the error before
    // it prints accounts.
    accounts.append({kind, login, password, what});
}

void DemoWriter::writePatients() {
    for (const PatientDef &p : kPatients) {
        const QString nom = QString::fromUtf8(p.nom), prenom = QString::fromUtf8(p.prenom);
        // The search key holds both name orders in lower case, "durand claire|claire durand" for
        // P001, so that a name can be matched whichever part comes first.
        insert(u"INSERT INTO patients(id, nom, prenom, sexe, naissance, anonyme, traitant, search_key) "
               "VALUES(?,?,?,?,?,0,?,?)"_s,
               {QString::fromLatin1(p.id), nom, prenom, QString::fromLatin1(p.sexe),
                QString::fromLatin1(p.naissance), nullable(p.traitant),
                (nom + u' ' + prenom).toLower() + u'|' + (prenom + u' ' + nom).toLower()});
    }
}

// Describes picture n, counted from 0, of series s. It draws nothing, and writes no row; file is
// the path relative to the images folder, the same text that the images row stores.
DrawJob DemoWriter::drawJob(const ExamDef &e, const QString &file, const QString &studyUid,
                            const QString &seriesUid, int s, int n) const {
    const SeriesDef &sd = e.series.at(s);
    PhantomPainter::Picture picture;
    picture.anatomy = sd.anatomy;
    picture.weighting = sd.weighting;
    picture.slice = n;
    picture.sliceCount = sd.count;
    // The CR anatomies are single views in portrait or landscape size of their own, while the
    // others are square slices.
    const bool cr =
        sd.anatomy == Anatomy::ChestCr || sd.anatomy == Anatomy::HandCr || sd.anatomy == Anatomy::KneeCr;
    picture.width = cr ? PhantomPainter::kCrWidth : PhantomPainter::kCtSize;
    picture.height = cr ? PhantomPainter::kCrHeight : PhantomPainter::kCtSize;
    // Without this, frontal and lateral would be drawn alike: both are the first picture of their
    // series, so n is 0 for each.
    if (cr)
        picture.slice = sd.weighting; // the view: frontal or lateral
    DrawJob job{m_root.filePath(u"images/"_s + file), picture, QString(), {}};
    if (e.wado && PhantomDicom::covers(sd.anatomy)) {
        // The same picture as a DICOM object next to it, for the exams whose images WADO
        // retrieves (only those: a DICOM CT slice is 0.5 MB).
        const PatientDef &pd = kPatients.at(e.patient);
        // Drops the four characters of ".jpg", so X0009/S2/1.jpg gets X0009/S2/1.dcm beside it.
        job.dicomPath = job.path.chopped(4) + u".dcm"_s;
        // These values must agree with the rows of the store: the UIDs are built the same way as
        // in writeSeries, and 100 + s is the series number stored there. Name parts are joined by
        // a caret and dates lose their dashes, as DICOM writes them.
        job.dicom = {QString::fromLatin1(pd.id),
                     QString::fromUtf8(pd.nom) + u'^' + QString::fromUtf8(pd.prenom),
                     QString::fromLatin1(pd.naissance).remove(u'-'),
                     QString::fromLatin1(pd.sexe),
                     studyUid,
                     seriesUid,
                     seriesUid + u'.' + QString::number(n + 1),
                     QDateTime::fromString(QString::fromLatin1(e.date), Qt::ISODate),
                     e.numero ? QString::fromLatin1(e.numero) : QString(),
                     QString::fromUtf8(e.protocole),
                     QString::fromUtf8(sd.description),
                     100 + s,
                     n + 1};
    }
    return job;
}

// Writes one series and its images. Ids count from 1 and positions from 0: the first series of
// X0001 is X0001-S1 at position 0. Bookmarks get series number 0, the others 100 + s.
void DemoWriter::writeSeries(const ExamDef &e, const QString &examId, const QString &studyUid, int s) {
    const SeriesDef &sd = e.series.at(s);
    const QString seriesId = examId + u"-S"_s + QString::number(s + 1);
    const QString seriesUid = studyUid + u'.' + QString::number(s + 1);
    const bool bookmarks = sd.bookmarkOf >= 0;
    insert(u"INSERT INTO series(id, exam_id, position, numero, description, instance_uid, bookmarked) "
           "VALUES(?,?,?,?,?,?,?)"_s,
           {seriesId, examId, s, QString::number(bookmarks ? 0 : 100 + s), QString::fromUtf8(sd.description),
            seriesUid, bookmarks ? 1 : 0});
    for (int n = 0; n < sd.count; ++n) {
        // The bookmarks series shows pictures of a later series; they are drawn with that one.
        const int drawnIn = bookmarks ? sd.bookmarkOf : s;
        // For bookmarks the folder is that of the source series. In X0003 the first bookmark and
        // the first picture of the frontal series both name X0003/S2/1.jpg, one file with two
        // rows.
        const QString file =
            examId + u"/S"_s + QString::number(drawnIn + 1) + u'/' + QString::number(n + 1) + u".jpg"_s;
        // Skipping bookmarks keeps two workers from writing the same file at once, and keeps the
        // printed total to pictures really drawn.
        if (!bookmarks)
            jobs.append(drawJob(e, file, studyUid, seriesUid, s, n));
        // For a bookmark this UID is provisional; shareBookmarkUids replaces it.
        insert(u"INSERT INTO images(series_id, position, file, sop_uid, bookmarked) VALUES(?,?,?,?,?)"_s,
               {seriesId, n, file, seriesUid + u'.' + QString::number(n + 1), bookmarks ? 1 : 0});
    }
}

// Runs after the whole exam is written, because a bookmarks series stands before its source, whose
// rows do not exist yet when its own are inserted.
void DemoWriter::shareBookmarkUids(const ExamDef &e, const QString &examId) {
    // The images of a bookmarks series are the very pictures of the series they come from, so
    // they share its SOP instance UIDs too.
    for (int s = 0; s < e.series.size(); ++s) {
        const SeriesDef &sd = e.series.at(s);
        if (sd.bookmarkOf < 0)
            continue;
        // Rows are paired by position. In X0001 the image at position 0 of S1 changes from
        // root.1.1.1 to root.1.2.1, the UID of the same picture in S2. A bookmark beyond the end
        // of the source would find no row and get NULL.
        insert(u"UPDATE images SET sop_uid = (SELECT o.sop_uid FROM images o WHERE o.series_id = ? "
               "AND o.position = images.position) WHERE series_id = ?"_s,
               {examId + u"-S"_s + QString::number(sd.bookmarkOf + 1),
                examId + u"-S"_s + QString::number(s + 1)});
    }
}

// Text for the printed account list; nothing of it is stored. The notes in brackets tell the
// reader which special case an exam shows.
QString DemoWriter::examDescription(const ExamDef &e) {
    const QString patientName = QString::fromUtf8(kPatients.at(e.patient).nom) + u' ' +
                                QString::fromUtf8(kPatients.at(e.patient).prenom);
    const QString number = e.numero ? QString::fromLatin1(e.numero) : QString();
    QString what = u"exam "_s + (number.isEmpty() ? u"without number"_s : number) + u", "_s + patientName;
    if (e.nonDispo)
        what += u" (not available)"_s;
    if (e.anomalie)
        what += u" (in anomaly)"_s;
    if (!e.message.isEmpty())
        what += u" (server message)"_s;
    if (e.wado)
        what += u" (WADO addresses)"_s;
    return what;
}

// Writes the exam, its series and images, then the account that opens it. examIndex starts at 1
// and must differ between exams, since the study UID, and through it the UIDs of series and
// images, rest on it.
void DemoWriter::writeExam(const ExamDef &e, int examIndex) {
    const QString examId = QString::fromLatin1(e.id);
    const QString studyUid = QString::fromLatin1(kUidRoot) + u'.' + QString::number(examIndex);
    const bool hasReport = !e.report.isEmpty();
    // The presence of a report decides three columns together: statut 3, "Validé" and
    // report_status 2 with one, or 1, "En cours" and 0 without. X0007 and X0008 are the exams
    // without.
    insert(u"INSERT INTO exams(id, numero, patient_id, date_examen, modalite, protocole, statut, "
           "libelle_statut, report_status, report, instance_uid, dossier, non_dispo, anomalie, "
           "libelle_anomalie, obsolete, message, prescripteur, wado) "
           "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,0,?,?,?)"_s,
           {examId, nullable(e.numero), QString::fromLatin1(kPatients.at(e.patient).id),
            QString::fromLatin1(e.date), QString::fromLatin1(e.modalite), QString::fromUtf8(e.protocole),
            hasReport ? 3 : 1, hasReport ? u"Validé"_s : u"En cours"_s, hasReport ? 2 : 0, nullable(e.report),
            studyUid, u"/images/"_s + examId, e.nonDispo ? 1 : 0, e.anomalie ? 1 : 0,
            e.anomalie ? QVariant(QString::fromUtf8(e.anomalie)) : QVariant(), nullable(e.message),
            nullable(e.prescripteur), e.wado ? 1 : 0});
    for (int s = 0; s < e.series.size(); ++s)
        writeSeries(e, examId, studyUid, s);
    shareBookmarkUids(e, examId);
    const QString number = e.numero ? QString::fromLatin1(e.numero) : QString();
    // X0001 gives EX-1989021; the id stands in where there is no number. The target is the exam id
    // in both cases.
    addAccount(u"EX-"_s + (number.isEmpty() ? examId : number), u"exam"_s, examId, QString(), QString(),
               QString(), false, examDescription(e));
}

// Adds one account for each patient file, then the doctors and the radiologist. Those last have no
// target, and their logins dr.valmont and dr.morel are the names used as prescripteur and traitant
// above, so a change must be made in both places.
void DemoWriter::writePatientFilesAndDoctors() {
    const QList<ExamDef> exams = examDefs();
    for (const PatientDef &p : kPatients) {
        const QString id = QString::fromLatin1(p.id);
        // Counts the exams whose patient index leads to this id: 3 for P002, which has X0002 to
        // X0004, and 1 for each other patient.
        const auto count = std::count_if(exams.cbegin(), exams.cend(), [&](const ExamDef &e) {
            return QString::fromLatin1(kPatients.at(e.patient).id) == id;
        });
        addAccount(u"DOS-"_s + id, u"dossier"_s, id, QString(), QString(), QString(), false,
                   u"patient file of "_s + QString::fromUtf8(p.nom) + u' ' + QString::fromUtf8(p.prenom) +
                       u", "_s + QString::number(count) + (count == 1 ? u" exam"_s : u" exams"_s));
    }
    addAccount(u"dr.valmont"_s, u"medecin"_s, QString(), u"VALMONT"_s, u"Henri"_s, QString(), false,
               u"prescribing doctor"_s);
    addAccount(u"dr.morel"_s, u"medecin"_s, QString(), u"MOREL"_s, u"Alice"_s,
               u"Bienvenue sur le serveur d'images de démonstration."_s, false,
               u"attending doctor (and prescriber of one exam), with a welcome message"_s);
    addAccount(u"dr.ancien"_s, u"medecin"_s, QString(), u"ANCIEN"_s, u"Victor"_s, QString(), true,
               u"disabled doctor account: answers RET_ERR with a message"_s);
    addAccount(u"radio.leroy"_s, u"radiologue"_s, QString(), u"LEROY"_s, u"Rémi"_s, QString(), false,
               u"radiologist: sees every available exam"_s);
}

// Paints and encodes the pictures in parallel; an error text, empty on success.
QString drawPictures(const QList<DrawJob> &jobs, const QDir &root) {
    // Folders are made beforehand on one thread, so the workers can open their files straight
    // away. A DICOM file goes into the same folder as its picture.
    for (const DrawJob &job : jobs)
        QDir().mkpath(QFileInfo(job.path).absolutePath());
    // Atomic, because several workers may fail at the same moment.
    std::atomic<int> failures{0};
    // Returns when the last job is done, which is why the lambda may hold a reference to a local
    // counter.
    QtConcurrent::blockingMap(jobs, [&failures](const DrawJob &job) {
        // A job counts as one failure at most: the DICOM form is tried only after the JPEG was
        // saved. One failed job does not stop the others.
        if (!PhantomPainter::draw(job.picture).save(job.path, "JPEG", 90))
            ++failures;
        else if (!job.dicomPath.isEmpty() &&
                 !PhantomDicom::write(job.picture, job.dicom, job.dicomPath).isEmpty())
            ++failures;
    });
    if (failures > 0)
        return QString::number(failures.load()) + u" pictures could not be written under "_s +
               root.filePath(u"images"_s);
    return QString();
}

// What init wrote: the pictures it drew and the accounts to print.
struct Written {
    qsizetype pictures = 0;
    QList<QStringList> accounts;
};

// The one place where the passwords appear in clear. The patient and exam totals come from the
// definitions, the picture total from the jobs, so bookmarks are not counted twice.
void printAccounts(QTextStream &out, const QDir &root, const StoreLocation &store, const Written &writer,
                   qint64 elapsedMs) {
    out << "Demo data set written to " << QDir::toNativeSeparators(root.absolutePath());
    if (store.isPostgres())
        out << " and " << store.displayName();
    out << ": " << kPatients.size() << " patients, " << examDefs().size() << " exams, " << writer.pictures
        << " pictures in " << elapsedMs << " ms.\n\n";
    out << "Accounts (kind, identifier, password, what it opens):\n";
    // The column widths fit the longest kind, radiologue, and the longest login, radio.leroy;
    // longer values would not be cut but would break the alignment.
    for (const QStringList &a : writer.accounts)
        out << "account  " << a.at(0).leftJustified(11) << ' ' << a.at(1).leftJustified(13) << ' ' << a.at(2)
            << "  " << a.at(3) << '\n';
    out << "\nPatient-file and exam sign-ins go through the Study tab; the exam list also opens an exam "
           "with\n"
           "its number and the patient's birth date (DD/MM/YYYY). The passwords are stored only as salted "
           "hashes:\n"
           "keep this list.\n";
    out.flush();
}

// Where init writes, and how an init that failed midway leaves nothing that serve accepts: the
// SQLite store is written under a name of its own and takes its real name last; a PostgreSQL
// store is written in one transaction, committed last.
struct Target {
    StoreLocation writeTo;
    QString finalPath; // SQLite only
};

// Creates the folder and refuses one already in use, before anything is written to a store. On
// success target says where to write.
QString prepareTarget(const QDir &root, const StoreLocation &store, Target *target) {
    if (!root.mkpath(u"."_s))
        return u"cannot create "_s + root.path();
    QFile::setPermissions(root.absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    target->writeTo = store;
    if (store.isPostgres()) {
        // A PostgreSQL store leaves no database file in the folder, so the images folder is the
        // sign of an earlier init.
        if (QFileInfo::exists(root.filePath(u"images"_s)))
            return root.filePath(u"images"_s) + u" exists already; init writes into a new or empty folder"_s;
        return QString();
    }
    target->finalPath = root.filePath(u"mirelo.sqlite"_s);
    if (QFileInfo::exists(target->finalPath))
        return target->finalPath + u" exists already; init writes into a new or empty folder"_s;
    target->writeTo.sqlitePath = root.filePath(u"mirelo.sqlite.part"_s);
    // A partial file left by an interrupted run is dropped, so that the new run starts from an
    // empty store.
    QFile::remove(target->writeTo.sqlitePath);
    QFile create(target->writeTo.sqlitePath);
    if (!create.open(QIODevice::WriteOnly))
        return u"cannot create "_s + target->writeTo.sqlitePath;
    // The file is made here, still empty, so that its permissions are already owner-only when the
    // first row goes in.
    create.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return QString();
}

// The order matters: the store must be empty, then come schema, rows, pictures and signing key,
// and the commit last. Each step runs only while error is empty. Without demo, writer stays empty,
// so nothing is drawn and the counts are 0.
QString writeDataSet(ServerDatabase &db, const QDir &root, bool demo, Written *written) {
    DemoWriter writer(db.db(), root);
    QString error = db.openForChange(true);
    if (!error.isEmpty())
        return error;
    const Result<int> version = db.schemaVersion();
    if (!version)
        return version.error();
    // Version 0 stands for a store without a schema. Any other is refused before the transaction
    // begins, so existing data is left untouched.
    if (*version != 0)
        return db.location().displayName() + u" is not empty; init writes into an empty store"_s;
    if (!db.db().transaction())
        return u"cannot write the demo data: "_s + db.db().lastError().text();
    // The schema steps run inside the transaction too, so a failure further on takes back the
    // tables together with the rows.
    error = db.applySteps(0);
    if (error.isEmpty() && !demo && !root.mkpath(u"images"_s))
        error = u"cannot create "_s + root.filePath(u"images"_s);
    if (error.isEmpty() && demo) {
        writer.writePatients();
        const QList<ExamDef> exams = examDefs();
        for (int i = 0; i < exams.size(); ++i)
            writer.writeExam(exams.at(i), i + 1);
        writer.writePatientFilesAndDoctors();
        error = writer.error;
    }
    // Drawn before the commit: rows that name pictures are not kept when a picture could not be
    // written.
    if (error.isEmpty())
        error = drawPictures(writer.jobs, root);
    if (error.isEmpty()) {
        UrlSigner signer;
        // Also ahead of the commit, so that a folder whose signing key cannot be loaded does not
        // end up with a filled store.
        error = signer.load(root.absolutePath());
    }
    if (error.isEmpty() && !db.db().commit())
        error = u"cannot write the demo data: "_s + db.db().lastError().text();
    // Reached after a failed commit as well as after a failed step; the error text was taken
    // before, so the rollback cannot overwrite it.
    if (!error.isEmpty())
        db.db().rollback();
    written->pictures = writer.jobs.size();
    written->accounts = writer.accounts;
    return error;
}

} // namespace

// Returns an error text, empty on success. On failure nothing is printed to out, and a partial
// SQLite file is removed.
QString DemoDataSet::create(const QString &dir, const StoreLocation &store, QTextStream &out, bool demo) {
    const QDir root(dir);
    Target target;
    QString error = prepareTarget(root, store, &target);
    if (!error.isEmpty())
        return error;
    QElapsedTimer clock;
    clock.start();
    Written written;
    {
        // The inner block ends the life of the database object before the file under it is renamed
        // or removed.
        ServerDatabase db(target.writeTo);
        error = writeDataSet(db, root, demo, &written);
    }
    if (!store.isPostgres()) {
        // QFile::rename does not overwrite, so a mirelo.sqlite that appeared in the meantime is
        // kept and reported as an error.
        if (error.isEmpty() && !QFile::rename(target.writeTo.sqlitePath, target.finalPath))
            error = u"cannot write "_s + target.finalPath;
        // Covers a failed rename too, since that sets error just above.
        if (!error.isEmpty())
            QFile::remove(target.writeTo.sqlitePath);
    }
    if (!error.isEmpty())
        return error;
    // An empty data set has no passwords to hand over, so it prints how to add an account instead
    // of the list.
    if (!demo) {
        out << "Empty data set written to " << QDir::toNativeSeparators(root.absolutePath());
        if (store.isPostgres())
            out << " and " << store.displayName();
        out << ": no accounts, no pictures. Add accounts with: mirelo-server account add\n";
        out.flush();
        return QString();
    }
    printAccounts(out, root, store, written, clock.elapsed());
    return QString();
}

} // namespace mirelo::server
