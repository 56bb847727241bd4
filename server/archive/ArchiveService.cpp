/*
 * Answers sign-ins and exam searches from a DICOMweb archive instead of the store's own tables. An
 * account's links become scopes, studies() runs one query per scope and checks, merges and sorts
 * what comes back, and openStudy() turns one chosen study into a full exam with its series and
 * image addresses. The public entry points begin with m_qido.startCall(), before any query. A
 * store failure is answered with kDbError; at sign-in an archive failure gives kError with a
 * French message, while a search reports it as kDbError.
 */
#include "ArchiveService.h"

#include "Answers.h"
#include "ArchiveLinks.h"

#include "valueObjects/Examen.h"
#include "valueObjects/ExamenMed.h"
#include "valueObjects/ImageResu.h"
#include "valueObjects/Patient.h"
#include "valueObjects/PatientMed.h"
#include "valueObjects/RechercheExamenCriteria.h"
#include "valueObjects/ResuRechercheExamens.h"
#include "valueObjects/RetourExamen.h"
#include "valueObjects/SerieImage.h"

#include <QLoggingCategory>
#include <QSet>

#include <algorithm>

Q_LOGGING_CATEGORY(lcArchive, "mirelo.server.archive")

namespace mirelo::server::archive {

using namespace Qt::StringLiterals;

namespace {

using namespace answers;

const QString kArchiveDown = u"L'archive d'images ne répond pas ; réessayez dans un moment."_s;

// 5 March 2024 gives "20240305"; an invalid date gives an empty string, so callers check validity
// first.
QString dicomDate(const QDate &d) {
    return d.toString(u"yyyyMMdd"_s);
}

// The study-level attributes every study query asks for.
void includeStudyFields(QidoClient::Query &q) {
    // One includefield item per attribute. The StudyInstanceUID is not listed, as QIDO-RS returns
    // it for studies anyway.
    for (const char16_t *t :
         {tag::kStudyDate, tag::kStudyTime, tag::kAccessionNumber, tag::kModalitiesInStudy,
          tag::kStudyDescription, tag::kPatientName, tag::kPatientId, tag::kPatientBirthDate,
          tag::kPatientSex, tag::kNumberOfStudyRelatedSeries, tag::kNumberOfStudyRelatedInstances})
        q.append({u"includefield"_s, QString::fromUtf16(t)});
}

// The name comes as components separated by "^": "DUPONT^Marie" gives family "DUPONT" and given
// "Marie". value() yields an empty string for a component that is absent, so a name without "^" is
// all family name.
ArchiveService::Study studyOf(const DicomDataSet &d) {
    ArchiveService::Study s;
    s.uid = d.text(tag::kStudyInstanceUid);
    s.accession = d.text(tag::kAccessionNumber);
    s.description = d.text(tag::kStudyDescription);
    s.patientId = d.text(tag::kPatientId);
    const QStringList name = d.text(tag::kPatientName).split(u'^');
    s.family = name.value(0).trimmed();
    s.given = name.value(1).trimmed();
    s.sex = d.text(tag::kPatientSex);
    s.modalities = d.texts(tag::kModalitiesInStudy);
    s.when = d.dateTime(tag::kStudyDate, tag::kStudyTime);
    s.birth = d.date(tag::kPatientBirthDate);
    s.seriesCount = d.integer(tag::kNumberOfStudyRelatedSeries);
    s.imageCount = d.integer(tag::kNumberOfStudyRelatedInstances);
    return s;
}

// An unknown birth date stays an invalid date-time instead of becoming midnight of some day.
QDateTime birthDateTime(const QDate &d) {
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
}

// A name part of the search as a QIDO-RS pattern: its runs of ASCII letters and digits in order,
// anything between and around them ("lefèvre h" gives "*lef*vre*h*"). Everything else, the
// wildcards of the text itself included, only separates: some archives do not decode the
// percent-encoding of a query value, so the pattern holds nothing that needs it.
QString namePattern(const QString &text) {
    // Each run opens with its own star and the last star closes the pattern. A text without any
    // letter or digit gives an empty pattern, and queryOf() then ignores the criterion rather than
    // sending a lone "*".
    QString pattern;
    bool inWord = false;
    for (const QChar c : text) {
        const bool wordChar = c.isDigit() || (c.unicode() < 128 && c.isLetter());
        if (wordChar && !inWord)
            pattern += u'*';
        if (wordChar)
            pattern += c;
        inWord = wordChar;
    }
    return pattern.isEmpty() ? QString() : pattern + u'*';
}

// The QIDO-RS side of a search's criteria.
struct ArchiveQuery {
    QidoClient::Query query;
    bool filtered = false;   // a criterion narrows the search
    // Set when a value cannot be sent as an exact match or can match nothing here. search() then
    // answers with an empty list and asks the archive nothing.
    bool nothing = false;    // a criterion no study of the archive can meet
    bool nullNumber = false; // the studies without an exam number only: no query can ask for that
};

// The QIDO-RS query of the search's criteria; nothing when they cannot be read (a range without
// its start).
std::optional<ArchiveQuery> queryOf(const RechercheExamenCriteria &criteria) {
    ArchiveQuery q;
    const QString name = namePattern(criteria.m_sNomPrenomPatient().value_or(QString()));
    if (!name.isEmpty()) {
        q.query.append({QString::fromUtf16(tag::kPatientName), name});
        q.filtered = true;
    }
    // Sent as a closed range such as "19800101-19801231".
    if (const std::optional<BirthDays> birth = BirthDays::of(criteria)) {
        if (!birth->from.isValid())
            return std::nullopt;
        q.query.append({QString::fromUtf16(tag::kPatientBirthDate),
                        dicomDate(birth->from.date()) + u'-' + dicomDate(birth->to.date())});
        q.filtered = true;
    }
    // A single day wins over a period when both are asked for.
    if (criteria.m_bRechJourDateExamen()) {
        if (!criteria.m_DebutDateExamen().isValid())
            return std::nullopt;
        q.query.append({QString::fromUtf16(tag::kStudyDate), dicomDate(criteria.m_DebutDateExamen().date())});
        q.filtered = true;
    } else if (criteria.m_bRechPeriodeDateExamen()) {
        // Either bound may be absent, which leaves that side of the range open: "20240101-" is
        // from that day on, "-20240131" is up to that day. With neither bound no date is sent, but
        // the search still counts as filtered, so the default day is not applied.
        const QDateTime from = criteria.m_DebutDateExamen(), to = criteria.m_FinDateExamen();
        if (from.isValid() || to.isValid())
            q.query.append({QString::fromUtf16(tag::kStudyDate),
                            (from.isValid() ? dicomDate(from.date()) : QString()) + u'-' +
                                (to.isValid() ? dicomDate(to.date()) : QString())});
        q.filtered = true;
    }
    const QString number = criteria.m_sNumeroExamen().value_or(QString()).trimmed();
    if (!number.isEmpty()) {
        // The lists show an empty exam number as "null", so typing what is shown finds those
        // studies.
        if (number.compare(u"NULL"_s, Qt::CaseInsensitive) == 0)
            q.nullNumber = true; // no query can ask for an empty value: filtered below
        else if (isExactMatchValue(number))
            q.query.append({QString::fromUtf16(tag::kAccessionNumber), number});
        else
            q.nothing = true;
        q.filtered = true;
    }
    const QString modality = criteria.m_sModalite().value_or(QString()).trimmed().toUpper();
    if (!modality.isEmpty()) {
        if (isExactMatchValue(modality))
            q.query.append({QString::fromUtf16(tag::kModalitiesInStudy), modality});
        else
            q.nothing = true;
        q.filtered = true;
    }
    const QString status = criteria.m_sStatut().value_or(QString()).trimmed();
    if (!status.isEmpty()) {
        // The archive's studies have no status of ours: they all count as status 0.
        q.nothing = q.nothing || status != u"0";
        q.filtered = true;
    }
    return q;
}

// One row of the exam list; doctor when a doctor asks (his links say how he knows the exam).
RecordPtr examRow(const ArchiveService::Study &s, bool doctor) {
    // The row's id is the StudyInstanceUID, which openAccount() compares with the sIdExamen of a
    // later request.
    auto row = ExamenMed::create();
    row->set_m_sID(s.uid);
    row->set_m_sNumeroExamen(s.accession.isEmpty() ? u"null"_s : s.accession);
    row->set_m_dDateExamen(s.when);
    // A study with CT and PT series shows "CT/PT".
    row->set_m_sNomModalite(s.modalities.join(u'/'));
    row->set_m_nStatus(0);
    row->set_m_sLibelleStatus(QString());
    row->set_m_bNonDispoDiffusion(false);
    row->set_m_bEnAnomalie(false);
    row->set_m_bObsolete(false);
    // A linked patient is one the doctor attends, a linked study one he prescribed.
    row->set_m_bPrescripteur(doctor && s.linkedStudy);
    row->set_m_bTraitant(doctor && s.linkedPatient);
    if (doctor && s.linkedStudy)
        row->set_m_sIconPrescripteur(u"prescripteur.png"_s);
    if (doctor && s.linkedPatient)
        row->set_m_sIconTraitant(u"traitant.png"_s);
    auto patient = PatientMed::create();
    patient->set_m_sId(s.patientId);
    patient->set_m_sNom(s.family);
    patient->set_m_sPrenom(s.given);
    patient->set_m_sNomComplet((s.family + u' ' + s.given).trimmed());
    patient->set_m_sSexe(s.sex);
    patient->set_m_dDateDeNaissance(birthDateTime(s.birth));
    row->set_m_dDateNaissancePatient(birthDateTime(s.birth));
    row->set_m_Patient(patient);
    row->set_m_nNbSeries(s.seriesCount);
    row->set_m_nNbImages(s.imageCount);
    return row;
}

} // namespace

ArchiveService::ArchiveService(const ArchiveConfig &config, ServerDatabase *db, SessionStore *sessions)
    : m_config(config)
    , m_db(db)
    , m_sessions(sessions)
    , m_qido(config.dicomWeb, config.limits, config.breaker) {}

// Turns the links into query items, each with a flag that tells a patient from a study. Links with
// a malformed value are skipped, since a wildcard in one would widen what the account sees. No
// usable link gives an empty list, which means no studies; the whole archive takes a scope with an
// empty key, and that is never made here.
Result<QList<ArchiveService::Scope>> ArchiveService::scopesOf(const QString &loginKey) {
    const Result<QList<ArchiveLink>> links = ArchiveLinks::of(*m_db, loginKey);
    if (!links)
        return makeError(links.error());
    QList<Scope> scopes;
    for (const ArchiveLink &link : *links) {
        // Written checked; checked again, as the store may have been written by other means.
        if (link.kind == ArchiveLink::Kind::Study && isValidUid(link.value))
            scopes.append({QString::fromUtf16(tag::kStudyInstanceUid), link.value, false});
        else if (link.kind == ArchiveLink::Kind::Patient && isExactMatchValue(link.value))
            scopes.append({QString::fromUtf16(tag::kPatientId), link.value, true});
    }
    return scopes;
}

// Runs the query once per scope and returns the union, without duplicates and newest first. An
// empty list of scopes sends no query and gives an empty result. The failure of one scope fails
// the whole call, so a partial list is not taken for a complete one.
Result<QList<ArchiveService::Study>> ArchiveService::studies(const QList<Scope> &scopes,
                                                             const QidoClient::Query &query) {
    QList<Study> out;
    QSet<QString> seen;
    int dropped = 0;
    bool capped = false;
    for (const Scope &scope : scopes) {
        QidoClient::Query q = query;
        // An empty key adds no restriction: the query then covers the whole archive.
        if (!scope.key.isEmpty())
            q.append({scope.key, scope.value});
        includeStudyFields(q);
        const Result<QidoClient::List> list = m_qido.list({u"studies"_s}, q, kMaxStudies);
        if (!list)
            return makeError(list.error());
        capped = capped || list->capped;
        for (const DicomDataSet &d : list->items) {
            Study s = studyOf(d);
            // What the archive sends back must be what was asked: an archive that matches loosely
            // (case, wildcards) would show another patient's exams.
            const bool inScope = scope.key.isEmpty() || (scope.patient ? s.patientId == scope.value
                                                         : scope.key == QStringView(tag::kAccessionNumber)
                                                             ? s.accession == scope.value
                                                             : s.uid == scope.value);
            // The UID check matters later too, as the UID becomes part of request paths and image
            // addresses without encoding.
            if (!isValidUid(s.uid) || !inScope) {
                ++dropped;
                continue;
            }
            // A study reached by two links is listed once with both flags: a doctor linked to the
            // patient and to the study itself gets a row marked as attending and as prescribing.
            if (seen.contains(s.uid)) {
                for (Study &known : out)
                    if (known.uid == s.uid) {
                        known.linkedPatient = known.linkedPatient || scope.patient;
                        known.linkedStudy = known.linkedStudy || (!scope.key.isEmpty() && !scope.patient);
                    }
                continue;
            }
            // The cap holds for all scopes together. The break leaves this scope's answer only:
            // later scopes are still asked, and can still add their flags to studies already
            // listed.
            if (out.size() >= kMaxStudies) {
                capped = true;
                break;
            }
            s.linkedPatient = scope.patient;
            s.linkedStudy = !scope.key.isEmpty() && !scope.patient;
            seen.insert(s.uid);
            out.append(s);
        }
    }
    if (dropped > 0)
        qCWarning(lcArchive) << dropped << "studies of the archive's answer dropped: bad UID or out of scope";
    if (capped)
        qCWarning(lcArchive) << "a study query reached the cap of" << kMaxStudies << "studies";
    // The UID settles equal times, so the order does not depend on that of the scopes or of the
    // archive's answers.
    std::sort(out.begin(), out.end(), [](const Study &a, const Study &b) {
        return a.when != b.when ? a.when > b.when : a.uid < b.uid;
    });
    return out;
}

// Finds the most recent day that has studies within the scopes. The query must not hold a study
// date yet, as each step adds its own; search() calls this only when no criterion was set. An
// empty optional means that no dated study was found, which is not an error.
Result<std::optional<QDate>> ArchiveService::latestDay(const QList<Scope> &scopes,
                                                       const QidoClient::Query &query) {
    // Studies without a valid date are passed over; an invalid result says that none had one.
    const auto latest = [](const QList<Study> &list) {
        QDate d;
        for (const Study &s : list)
            if (s.when.isValid() && (!d.isValid() || s.when.date() > d))
                d = s.when.date();
        return d;
    };
    const auto since = [&](const QDate &from) {
        QidoClient::Query q = query;
        q.append({QString::fromUtf16(tag::kStudyDate), dicomDate(from) + u'-'});
        return studies(scopes, q);
    };
    // Widening windows back from today find a day with exams without listing the archive; then
    // the days after it are asked for until none is left.
    const QDate today = QDate::currentDate();
    // The last window goes back about a hundred years. With today at 20 June, the first asks from
    // 13 June on; if the latest study found is of 18 June, the loop below asks from 19 June on,
    // finds nothing and 18 June is returned.
    for (const int days : {7, 31, 366, 3660, 36600}) {
        Result<QList<Study>> found = since(today.addDays(-days));
        if (!found)
            return makeError(found.error());
        QDate day = latest(*found);
        if (!day.isValid())
            continue;
        // studies() keeps a capped number, so the latest day it returned may not be the latest
        // there is; asking from the next day on closes that gap. The steps are bounded to limit
        // the requests of one search.
        for (int step = 0; step < 16; ++step) {
            found = since(day.addDays(1));
            if (!found)
                return makeError(found.error());
            const QDate later = latest(*found);
            // An archive that ignores the date range sends the same days again: without progress
            // the loop must end.
            if (!later.isValid() || later <= day)
                break;
            day = later;
        }
        return std::optional<QDate>(day);
    }
    return std::optional<QDate>();
}

// Builds the complete exam: one query for the series, then one image listing per series. If any of
// them fails the whole exam fails, so a viewer is not shown an exam that silently lacks a series.
Result<RecordPtr> ArchiveService::examen(const Study &study) {
    auto exam = Examen::create();
    exam->set_m_sID(study.uid);
    exam->set_m_sNumeroExamen(study.accession.isEmpty() ? u"null"_s : study.accession);
    exam->set_m_dDateExamen(study.when);
    exam->set_m_sNomModalite(study.modalities.join(u'/'));
    exam->set_m_sProtocolDescription(study.description);
    exam->set_m_nReportStatus(0);
    exam->set_m_sInstanceUid(study.uid);
    exam->set_m_sRepertoireParent(QString());
    auto patient = Patient::create();
    patient->set_m_sNom(study.family);
    patient->set_m_sPrenom(study.given);
    patient->set_m_dDateDeNaissance(birthDateTime(study.birth));
    patient->set_m_bIsAnonyme(false);
    exam->set_m_Patient(patient);

    const Result<QList<SeriesRow>> rows = seriesOf(study);
    if (!rows)
        return makeError(rows.error());
    RecordSequence series;
    // Shared by all series of the exam. A series may take the smaller of its own limit and what is
    // left: with 30 images left, the next one is asked for at most 30.
    int imagesLeft = kMaxImagesPerExam;
    for (const SeriesRow &row : *rows) {
        // Checked before the query, so the series that are left out cost no request.
        if (imagesLeft <= 0) {
            qCWarning(lcArchive) << "an exam has more than" << kMaxImagesPerExam
                                 << "images: the last series are left out";
            break;
        }
        const int cap = std::min(kMaxImagesPerSeries, imagesLeft);
        const Result<Pictures> pictures = picturesOf(study, row, cap);
        if (!pictures)
            return makeError(pictures.error());
        imagesLeft -= int(pictures->sopUids.size());
        series.append(serieOf(study, row, *pictures, cap));
    }
    exam->set_m_ListeSeries(series);
    return RecordPtr(exam);
}

// Lists the series in the order of their numbers. Each row keeps its data set, from which
// serieOf() later takes the description and the number as text.
Result<QList<ArchiveService::SeriesRow>> ArchiveService::seriesOf(const Study &study) {
    QidoClient::Query seriesQuery;
    for (const char16_t *t : {tag::kSeriesNumber, tag::kSeriesDescription, tag::kModality})
        seriesQuery.append({u"includefield"_s, QString::fromUtf16(t)});
    const Result<QidoClient::List> seriesList =
        m_qido.list({u"studies"_s, study.uid, u"series"_s}, seriesQuery, kMaxSeriesPerStudy);
    if (!seriesList)
        return makeError(seriesList.error());
    if (seriesList->capped)
        qCWarning(lcArchive) << "a study has more than" << kMaxSeriesPerStudy
                             << "series: the first are shown";
    QList<SeriesRow> rows;
    for (const DicomDataSet &d : seriesList->items) {
        const QString uid = d.text(tag::kSeriesInstanceUid);
        // A series without a number gets INT_MAX and sorts last. The UID is checked because it
        // goes into the path of the image query and into the image addresses.
        if (isValidUid(uid))
            rows.append({d, uid, d.integer(tag::kSeriesNumber, INT_MAX)});
        else
            qCWarning(lcArchive) << "a series with a malformed UID was left out";
    }
    // Stable, so series with the same number, or with none, keep the archive's order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const SeriesRow &a, const SeriesRow &b) { return a.number < b.number; });
    return rows;
}

// Gives the image UIDs of one series in instance order, at most as many as the cap asked for.
// Malformed and repeated UIDs are dropped here, so examen() counts only the images really shown
// against its budget.
Result<ArchiveService::Pictures> ArchiveService::picturesOf(const Study &study, const SeriesRow &series,
                                                            int cap) {
    QidoClient::Query imageQuery;
    imageQuery.append({u"includefield"_s, QString::fromUtf16(tag::kInstanceNumber)});
    const Result<QidoClient::List> instances =
        m_qido.list({u"studies"_s, study.uid, u"series"_s, series.uid, u"instances"_s}, imageQuery, cap);
    if (!instances)
        return makeError(instances.error());
    // Pairs of instance number and UID; the number serves the sorting and is then dropped.
    QList<QPair<int, QString>> objects;
    objects.reserve(instances->items.size());
    QSet<QString> seen; // an archive that ignores the offset sends the same page again
    for (const DicomDataSet &d : instances->items) {
        const QString sop = d.text(tag::kSopInstanceUid);
        if (isValidUid(sop) && !seen.contains(sop)) {
            seen.insert(sop);
            objects.append({d.integer(tag::kInstanceNumber, INT_MAX), sop});
        }
    }
    std::stable_sort(objects.begin(), objects.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    Pictures out;
    // Handed on so that serieOf() can tell the user that the series is cut short.
    out.capped = instances->capped;
    out.sopUids.reserve(objects.size());
    for (const auto &o : std::as_const(objects))
        out.sopUids.append(o.second);
    return out;
}

RecordPtr ArchiveService::serieOf(const Study &study, const SeriesRow &row, const Pictures &pictures,
                                  int cap) const {
    QString description = row.data.text(tag::kSeriesDescription);
    if (pictures.capped) {
        qCWarning(lcArchive) << "a series has more than" << cap << "images: the first are shown";
        // With a cap of 500, "Axial" becomes "Axial (500 premières images)". The trim below
        // removes the leading space that is left when the series has no description.
        description += u" (%1 premières images)"_s.arg(cap);
    }
    auto serie = SerieImage::create();
    serie->set_m_sId(row.uid);
    serie->set_m_sNumber(row.data.text(tag::kSeriesNumber));
    serie->set_m_sDescription(description.trimmed());
    serie->set_m_sSeriesInstanceEuid(row.uid);
    // The archive knows no bookmarks: every series is one the radiologist can open, in
    // bookmarks-only mode too, rather than a board of series that none can open.
    serie->set_m_bBookmarked(true);
    RecordSequence images;
    images.reserve(pictures.sopUids.size());
    // Every part of the address is digits and dots (checked above): nothing to encode.
    const QString prefix = m_config.publicWado + u"?requestType=WADO&studyUID="_s + study.uid +
                           u"&seriesUID="_s + row.uid + u"&objectUID="_s;
    for (qsizetype i = 0; i < pictures.sopUids.size(); ++i) {
        const QString &sop = pictures.sopUids.at(i);
        auto image = ImageResu::newImageResu(false, QString());
        // The position in the sorted list, from 0, not the DICOM instance number, which may have
        // gaps or be absent.
        image->set_m_nIndexDansLaSerie(int(i));
        image->set_m_sCheminAvecSerie(row.uid + u'/' + sop);
        image->set_m_sIdSerie(row.uid);
        image->set_m_sNomFichier(sop);
        image->set_m_sSopInstanceEuid(sop);
        image->set_m_sCheminCompletModeWado(prefix + sop + u"&contentType=image/jpeg"_s);
        images.append(image);
    }
    serie->set_m_ListeImages(images);
    return serie;
}

// Completes an answer that the caller has begun: result must be a RetourExamen, already holding
// the sign-in's own fields. On failure a new error answer is returned in its place, so nothing
// half-filled goes out.
CallOutcome ArchiveService::openStudy(const Study &study, RecordPtr result) {
    const Result<RecordPtr> exam = examen(study);
    if (!exam) {
        qCWarning(lcArchive).noquote() << "an exam could not be read from the archive:" << exam.error();
        return {retourExamen(kError, kArchiveDown), false};
    }
    auto r = recordCast<RetourExamen>(result);
    r->set_m_Examen(recordCast<Examen>(exam.value()));
    r->set_m_CodeRet(kOk);
    CallOutcome outcome{r, false};
    outcome.examPatient = study.patientId;
    return outcome;
}

// An "exam" account opens its linked study. Any other kind is treated as a patient file: it opens
// the exam the request names, or its only exam, or else a dossier session from which the exams are
// listed.
CallOutcome ArchiveService::openAccount(const Account &account, const SoapRequest &request,
                                        const CallContext &context) {
    m_qido.startCall();
    // Lower case, as ArchiveLinks::add() writes the key.
    const Result<QList<Scope>> scopes = scopesOf(account.login.trimmed().toLower());
    if (!scopes)
        return {retourExamen(kDbError), false};
    auto result = RetourExamen::create();
    result->set_m_sIdentifiant(account.login);
    if (account.kind == u"exam") {
        // An exam account opens the study it is linked to.
        QList<Scope> study;
        for (const Scope &s : *scopes)
            if (!s.patient)
                study.append(s);
        if (study.isEmpty())
            return {retourExamen(kError, u"Cet examen n'est pas relié à l'archive d'images."_s), false};
        // Only the first study link counts, even if the account has several.
        const Result<QList<Study>> found = studies(study.mid(0, 1), {});
        if (!found) {
            qCWarning(lcArchive).noquote() << "a study look-up failed:" << found.error();
            return {retourExamen(kError, kArchiveDown), false};
        }
        if (found->isEmpty())
            return {retourExamen(kError, u"Cet examen n'est plus dans l'archive d'images."_s), false};
        result->set_m_bConnexionExamen(true);
        return openStudy(found->first(), result);
    }
    const Result<QList<Study>> found = studies(*scopes, {});
    if (!found) {
        qCWarning(lcArchive).noquote() << "a patient file's look-up failed:" << found.error();
        return {retourExamen(kError, kArchiveDown), false};
    }
    const QString wanted = request.text(u"sIdExamen"_s).trimmed();
    // The wanted exam is sought among the studies of the account's own links. One outside them
    // gets the same answer as one that does not exist.
    if (!wanted.isEmpty()) {
        for (const Study &s : *found)
            if (s.uid == wanted) {
                result->set_m_bConnexionExamen(true);
                return openStudy(s, result);
            }
        return {retourExamen(kWrongId), false};
    }
    if (found->isEmpty())
        return {retourExamen(kError, u"Ce dossier ne contient aucun examen."_s), false};
    if (found->size() == 1) {
        result->set_m_bExamenUniqueEnModeDossier(true);
        return openStudy(found->first(), result);
    }
    // With several exams no exam is put into the answer: the caller gets the token of a new
    // dossier session instead. An empty token means that the session could not be opened.
    const QString dossierToken =
        m_sessions->openDossier(account.login.toLower(), context.peer, request.text(u"sPassword"_s));
    if (dossierToken.isEmpty())
        return {retourExamen(kDbError), false};
    result->set_m_CodeRet(kOk);
    return {result, false, dossierToken};
}

// Signs in with an exam id or number plus the birth date, without an account. In this method the
// outcome's second field is true for a refusal of the given data and false when the archive
// failed, so an outage is not marked like a wrong guess.
CallOutcome ArchiveService::openByBirthDate(const ExamSignIn &signIn, const CallContext &) {
    m_qido.startCall();
    const QString &id = signIn.id, &number = signIn.number;
    // An id is a UID, a number matches as a whole: anything else names no exam (and never gets
    // into a query, where a wildcard would match many).
    if (!id.isEmpty() ? !isValidUid(id) : !isExactMatchValue(number))
        return {retourExamen(kWrongId), true};
    // The key names the exam as the archive is asked for it: an archive may match an exam number
    // with or without regard to case.
    const QString key = !id.isEmpty() ? u"uid "_s + id : u"number "_s + number;
    std::optional<QList<Study>> found = m_config.examLookups->find(key);
    // An empty answer is kept as well, so a repeated wrong number can be refused from the cache; a
    // failed query is not kept.
    if (!found) {
        const Scope scope = !id.isEmpty() ? Scope{QString::fromUtf16(tag::kStudyInstanceUid), id, false}
                                          : Scope{QString::fromUtf16(tag::kAccessionNumber), number, false};
        const Result<QList<Study>> asked = studies({scope}, {});
        if (!asked) {
            qCWarning(lcArchive).noquote() << "an exam look-up failed:" << asked.error();
            return {retourExamen(kError, kArchiveDown), false};
        }
        found = asked.value();
        m_config.examLookups->insert(key, *found);
    }
    // Every study of the answer is compared, the birth date without an early way out, so the
    // time of a refusal says nothing of how close a guess came.
    const QByteArray given = signIn.birth.toString(Qt::ISODate).toLatin1();
    // Points into found, which must stay as it is until openStudy() has read the study.
    const Study *match = nullptr;
    for (const Study &s : std::as_const(*found)) {
        const bool idMatches = id.isEmpty() || s.uid == id;
        const bool numberMatches =
            signIn.numberMatches(s.accession.isEmpty() ? std::nullopt : std::optional<QString>(s.accession));
        // Ten zero bytes stand for a missing birth date: as long as "1980-05-17", but equal to no
        // written date.
        const bool birthMatches = ServerDatabase::constantTimeEquals(
            s.birth.isValid() ? s.birth.toString(Qt::ISODate).toLatin1() : QByteArray(10, '\0'), given);
        if (idMatches && numberMatches && birthMatches && !match)
            match = &s;
    }
    if (!match)
        return {retourExamen(kWrongId), true};
    auto result = RetourExamen::create();
    result->set_m_bConnexionExamen(true);
    result->set_m_sIdentifiant(match->accession.isEmpty() ? u"null"_s : match->accession);
    return openStudy(*match, result);
}

// Lists the studies that match the criteria within what the caller may see. Criteria narrow the
// scopes and cannot widen them, since studies() checks each returned study against its scope.
CallOutcome ArchiveService::search(const SoapRequest &request, const SearchAccess &access) {
    const QString &kind = access.kind;
    m_qido.startCall();
    const auto criteria = recordCast<RechercheExamenCriteria>(request.record(u"criteres"_s));
    if (!criteria)
        return {searchResult(kError), false};
    QList<Scope> scopes;
    if (kind == u"radiologue") {
        // One scope with an empty key: the whole archive.
        scopes.append(Scope());
    } else {
        const Result<QList<Scope>> linked = scopesOf(access.loginKey);
        if (!linked)
            return {searchResult(kDbError), false};
        scopes = *linked;
    }

    const std::optional<ArchiveQuery> asked = queryOf(*criteria);
    if (!asked)
        return {searchResult(kError), false};
    QidoClient::Query query = asked->query;
    bool filtered = asked->filtered;
    const bool nothing = asked->nothing;
    auto result = ResuRechercheExamens::create();
    // The first call without criteria shows the latest day that has exams. A patient file is
    // excepted and lists everything it is linked to. If no such day is found, the search goes on
    // without a date.
    if (!nothing && request.flag(u"firstCall"_s) && !filtered && kind != u"dossier") {
        const Result<std::optional<QDate>> day = latestDay(scopes, query);
        if (!day) {
            qCWarning(lcArchive).noquote() << "the default search failed:" << day.error();
            return {searchResult(kDbError), false};
        }
        if (day.value()) {
            query.append({QString::fromUtf16(tag::kStudyDate), dicomDate(*day.value())});
            result->set_m_bRechParDefaut(true);
            // Noon, so a shift of a few hours between time zones does not move the date to another
            // day.
            result->set_m_dateRechDefaut(QDateTime(*day.value(), QTime(12, 0)));
            filtered = true;
        }
    }
    // Also true when the only filter is the default day.
    result->set_m_bAvecFiltres(filtered);

    QList<Study> found;
    // Criteria that nothing can meet give an empty list with kOk, not an error.
    if (!nothing) {
        Result<QList<Study>> listed = studies(scopes, query);
        if (!listed) {
            qCWarning(lcArchive).noquote() << "a search failed:" << listed.error();
            return {searchResult(kDbError), false};
        }
        found = std::move(listed).value();
    }
    RecordSequence rows;
    for (const Study &s : std::as_const(found)) {
        // Filtered after the archive's answer, and so after the cap of studies(); the total below
        // counts only the rows that remain.
        if (asked->nullNumber && !s.accession.isEmpty())
            continue;
        rows.append(examRow(s, kind == u"medecin"));
    }
    result->set_m_nNbTotalExamens(int(rows.size()));
    result->set_m_ListeExamens(rows);
    result->set_m_CodeRet(kOk);
    return {result, false};
}

} // namespace mirelo::server::archive
