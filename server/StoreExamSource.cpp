/*
 * Answers calls that open or search exams from the store. openAccount and openByBirthDate settle
 * which exam the caller gets and hand it to openExam, which checks its availability, lets
 * buildExamen assemble the record and completes the answer. An account with several exams gets a
 * session token instead of an exam. search merges the caller's access and the criteria into one
 * ExamFilter, which then serves the last day, the count and the list. A failed query that the
 * answer depends on becomes kDbError; a failed lookup of an exam's message or of a picture's
 * original series is passed over.
 */
#include "StoreExamSource.h"

#include "Answers.h"

#include "valueObjects/Examen.h"
#include "valueObjects/ExamenMed.h"
#include "valueObjects/ImageResu.h"
#include "valueObjects/Patient.h"
#include "valueObjects/PatientMed.h"
#include "valueObjects/RechercheExamenCriteria.h"
#include "valueObjects/ResuRechercheExamens.h"
#include "valueObjects/RetourExamen.h"
#include "valueObjects/SerieImage.h"

#include <QUrlQuery>

namespace mirelo::server {

using namespace Qt::StringLiterals;
using namespace answers;

namespace {

constexpr int kMaxRows = 500;

// A text that does not read as date and time but does read as a date becomes midnight of that day,
// local time. A text that is neither gives an invalid date-time, which the callers pass on into
// the records.
QDateTime localDateTime(const QString &iso) {
    QDateTime dt = QDateTime::fromString(iso, Qt::ISODate);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(iso, Qt::ISODate);
        if (d.isValid())
            dt = QDateTime(d, QTime(0, 0));
    }
    return dt;
}

QString dayText(const QDateTime &dt) {
    return dt.date().toString(Qt::ISODate);
}

// LIKE pattern of a name part, with the wildcards of the text taken literally.
QString likePattern(const QString &text) {
    // Example: the text Du_Pont% becomes %du\_pont\%%, where only the outer two percent signs are
    // wildcards. This holds only in a LIKE that uses the backslash as its escape character, and
    // the lowercase pattern needs a lowercase or case-blind comparison.
    QString escaped;
    for (const QChar c : text.trimmed().toLower()) {
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    return u'%' + escaped + u'%';
}

// Adds the criteria of the search to the filter; false when they cannot be read (a range without
// its start). filtered tells whether any criterion narrows the search.
bool addCriteria(const RechercheExamenCriteria &criteria, ExamFilter &f, bool *filtered) {
    // Does not set filtered: asking for available exams only still counts as a search without a
    // filter, so a first call can fall back to the last day with exams.
    if (criteria.m_bDisponible())
        f.availableOnly = true;
    const QString name = criteria.m_sNomPrenomPatient().value_or(QString()).trimmed();
    if (!name.isEmpty()) {
        f.nameLike = likePattern(name);
        *filtered = true;
    }
    if (const std::optional<BirthDays> birth = BirthDays::of(criteria)) {
        if (!birth->from.isValid())
            return false;
        f.birthFrom = dayText(birth->from);
        f.birthTo = dayText(birth->to);
        *filtered = true;
    }
    // A single day wins over a period when both are ticked. The day needs its start date, while a
    // period may lack either end and is then open on that side. A period without any date still
    // counts as a filter, though it sets no bound.
    if (criteria.m_bRechJourDateExamen()) {
        if (!criteria.m_DebutDateExamen().isValid())
            return false;
        f.examDay = dayText(criteria.m_DebutDateExamen());
        *filtered = true;
    } else if (criteria.m_bRechPeriodeDateExamen()) {
        if (criteria.m_DebutDateExamen().isValid())
            f.examFrom = dayText(criteria.m_DebutDateExamen());
        if (criteria.m_FinDateExamen().isValid())
            f.examTo = dayText(criteria.m_FinDateExamen());
        *filtered = true;
    }
    const QString number = criteria.m_sNumeroExamen().value_or(QString()).trimmed();
    if (!number.isEmpty()) {
        // The word null, in any case, is no number to look for: it sets nullNumber instead.
        // examRow shows that same word for an exam without a number, so what the list displays can
        // be typed in as a search.
        if (number.compare(u"NULL"_s, Qt::CaseInsensitive) == 0)
            f.nullNumber = true;
        else
            f.number = number.toLower();
        *filtered = true;
    }
    const QString modality = criteria.m_sModalite().value_or(QString()).trimmed();
    if (!modality.isEmpty()) {
        f.modality = modality.toUpper();
        *filtered = true;
    }
    const QString status = criteria.m_sStatut().value_or(QString()).trimmed();
    if (!status.isEmpty()) {
        f.status = status;
        *filtered = true;
    }
    return true;
}

// One row of the exam list.
RecordPtr examRow(const ExamListRow &r, const QString &doctor) {
    // The doctor is the login key of a search by a doctor and empty in any other search. Only the
    // names from the row are lowered for the comparison, so the key must arrive in lowercase.
    auto row = ExamenMed::create();
    row->set_m_sID(r.id);
    row->set_m_sNumeroExamen(r.number.value_or(u"null"_s));
    row->set_m_dDateExamen(localDateTime(r.date));
    row->set_m_sNomModalite(r.modality);
    row->set_m_nStatus(r.status);
    row->set_m_sLibelleStatus(r.statusLabel);
    row->set_m_bNonDispoDiffusion(r.notAvailable);
    row->set_m_bEnAnomalie(r.anomaly);
    if (r.notAvailable)
        row->set_m_sIconNonDispo(u"nondispo.png"_s);
    if (r.anomaly) {
        row->set_m_sIconAnomalie(u"anomalie.png"_s);
        row->set_m_sLibelleAnomalie(r.anomalyLabel);
    }
    row->set_m_bObsolete(r.obsolete);
    // Without the test for an empty doctor, an exam with no prescriber would match a search that
    // has no doctor, and the row would be marked as the caller's own.
    const bool prescripteur = !doctor.isEmpty() && r.prescriber.toLower() == doctor;
    const bool traitant = !doctor.isEmpty() && r.attending.toLower() == doctor;
    row->set_m_bPrescripteur(prescripteur);
    row->set_m_bTraitant(traitant);
    if (prescripteur)
        row->set_m_sIconPrescripteur(u"prescripteur.png"_s);
    if (traitant)
        row->set_m_sIconTraitant(u"traitant.png"_s);
    auto patient = PatientMed::create();
    patient->set_m_sId(r.patientId);
    patient->set_m_sNom(r.family);
    patient->set_m_sPrenom(r.given);
    patient->set_m_sNomComplet(r.family + u' ' + r.given);
    patient->set_m_sSexe(r.sex);
    const QDateTime birth = localDateTime(r.birth);
    patient->set_m_dDateDeNaissance(birth);
    row->set_m_dDateNaissancePatient(birth);
    row->set_m_Patient(patient);
    row->set_m_nNbSeries(r.seriesCount);
    row->set_m_nNbImages(r.imageCount);
    return row;
}

} // namespace

// The signer is kept as a pointer and used for every picture in buildExamen, so opening an exam
// with images needs one that is not null and still alive.
StoreExamSource::StoreExamSource(ServerDatabase &db, SessionStore &sessions, const UrlSigner *signer)
    : m_db(db)
    , m_sessions(sessions)
    , m_signer(signer) {}

// Empty when the query fails, so a caller cannot tell a failure from an exam without a patient.
QString StoreExamSource::patientOf(const QString &examId) {
    const Result<QString> patient = m_db.patientOfExam(examId);
    return patient ? *patient : QString();
}

QString StoreExamSource::examAvailability(const QString &examId) {
    const auto state = m_db.examState(examId);
    // The store failed: no refusal of the account, a failure of the server.
    if (!state)
        return kDbError;
    // The query can succeed and still find nothing; that is an unknown exam, not a failure. Of an
    // exam that is both unavailable and anomalous, only the unavailability is reported, since it
    // is tested first.
    if (!state.value())
        return kWrongId;
    if (state.value()->notAvailable)
        return kNotAvailable;
    if (state.value()->anomaly)
        return kAnomaly;
    return kOk;
}

// Has three outcomes, which openExam tells apart: an error when a query failed, a null record when
// the exam does not exist, and the full record. A failed query for any series or its images drops
// the whole exam, so the client never gets one with pictures silently left out.
Result<RecordPtr> StoreExamSource::buildExamen(const QString &examId, const CallContext &context) {
    const auto found = m_db.examRecord(examId);
    if (!found)
        return makeError(found.error());
    if (!found.value())
        return RecordPtr();
    const ExamRecordRow &row = *found.value();
    auto exam = Examen::create();
    exam->set_m_sID(examId);
    exam->set_m_sNumeroExamen(row.number.value_or(u"null"_s));
    exam->set_m_dDateExamen(localDateTime(row.date));
    exam->set_m_sNomModalite(row.modality);
    exam->set_m_sProtocolDescription(row.protocol);
    exam->set_m_nReportStatus(row.reportStatus);
    // Set only when the row has a report, so that an exam without one leaves the field absent
    // instead of empty.
    if (row.report)
        exam->set_m_sContenuCompteRendu(*row.report);
    exam->set_m_sInstanceUid(row.studyUid);
    exam->set_m_sRepertoireParent(row.folder);
    auto patient = Patient::create();
    patient->set_m_sNom(row.family);
    patient->set_m_sPrenom(row.given);
    patient->set_m_dDateDeNaissance(localDateTime(row.birth));
    patient->set_m_bIsAnonyme(row.anonymous);
    exam->set_m_Patient(patient);

    const auto seriesRows = m_db.seriesOfExam(examId);
    if (!seriesRows)
        return makeError(seriesRows.error());
    RecordSequence series;
    for (const SeriesRow &s : *seriesRows) {
        // Every series goes out with its flag, in bookmarks-only mode too: the client shows
        // the series that are not bookmarked as such (and lets only the bookmarked one open).
        auto serie = SerieImage::create();
        serie->set_m_sId(s.id);
        serie->set_m_sNumber(s.number);
        serie->set_m_sDescription(s.description);
        serie->set_m_sSeriesInstanceEuid(s.uid);
        serie->set_m_bBookmarked(s.bookmarked);
        const auto imageRows = m_db.imagesOfSeries(s.id);
        if (!imageRows)
            return makeError(imageRows.error());
        RecordSequence images;
        for (const ImageRow &i : *imageRows) {
            // Read once per picture, so that its image link and its WADO link are signed for the
            // same second.
            const qint64 nowSecs = QDateTime::currentSecsSinceEpoch();
            auto image =
                ImageResu::newImageResu(i.bookmarked, m_signer->sign(u"/images/"_s + i.file, nowSecs));
            image->set_m_nIndexDansLaSerie(i.position);
            // The last two parts of the path, then below the last one alone: for a/b/c.jpg this
            // gives b/c.jpg and the file name gives c.jpg.
            image->set_m_sCheminAvecSerie(i.file.section(u'/', -2));
            image->set_m_sIdSerie(s.id);
            image->set_m_sNomFichier(i.file.section(u'/', -1));
            image->set_m_sSopInstanceEuid(i.sopUid);
            if (row.wado) {
                // The UIDs of a bookmarks series are those of the series its pictures come from.
                const auto origin = m_db.originSeriesUid(i.sopUid, examId);
                // When the lookup fails or finds no origin, the series at hand is used, so a
                // picture still gets a link.
                const QString originSeries = origin && origin.value() ? *origin.value() : s.uid;
                QUrlQuery query;
                query.addQueryItem(u"requestType"_s, u"WADO"_s);
                query.addQueryItem(u"studyUID"_s, row.studyUid);
                query.addQueryItem(u"seriesUID"_s, originSeries);
                query.addQueryItem(u"objectUID"_s, i.sopUid);
                query.addQueryItem(u"contentType"_s, u"image/jpeg"_s);
                // What gets signed is the path with its query already encoded. The base address is
                // put in front afterwards and is not part of the signed text, so changing how the
                // query is encoded changes the signature, while changing the base address does
                // not.
                image->set_m_sCheminCompletModeWado(
                    context.baseUrl +
                    m_signer->sign(u"/wado?"_s + query.toString(QUrl::FullyEncoded), nowSecs));
            }
            images.append(image);
        }
        serie->set_m_ListeImages(images);
        series.append(serie);
    }
    exam->set_m_ListeSeries(series);
    return RecordPtr(exam);
}

// Takes an answer that the caller has begun; it must be a RetourExamen, as the cast below is used
// without a test. The caller's flags and identifier survive only on success: each failure returns
// a new answer with its code instead. Availability comes first, so the record of an exam that may
// not be shown is never built.
CallOutcome StoreExamSource::openExam(const QString &examId, RecordPtr answer, const CallContext &context) {
    const QString availability = examAvailability(examId);
    if (availability != kOk)
        return {retourExamen(availability), false};
    const Result<RecordPtr> exam = buildExamen(examId, context);
    if (!exam)
        return {retourExamen(kDbError), false};
    if (!exam.value())
        return {retourExamen(kError, u"Erreur de lecture de l'examen."_s), false};
    auto result = recordCast<RetourExamen>(answer);
    const auto examen = recordCast<Examen>(exam.value());
    // openAccount has already put the login here, which must stay; openByBirthDate leaves it out,
    // and the exam's number takes its place.
    if (!result->m_sIdentifiant())
        result->set_m_sIdentifiant(examen->m_sNumeroExamen());
    // A failed lookup of the message is treated like no message: the exam is still opened.
    if (const auto message = m_db.examMessage(examId); message && message.value())
        result->set_m_sExceptionMsg(*message.value());
    result->set_m_Examen(examen);
    result->set_m_CodeRet(kOk);
    return {result, false};
}

// What the account's target means depends on its kind: for an exam account it is the exam itself,
// for any other it is a patient, whose exams are listed first. From there the request decides: a
// named exam opens if it is in the file, a single exam opens at once, and with several, say three,
// the answer holds only the login and a code, while a token goes out beside it.
CallOutcome StoreExamSource::openAccount(const Account &account, const SoapRequest &request,
                                         const CallContext &context) {
    auto result = RetourExamen::create();
    result->set_m_sIdentifiant(account.login);
    if (account.kind == u"exam") {
        result->set_m_bConnexionExamen(true);
        return openExam(account.target, result, context);
    }
    const Result<QStringList> exams = m_db.examsOfPatient(account.target);
    if (!exams)
        return {retourExamen(kDbError), false};
    const QString wanted = request.text(u"sIdExamen"_s).trimmed();
    // The wanted identifier comes from the request, so it counts only if it is among this
    // patient's exams. An exam of another patient gets the same code as one that does not exist.
    if (!wanted.isEmpty()) {
        // One exam of the file, asked by its identifier.
        if (!exams->contains(wanted))
            return {retourExamen(kWrongId), false};
        result->set_m_bConnexionExamen(true);
        return openExam(wanted, result, context);
    }
    if (exams->isEmpty())
        return {retourExamen(kError, u"Ce dossier ne contient aucun examen."_s), false};
    if (exams->size() == 1) {
        result->set_m_bExamenUniqueEnModeDossier(true);
        return openExam(exams->first(), result, context);
    }
    // The file holds several exams: the exam list searches them with this identifier and the
    // session cookie of this answer.
    const QString dossierToken =
        m_sessions.openDossier(account.login.toLower(), context.peer, request.text(u"sPassword"_s));
    if (dossierToken.isEmpty())
        return {retourExamen(kDbError), false};
    result->set_m_CodeRet(kOk);
    return {result, false, dossierToken};
}

// The query only proposes rows; each must still match both the number, by numberMatches, and the
// birth date, compared as dates and not as texts. The first row that passes is opened, and later
// ones are not looked at.
CallOutcome StoreExamSource::openByBirthDate(const ExamSignIn &signIn, const CallContext &context) {
    const Result<QList<ExamKeyRow>> named = m_db.examsNamed(signIn.id, signIn.number);
    if (!named)
        return {retourExamen(kDbError), false};
    QString examId;
    for (const ExamKeyRow &row : *named) {
        if (signIn.numberMatches(row.number) && QDate::fromString(row.birth, Qt::ISODate) == signIn.birth) {
            examId = row.id;
            break;
        }
    }
    // A wrong number and a wrong birth date give the same answer, so it does not reveal which one
    // failed. The second value is true here alone: a store failure, or an exam that matched but is
    // unavailable, leaves it false.
    if (examId.isEmpty())
        return {retourExamen(kWrongId), true};
    auto result = RetourExamen::create();
    result->set_m_bConnexionExamen(true);
    return openExam(examId, result, context);
}

CallOutcome StoreExamSource::search(const SoapRequest &request, const SearchAccess &access) {
    const auto criteria = recordCast<RechercheExamenCriteria>(request.record(u"criteres"_s));
    if (!criteria)
        return {searchResult(kError), false};
    ExamFilter filter;
    // The caller's access is put into the filter before any criterion, and addCriteria leaves
    // doctor and patientId alone, so the search can narrow what the caller may see but not widen
    // it. Any kind that is not named here is held to one patient.
    if (access.kind == u"medecin")
        filter.doctor = access.loginKey;
    else if (access.kind == u"radiologue")
        filter.availableOnly = true;
    else
        filter.patientId = access.patientId;
    // addCriteria only ever raises this flag, so it has to start as false.
    bool filtered = false;
    if (!addCriteria(*criteria, filter, &filtered))
        return {searchResult(kError), false};

    auto result = ResuRechercheExamens::create();
    // Applies to every kind of access but the dossier one. The day is looked up with the filter as
    // it stands, so it is the last day among the exams this caller may see. When there is none,
    // the search runs on without a day.
    if (request.flag(u"firstCall"_s) && !filtered && access.kind != u"dossier") {
        // A doctor's first search without any filter lists the last day with exams.
        const Result<std::optional<QString>> last = m_db.lastExamDay(filter);
        if (!last)
            return {searchResult(kDbError), false};
        if (last.value()) {
            const QDate day = QDate::fromString(*last.value(), Qt::ISODate);
            filter.examDay = day.toString(Qt::ISODate);
            result->set_m_bRechParDefaut(true);
            // Noon, so that a time zone shift of a few hours leaves the date on the same day,
            // which midnight would not.
            result->set_m_dateRechDefaut(QDateTime(day, QTime(12, 0)));
            filtered = true;
        }
    }
    result->set_m_bAvecFiltres(filtered);
    // The filter must be final here, as the count and the list both use it. Only the list is
    // capped: with 1200 matching exams the answer gives 1200 as the total and holds 500 rows,
    // which lets the client see that some are left out.
    const Result<int> total = m_db.countExams(filter);
    if (!total)
        return {searchResult(kDbError), false};
    result->set_m_nNbTotalExamens(*total);
    const Result<QList<ExamListRow>> listed = m_db.listExams(filter, kMaxRows);
    if (!listed)
        return {searchResult(kDbError), false};
    RecordSequence rows;
    for (const ExamListRow &r : *listed)
        rows.append(examRow(r, filter.doctor));
    result->set_m_ListeExamens(rows);
    result->set_m_CodeRet(kOk);
    return {result, false};
}

} // namespace mirelo::server
