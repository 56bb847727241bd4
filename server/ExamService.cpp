#include "ExamService.h"

#include "Answers.h"
#include "LdapDirectory.h"
#include "PasswordHasher.h"
#include "ServiceAudit.h"

#include "archive/ArchiveService.h"

#include "valueObjects/Examen.h"
#include "valueObjects/ExamenMed.h"
#include "valueObjects/ImageResu.h"
#include "valueObjects/Patient.h"
#include "valueObjects/PatientMed.h"
#include "valueObjects/RechercheExamenCriteria.h"
#include "valueObjects/RechercheMedecin.h"
#include "valueObjects/ResuRechercheExamens.h"
#include "valueObjects/RetourExamen.h"
#include "valueObjects/RetourMed.h"
#include "valueObjects/SerieImage.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QUrlQuery>

#include "ServerMetrics.h"

Q_LOGGING_CATEGORY(lcService, "mirelo.server.service")

namespace mirelo::server {

using namespace Qt::StringLiterals;

namespace {

using namespace answers;

constexpr int kMaxRows = 500;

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

RecordPtr errorFor(const Operation &op, const QString &code, const QString &message = QString()) {
    if (op.resultEntity == u"RetourExamen")
        return retourExamen(code, message);
    if (op.resultEntity == u"RetourMed")
        return retourMed(code, message);
    return searchResult(code);
}

// LIKE pattern of a name part, with the wildcards of the text taken literally.
QString likePattern(const QString &text) {
    QString escaped;
    for (const QChar c : text.trimmed().toLower()) {
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    return u'%' + escaped + u'%';
}

} // namespace

ExamService::ExamService(const StoreLocation &store, const UrlSigner *signer,
                         const archive::ArchiveConfig *archive)
    : m_db(store)
    , m_sessions(m_db)
    , m_audit(m_db)
    , m_signer(signer) {
    if (archive)
        m_archive = std::make_unique<archive::ArchiveService>(*archive, &m_db, &m_sessions);
}

ExamService::~ExamService() = default;

QString ExamService::signInKey(const SoapRequest &request) {
    if (!request.operation)
        return QString();
    const QString &op = request.operation->name;
    // The subjects of SignInThrottle, the main one first; "id*" and "exam*" are also counted over
    // every address.
    if (op == u"ConnexionPatient" || op == u"ConnexionMedecin")
        return u"id*:"_s + request.text(u"sIdentifiant"_s).trimmed().toLower();
    // A guesser holds on to one of the two and rotates the other: both are counted.
    if (op == u"ConnexionExamen") {
        const QString id = request.text(u"sIdExamen"_s).trimmed();
        const QString exam = id.isEmpty()
                                 ? u"number "_s + request.text(u"sNumeroExamen"_s).trimmed().toLower()
                                 : u"id "_s + id;
        return u"birth:"_s + request.text(u"sDateNaissance"_s).trimmed() + u"\nexam*:"_s + exam;
    }
    return QString();
}

CallOutcome ExamService::call(const SoapRequest &request, const CallContext &context) {
    const Operation &op = *request.operation;
    if (!m_db.ensureOpen()) {
        qCWarning(lcService) << "the database cannot be opened";
        return {errorFor(op, kDbError), false};
    }
    m_readFailed = false;
    CallOutcome outcome = dispatch(request, context);
    // The connection was lost (the database restarted, or a new one took over): once more on a
    // new connection, so that the first call after a restart is not the one that pays for it.
    if (m_db.broken() && m_db.isPostgres() && m_db.ensureOpen()) {
        ServerMetrics::instance().storeReconnections.fetch_add(1, std::memory_order_relaxed);
        qCInfo(lcService) << op.name << "tried again on a new connection to the store";
        m_readFailed = false;
        outcome = dispatch(request, context);
    }
    if (outcome.result && outcome.result->value(u"m_CodeRet").toString() == kDbError)
        qCWarning(lcService) << op.name << "failed:"
                             << (outcome.directoryDown ? "the directory did not answer"
                                                       : "the store did not answer");
    return audited(request, context, std::move(outcome));
}

CallOutcome ExamService::audited(const SoapRequest &request, const CallContext &context,
                                 CallOutcome outcome) {
    const auto patientOfExam = [this](const QString &examId) {
        if (m_archive)
            return QString();
        QSqlQuery q(m_db.db());
        q.prepare(u"SELECT patient_id FROM exams WHERE id = ?"_s);
        q.addBindValue(examId);
        return q.exec() && q.next() ? q.value(0).toString() : QString();
    };
    const QList<AuditEvent> events =
        ServiceAudit::eventsOf(request, context.peer, outcome.result.data(), patientOfExam);
    if (m_audit.record(events))
        return outcome;
    // Patient data goes out only once its access is on record.
    qCWarning(lcService) << "the audit trail did not take an event";
    const bool granted = std::any_of(events.cbegin(), events.cend(), [](const AuditEvent &e) {
        return e.outcome == u"granted" && e.action != u"sign-in";
    });
    if (!granted)
        return outcome;
    outcome.result = errorFor(*request.operation, kDbError);
    outcome.dossierToken.clear();
    return outcome;
}

CallOutcome ExamService::dispatch(const SoapRequest &request, const CallContext &context) {
    const Operation &op = *request.operation;
    if (op.name == u"ConnexionPatient")
        return connexionPatient(request, context);
    if (op.name == u"ConnexionExamen")
        return connexionExamen(request, context);
    if (op.name == u"ConnexionMedecin")
        return connexionMedecin(request);
    return rechercherExamens(request, context);
}

QString ExamService::examAvailability(const QString &examId) {
    QSqlQuery q(m_db.db());
    q.prepare(u"SELECT non_dispo, anomalie FROM exams WHERE id = ?"_s);
    q.addBindValue(examId);
    if (!q.exec()) {
        // The store failed: no refusal of the account, a failure of the server.
        m_db.noteFailure(q);
        return kDbError;
    }
    if (!q.next())
        return kWrongId;
    if (q.value(u"non_dispo"_s).toInt() != 0)
        return kNotAvailable;
    if (q.value(u"anomalie"_s).toInt() != 0)
        return kAnomaly;
    return kOk;
}

RecordPtr ExamService::buildExamen(const QString &examId, bool /*bookmarksOnly*/,
                                   const CallContext &context) {
    QSqlQuery q(m_db.db());
    q.prepare(u"SELECT e.numero, e.date_examen, e.modalite, e.protocole, e.report_status, e.report, "
              "e.instance_uid, e.dossier, e.wado, p.nom, p.prenom, p.naissance, p.anonyme "
              "FROM exams e JOIN patients p ON p.id = e.patient_id WHERE e.id = ?"_s);
    q.addBindValue(examId);
    if (!q.exec()) {
        m_readFailed = true;
        m_db.noteFailure(q);
        return {};
    }
    if (!q.next())
        return {};
    auto exam = Examen::create();
    exam->set_m_sID(examId);
    exam->set_m_sNumeroExamen(q.value(u"numero"_s).isNull() ? u"null"_s : q.value(u"numero"_s).toString());
    exam->set_m_dDateExamen(localDateTime(q.value(u"date_examen"_s).toString()));
    exam->set_m_sNomModalite(q.value(u"modalite"_s).toString());
    exam->set_m_sProtocolDescription(q.value(u"protocole"_s).toString());
    exam->set_m_nReportStatus(q.value(u"report_status"_s).toInt());
    if (!q.value(u"report"_s).isNull())
        exam->set_m_sContenuCompteRendu(q.value(u"report"_s).toString());
    const QString studyUid = q.value(u"instance_uid"_s).toString();
    exam->set_m_sInstanceUid(studyUid);
    exam->set_m_sRepertoireParent(q.value(u"dossier"_s).toString());
    const bool wado = q.value(u"wado"_s).toInt() != 0;
    auto patient = Patient::create();
    patient->set_m_sNom(q.value(u"nom"_s).toString());
    patient->set_m_sPrenom(q.value(u"prenom"_s).toString());
    patient->set_m_dDateDeNaissance(localDateTime(q.value(u"naissance"_s).toString()));
    patient->set_m_bIsAnonyme(q.value(u"anonyme"_s).toInt() != 0);
    exam->set_m_Patient(patient);

    QSqlQuery s(m_db.db());
    s.prepare(u"SELECT id, numero, description, instance_uid, bookmarked FROM series WHERE exam_id = ? "
              "ORDER BY position"_s);
    s.addBindValue(examId);
    RecordSequence series;
    if (!s.exec()) {
        m_readFailed = true;
        m_db.noteFailure(s);
        return {};
    }
    while (s.next()) {
        // Every series goes out with its flag, in bookmarks-only mode too: the client shows
        // the series that are not bookmarked as such (and lets only the bookmarked one open).
        const bool bookmarked = s.value(u"bookmarked"_s).toInt() != 0;
        auto serie = SerieImage::create();
        const QString seriesId = s.value(u"id"_s).toString();
        const QString seriesUid = s.value(u"instance_uid"_s).toString();
        serie->set_m_sId(seriesId);
        serie->set_m_sNumber(s.value(u"numero"_s).toString());
        serie->set_m_sDescription(s.value(u"description"_s).toString());
        serie->set_m_sSeriesInstanceEuid(seriesUid);
        serie->set_m_bBookmarked(bookmarked);
        QSqlQuery i(m_db.db());
        i.prepare(
            u"SELECT position, file, sop_uid, bookmarked FROM images WHERE series_id = ? ORDER BY position"_s);
        i.addBindValue(seriesId);
        if (!i.exec()) {
            m_readFailed = true;
            m_db.noteFailure(i);
            return {};
        }
        RecordSequence images;
        while (i.next()) {
            const QString file = i.value(u"file"_s).toString();
            const qint64 nowSecs = QDateTime::currentSecsSinceEpoch();
            auto image = ImageResu::newImageResu(i.value(u"bookmarked"_s).toInt() != 0,
                                                 m_signer->sign(u"/images/"_s + file, nowSecs));
            image->set_m_nIndexDansLaSerie(i.value(u"position"_s).toInt());
            image->set_m_sCheminAvecSerie(file.section(u'/', -2));
            image->set_m_sIdSerie(seriesId);
            image->set_m_sNomFichier(file.section(u'/', -1));
            const QString sop = i.value(u"sop_uid"_s).toString();
            image->set_m_sSopInstanceEuid(sop);
            if (wado) {
                // The UIDs of a bookmarks series are those of the series its pictures come from.
                QSqlQuery origin(m_db.db());
                origin.prepare(u"SELECT s.instance_uid FROM images i JOIN series s ON s.id = i.series_id "
                               "WHERE i.sop_uid = ? AND s.bookmarked = 0 AND s.exam_id = ?"_s);
                origin.addBindValue(sop);
                origin.addBindValue(examId);
                const QString originSeries =
                    origin.exec() && origin.next() ? origin.value(u"instance_uid"_s).toString() : seriesUid;
                QUrlQuery query;
                query.addQueryItem(u"requestType"_s, u"WADO"_s);
                query.addQueryItem(u"studyUID"_s, studyUid);
                query.addQueryItem(u"seriesUID"_s, originSeries);
                query.addQueryItem(u"objectUID"_s, sop);
                query.addQueryItem(u"contentType"_s, u"image/jpeg"_s);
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
    return exam;
}

std::optional<Account> ExamService::signIn(const SoapRequest &request, const CallContext &context,
                                           const QStringList &kinds, bool *dbError) {
    const QString identifier = request.text(u"sIdentifiant"_s), password = request.text(u"sPassword"_s);
    const QString loginKey = identifier.trimmed().toLower();
    // An exam of a patient file opened soon after its sign-in: the session's proof stands for
    // the key derivation.
    if (!context.dossierToken.isEmpty() && !request.text(u"sIdExamen"_s).trimmed().isEmpty() &&
        m_sessions.dossierProof(context.dossierToken, loginKey, context.peer, password, dbError)) {
        std::optional<Account> account = m_db.account(loginKey, dbError);
        if (account && kinds.contains(account->kind))
            return account;
    }
    if (*dbError)
        return std::nullopt;
    std::optional<Account> account = m_db.verify(identifier, password, kinds, dbError);
    // A hash made with older parameters is replaced by one of today's, now that the password is
    // known to be right. A store that refuses the write keeps the old one: the sign-in goes on.
    if (account && account->needsRehash) {
        const QByteArray encoded = PasswordHasher::hash(password);
        if (!encoded.isEmpty() && !m_db.setPasswordHash(loginKey, encoded))
            qCWarning(lcService) << "a password hash could not be brought to today's parameters";
    }
    return account;
}

CallOutcome ExamService::connexionPatient(const SoapRequest &request, const CallContext &context) {
    bool dbError = false;
    const std::optional<Account> account = signIn(request, context, {u"exam"_s, u"dossier"_s}, &dbError);
    if (dbError)
        return {retourExamen(kDbError), false};
    if (!account)
        return {retourExamen(kWrongId), true};
    if (account->disabled)
        return {retourExamen(kError, u"Ce compte est désactivé."_s), false};
    if (m_archive)
        return m_archive->connexionPatient(*account, request, context);
    const bool bookmarksOnly = request.flag(u"bBookmarksOnly"_s);
    auto result = RetourExamen::create();
    result->set_m_sIdentifiant(account->login);

    QString examId;
    if (account->kind == u"exam") {
        examId = account->target;
        result->set_m_bConnexionExamen(true);
    } else {
        QSqlQuery q(m_db.db());
        q.prepare(u"SELECT id FROM exams WHERE patient_id = ? ORDER BY date_examen DESC"_s);
        q.addBindValue(account->target);
        if (!q.exec()) {
            m_db.noteFailure(q);
            return {retourExamen(kDbError), false};
        }
        QStringList exams;
        while (q.next())
            exams.append(q.value(u"id"_s).toString());
        const QString wanted = request.text(u"sIdExamen"_s).trimmed();
        if (!wanted.isEmpty()) {
            // One exam of the file, asked by its identifier.
            if (!exams.contains(wanted))
                return {retourExamen(kWrongId), false};
            examId = wanted;
            result->set_m_bConnexionExamen(true);
        } else if (exams.isEmpty()) {
            return {retourExamen(kError, u"Ce dossier ne contient aucun examen."_s), false};
        } else if (exams.size() == 1) {
            examId = exams.first();
            result->set_m_bExamenUniqueEnModeDossier(true);
        } else {
            // The file holds several exams: the exam list searches them with this identifier and
            // the session cookie of this answer.
            const QString dossierToken =
                m_sessions.openDossier(account->login.toLower(), context.peer, request.text(u"sPassword"_s));
            if (dossierToken.isEmpty())
                return {retourExamen(kDbError), false};
            result->set_m_CodeRet(kOk);
            return {result, false, dossierToken};
        }
    }
    const QString availability = examAvailability(examId);
    if (availability != kOk)
        return {retourExamen(availability), false};
    RecordPtr exam = buildExamen(examId, bookmarksOnly, context);
    if (!exam)
        return {m_readFailed ? retourExamen(kDbError)
                             : retourExamen(kError, u"Erreur de lecture de l'examen."_s),
                false};
    QSqlQuery m(m_db.db());
    m.prepare(u"SELECT message FROM exams WHERE id = ?"_s);
    m.addBindValue(examId);
    if (m.exec() && m.next() && !m.value(u"message"_s).isNull())
        result->set_m_sExceptionMsg(m.value(u"message"_s).toString());
    result->set_m_Examen(recordCast<Examen>(exam));
    result->set_m_CodeRet(kOk);
    return {result, false};
}

CallOutcome ExamService::connexionExamen(const SoapRequest &request, const CallContext &context) {
    if (m_archive)
        return m_archive->connexionExamen(request);
    const QString number = request.text(u"sNumeroExamen"_s).trimmed();
    const QString id = request.text(u"sIdExamen"_s).trimmed();
    const QDate birth = QDate::fromString(request.text(u"sDateNaissance"_s).trimmed(), u"dd/MM/yyyy"_s);
    const bool nullNumber = number.compare(u"null"_s, Qt::CaseInsensitive) == 0;
    if (!birth.isValid() || (id.isEmpty() && (number.isEmpty() || nullNumber)))
        return {retourExamen(kWrongId), true};

    QSqlQuery q(m_db.db());
    if (!id.isEmpty()) {
        q.prepare(u"SELECT e.id, e.numero, p.naissance FROM exams e JOIN patients p ON p.id = e.patient_id "
                  "WHERE e.id = ?"_s);
        q.addBindValue(id);
    } else {
        q.prepare(u"SELECT e.id, e.numero, p.naissance FROM exams e JOIN patients p ON p.id = e.patient_id "
                  "WHERE lower(e.numero) = ?"_s);
        q.addBindValue(number.toLower());
    }
    if (!q.exec()) {
        m_db.noteFailure(q);
        return {retourExamen(kDbError), false};
    }
    QString examId;
    while (q.next()) {
        const QVariant stored = q.value(u"numero"_s);
        // With an identifier, a number given with it must be the exam's ("null" for none).
        const bool numberMatches =
            number.isEmpty() ||
            (stored.isNull() ? nullNumber : stored.toString().compare(number, Qt::CaseInsensitive) == 0);
        if (numberMatches && QDate::fromString(q.value(u"naissance"_s).toString(), Qt::ISODate) == birth) {
            examId = q.value(u"id"_s).toString();
            break;
        }
    }
    if (examId.isEmpty())
        return {retourExamen(kWrongId), true};
    const QString availability = examAvailability(examId);
    if (availability != kOk)
        return {retourExamen(availability), false};
    RecordPtr exam = buildExamen(examId, request.flag(u"bBookmarksOnly"_s), context);
    if (!exam)
        return {m_readFailed ? retourExamen(kDbError)
                             : retourExamen(kError, u"Erreur de lecture de l'examen."_s),
                false};
    auto result = RetourExamen::create();
    result->set_m_CodeRet(kOk);
    result->set_m_bConnexionExamen(true);
    result->set_m_sIdentifiant(recordCast<Examen>(exam)->m_sNumeroExamen());
    QSqlQuery m(m_db.db());
    m.prepare(u"SELECT message FROM exams WHERE id = ?"_s);
    m.addBindValue(examId);
    if (m.exec() && m.next() && !m.value(u"message"_s).isNull())
        result->set_m_sExceptionMsg(m.value(u"message"_s).toString());
    result->set_m_Examen(recordCast<Examen>(exam));
    return {result, false};
}

CallOutcome ExamService::connexionMedecin(const SoapRequest &request) {
    const bool radiologue = request.flag(u"bRadiologue"_s);
    bool dbError = false;
    std::optional<Account> account;
    if (m_directory && !m_db.account(request.text(u"sIdentifiant"_s).trimmed().toLower(), &dbError) &&
        !dbError) {
        auto fromDirectory = directorySignIn(request, radiologue);
        if (auto *refusal = std::get_if<CallOutcome>(&fromDirectory))
            return *refusal;
        account = std::get<Account>(fromDirectory);
    } else if (!dbError) {
        account = signIn(request, CallContext(), {radiologue ? u"radiologue"_s : u"medecin"_s}, &dbError);
    }
    if (dbError)
        return {retourMed(kDbError), false};
    if (!account)
        return {retourMed(kWrongId), true};
    if (account->disabled)
        return {retourMed(kError, u"Ce compte est désactivé : adressez-vous au secrétariat."_s), false};
    auto rech = RechercheMedecin::create();
    rech->set_m_CodeRet(kOk);
    rech->set_m_sIdentifiant(account->login);
    rech->set_m_sNom(account->nom);
    rech->set_m_sPrenom(account->prenom);
    // The user id is this sign-in's session: the searches carry it back.
    const QString token = m_sessions.openDoctor(account->login.toLower(), account->kind);
    if (token.isEmpty())
        return {retourMed(kDbError), false};
    rech->set_m_sUserId(token);
    auto result = RetourMed::create();
    result->set_m_CodeRet(kOk);
    result->set_m_rechMed(rech);
    result->set_m_sIdentifiant(account->login);
    if (!account->message.isEmpty())
        result->set_m_sExceptionMsg(account->message);
    return {result, false};
}

std::variant<Account, CallOutcome> ExamService::directorySignIn(const SoapRequest &request, bool radiologue) {
    const QString identifier = request.text(u"sIdentifiant"_s).trimmed();
    const LdapDirectory::Answer answer =
        m_directory->signIn(identifier, request.text(u"sPassword"_s), radiologue);
    switch (answer.verdict) {
    case LdapDirectory::Verdict::Unavailable: {
        CallOutcome down{retourMed(kDbError), false};
        down.directoryDown = true;
        return down;
    }
    case LdapDirectory::Verdict::WrongCredentials:
        return CallOutcome{retourMed(kWrongId), true};
    case LdapDirectory::Verdict::Disabled:
        return CallOutcome{retourMed(kError, u"Ce compte est désactivé : adressez-vous au secrétariat."_s),
                           false};
    case LdapDirectory::Verdict::NotInGroup:
        return CallOutcome{retourMed(kError, radiologue
                                                 ? u"Ce compte n'appartient pas au groupe des radiologues."_s
                                                 : u"Ce compte n'appartient pas au groupe des médecins."_s),
                           false};
    case LdapDirectory::Verdict::Granted:
        break;
    }
    Account account;
    account.login = identifier;
    account.kind = radiologue ? u"radiologue"_s : u"medecin"_s;
    account.nom = answer.nom;
    account.prenom = answer.prenom;
    return account;
}

// The conditions of a search, each one bound: who may see what, then the criteria.
struct ExamService::SearchCondition {
    QStringList where;
    QVariantList values;
    bool filtered = false;
    QString doctor;              // login of the signed-in doctor, for the prescriber and attending flags
    QString askerKind, askerKey; // who asks: "medecin", "radiologue" or "dossier", and his login

    void add(const QString &clause, const QVariantList &bound = {}) {
        where.append(clause);
        values += bound;
    }
    QString text() const { return where.join(u" AND "_s); }
    void bind(QSqlQuery &q) const {
        for (const QVariant &v : values)
            q.addBindValue(v);
    }
};

namespace {

const QString kSearchFrom = u" FROM exams e JOIN patients p ON p.id = e.patient_id WHERE "_s;

// Adds the criteria of the search; false when they cannot be read (a range without its start).
bool addCriteria(const RechercheExamenCriteria &criteria, ExamService::SearchCondition &c) {
    if (criteria.m_bDisponible())
        c.add(u"e.non_dispo = 0"_s);
    const QString name = criteria.m_sNomPrenomPatient().value_or(QString()).trimmed();
    if (!name.isEmpty()) {
        c.add(u"p.search_key LIKE ? ESCAPE '\\'"_s, {likePattern(name)});
        c.filtered = true;
    }
    if (criteria.m_bRechJourDDN() || criteria.m_bRechPeriodeDDN()) {
        const QDateTime from = criteria.m_DebutDateDeNaissance();
        const QDateTime to = criteria.m_bRechJourDDN() || !criteria.m_FinDateDeNaissance().isValid()
                                 ? from
                                 : criteria.m_FinDateDeNaissance();
        if (!from.isValid())
            return false;
        c.add(u"p.naissance BETWEEN ? AND ?"_s, {dayText(from), dayText(to)});
        c.filtered = true;
    }
    if (criteria.m_bRechJourDateExamen()) {
        if (!criteria.m_DebutDateExamen().isValid())
            return false;
        c.add(u"substr(e.date_examen, 1, 10) = ?"_s, {dayText(criteria.m_DebutDateExamen())});
        c.filtered = true;
    } else if (criteria.m_bRechPeriodeDateExamen()) {
        if (criteria.m_DebutDateExamen().isValid())
            c.add(u"substr(e.date_examen, 1, 10) >= ?"_s, {dayText(criteria.m_DebutDateExamen())});
        if (criteria.m_FinDateExamen().isValid())
            c.add(u"substr(e.date_examen, 1, 10) <= ?"_s, {dayText(criteria.m_FinDateExamen())});
        c.filtered = true;
    }
    const QString number = criteria.m_sNumeroExamen().value_or(QString()).trimmed();
    if (!number.isEmpty()) {
        if (number.compare(u"NULL"_s, Qt::CaseInsensitive) == 0)
            c.add(u"e.numero IS NULL"_s);
        else
            c.add(u"lower(e.numero) = ?"_s, {number.toLower()});
        c.filtered = true;
    }
    const QString modality = criteria.m_sModalite().value_or(QString()).trimmed();
    if (!modality.isEmpty()) {
        c.add(u"upper(e.modalite) = ?"_s, {modality.toUpper()});
        c.filtered = true;
    }
    const QString status = criteria.m_sStatut().value_or(QString()).trimmed();
    if (!status.isEmpty()) {
        c.add(u"(CAST(e.statut AS TEXT) = ? OR lower(e.libelle_statut) = ?)"_s, {status, status.toLower()});
        c.filtered = true;
    }
    return true;
}

// One row of the exam list, read by column name.
RecordPtr examRow(const QSqlQuery &q, const QString &doctor) {
    auto row = ExamenMed::create();
    row->set_m_sID(q.value(u"exam_id"_s).toString());
    const QVariant numero = q.value(u"numero"_s);
    row->set_m_sNumeroExamen(numero.isNull() ? u"null"_s : numero.toString());
    row->set_m_dDateExamen(localDateTime(q.value(u"date_examen"_s).toString()));
    row->set_m_sNomModalite(q.value(u"modalite"_s).toString());
    row->set_m_nStatus(q.value(u"statut"_s).toInt());
    row->set_m_sLibelleStatus(q.value(u"libelle_statut"_s).toString());
    const bool nonDispo = q.value(u"non_dispo"_s).toInt() != 0;
    const bool anomalie = q.value(u"anomalie"_s).toInt() != 0;
    row->set_m_bNonDispoDiffusion(nonDispo);
    row->set_m_bEnAnomalie(anomalie);
    if (nonDispo)
        row->set_m_sIconNonDispo(u"nondispo.png"_s);
    if (anomalie) {
        row->set_m_sIconAnomalie(u"anomalie.png"_s);
        row->set_m_sLibelleAnomalie(q.value(u"libelle_anomalie"_s).toString());
    }
    row->set_m_bObsolete(q.value(u"obsolete"_s).toInt() != 0);
    const bool prescripteur = !doctor.isEmpty() && q.value(u"prescripteur"_s).toString().toLower() == doctor;
    const bool traitant = !doctor.isEmpty() && q.value(u"traitant"_s).toString().toLower() == doctor;
    row->set_m_bPrescripteur(prescripteur);
    row->set_m_bTraitant(traitant);
    if (prescripteur)
        row->set_m_sIconPrescripteur(u"prescripteur.png"_s);
    if (traitant)
        row->set_m_sIconTraitant(u"traitant.png"_s);
    auto patient = PatientMed::create();
    const QString nom = q.value(u"nom"_s).toString(), prenom = q.value(u"prenom"_s).toString();
    patient->set_m_sId(q.value(u"patient_id"_s).toString());
    patient->set_m_sNom(nom);
    patient->set_m_sPrenom(prenom);
    patient->set_m_sNomComplet(nom + u' ' + prenom);
    patient->set_m_sSexe(q.value(u"sexe"_s).toString());
    const QDateTime birth = localDateTime(q.value(u"naissance"_s).toString());
    patient->set_m_dDateDeNaissance(birth);
    row->set_m_dDateNaissancePatient(birth);
    row->set_m_Patient(patient);
    row->set_m_nNbSeries(q.value(u"series_count"_s).toInt());
    row->set_m_nNbImages(q.value(u"image_count"_s).toInt());
    return row;
}

} // namespace

QString ExamService::accessRule(const SoapRequest &request, const CallContext &context, SearchCondition &c) {
    const QString mode = request.text(u"modeRecherche"_s);
    if (mode == u"MODE_PRESCRIPTEUR" || mode == u"MODE_RADIOLOGUE") {
        const auto med = recordCast<RechercheMedecin>(request.record(u"infosMedecin"_s));
        const QString token = med ? med->m_sUserId().value_or(QString()) : QString();
        bool dbError = false;
        const std::optional<SessionStore::Doctor> session = m_sessions.doctor(token, &dbError);
        if (dbError)
            return kDbError;
        const QString wantedKind = mode == u"MODE_RADIOLOGUE" ? u"radiologue"_s : u"medecin"_s;
        if (!session || session->kind != wantedKind ||
            session->loginKey != med->m_sIdentifiant().value_or(QString()).trimmed().toLower())
            return kWrongId;
        c.askerKind = wantedKind;
        c.askerKey = session->loginKey;
        if (wantedKind == u"medecin") {
            c.doctor = session->loginKey;
            c.add(u"(lower(e.prescripteur) = ? OR lower(p.traitant) = ?)"_s, {c.doctor, c.doctor});
        } else {
            c.add(u"e.non_dispo = 0"_s);
        }
        return kOk;
    }
    if (mode != u"MODE_DOSSIER")
        return kError;
    const QString dossier = request.text(u"sInfosDossier"_s).trimmed().toLower();
    // The identifier alone proves nothing: the search must bring back the cookie of the sign-in
    // of that file (from the address that signed in).
    bool dbError = false;
    const bool matches = !dossier.isEmpty() &&
                         m_sessions.dossierMatches(context.dossierToken, dossier, context.peer, &dbError);
    if (dbError)
        return kDbError;
    if (!matches)
        return kWrongId;
    c.askerKind = u"dossier"_s;
    c.askerKey = dossier;
    QSqlQuery a(m_db.db());
    a.prepare(u"SELECT target FROM accounts WHERE login_key = ? AND kind = 'dossier'"_s);
    a.addBindValue(dossier);
    if (!a.exec()) {
        m_db.noteFailure(a);
        return kDbError;
    }
    if (!a.next())
        return kWrongId;
    c.add(u"e.patient_id = ?"_s, {a.value(u"target"_s).toString()});
    return kOk;
}

QString ExamService::applyDefaultSearch(SearchCondition &c, ResuRechercheExamens &result) {
    // A doctor's first search without any filter lists the last day with exams.
    QSqlQuery last(m_db.db());
    last.prepare(u"SELECT max(substr(e.date_examen, 1, 10)) AS last_day"_s + kSearchFrom + c.text());
    c.bind(last);
    if (!last.exec()) {
        m_db.noteFailure(last);
        return kDbError;
    }
    if (last.next() && !last.value(u"last_day"_s).isNull()) {
        const QDate day = QDate::fromString(last.value(u"last_day"_s).toString(), Qt::ISODate);
        c.add(u"substr(e.date_examen, 1, 10) = ?"_s, {day.toString(Qt::ISODate)});
        result.set_m_bRechParDefaut(true);
        result.set_m_dateRechDefaut(QDateTime(day, QTime(12, 0)));
        c.filtered = true;
    }
    return kOk;
}

CallOutcome ExamService::rechercherExamens(const SoapRequest &request, const CallContext &context) {
    const auto criteria = recordCast<RechercheExamenCriteria>(request.record(u"criteres"_s));
    if (!criteria)
        return {searchResult(kError), false};
    SearchCondition c;
    const QString access = accessRule(request, context, c);
    if (access != kOk)
        return {searchResult(access), false};
    if (m_archive)
        return m_archive->search(request, c.askerKind, c.askerKey);
    if (!addCriteria(*criteria, c))
        return {searchResult(kError), false};

    auto result = ResuRechercheExamens::create();
    if (request.flag(u"firstCall"_s) && !c.filtered && request.text(u"modeRecherche"_s) != u"MODE_DOSSIER") {
        const QString code = applyDefaultSearch(c, *result);
        if (code != kOk)
            return {searchResult(code), false};
    }
    result->set_m_bAvecFiltres(c.filtered);

    QSqlQuery count(m_db.db());
    count.prepare(u"SELECT count(*) AS total"_s + kSearchFrom + c.text());
    c.bind(count);
    if (!count.exec() || !count.next()) {
        m_db.noteFailure(count);
        return {searchResult(kDbError), false};
    }
    result->set_m_nNbTotalExamens(count.value(u"total"_s).toInt());

    QSqlQuery q(m_db.db());
    q.prepare(u"SELECT e.id AS exam_id, e.numero, e.date_examen, e.modalite, e.statut, e.libelle_statut, "
              "e.non_dispo, e.anomalie, e.libelle_anomalie, e.obsolete, e.prescripteur, p.traitant, "
              "p.id AS patient_id, p.nom, p.prenom, p.sexe, p.naissance, "
              "(SELECT count(*) FROM series s WHERE s.exam_id = e.id AND s.bookmarked = 0) AS series_count, "
              "(SELECT count(*) FROM images i JOIN series s ON s.id = i.series_id "
              " WHERE s.exam_id = e.id AND s.bookmarked = 0) AS image_count"_s +
              kSearchFrom + c.text() + u" ORDER BY e.date_examen DESC, e.id LIMIT "_s +
              QString::number(kMaxRows));
    c.bind(q);
    if (!q.exec()) {
        m_db.noteFailure(q);
        return {searchResult(kDbError), false};
    }
    RecordSequence rows;
    while (q.next())
        rows.append(examRow(q, c.doctor));
    result->set_m_ListeExamens(rows);
    result->set_m_CodeRet(kOk);
    return {result, false};
}

bool ExamService::endSession(const QString &token, const QHostAddress &peer, QString *kind,
                             QString *loginKey) {
    if (!m_db.ensureOpen())
        return false;
    bool dbError = false;
    const std::optional<SessionStore::Doctor> session = m_sessions.anySession(token, &dbError);
    if (dbError)
        return false;
    if (!session)
        return true;
    *kind = session->kind;
    *loginKey = session->loginKey;
    if (!m_sessions.close(token))
        return false;
    m_audit.record(AuditEvent{u"sign-out"_s, u"granted"_s, session->loginKey, session->kind, peer.toString(),
                              QString(), QString(), QJsonObject()});
    return true;
}

QString ExamService::wadoFile(const QString &studyUid, const QString &seriesUid, const QString &objectUid,
                              bool *dbError) {
    if (!m_db.ensureOpen()) {
        *dbError = true;
        return QString();
    }
    QSqlQuery q(m_db.db());
    q.prepare(
        u"SELECT i.file FROM images i JOIN series s ON s.id = i.series_id JOIN exams e ON e.id = s.exam_id "
        "WHERE i.sop_uid = ? AND s.instance_uid = ? AND e.instance_uid = ? AND e.wado = 1 "
        "AND e.non_dispo = 0 AND e.anomalie = 0"_s);
    q.addBindValue(objectUid);
    q.addBindValue(seriesUid);
    q.addBindValue(studyUid);
    if (!q.exec()) {
        *dbError = true;
        return QString();
    }
    if (!q.next())
        return QString();
    return q.value(u"file"_s).toString();
}

} // namespace mirelo::server
