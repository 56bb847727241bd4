/*
 * Takes every SOAP call along one path: call() opens the store, dispatch() picks the operation,
 * and audited() records the outcome before it is returned. A doctor's sign-in opens a session
 * whose token a later search must bring back, and accessRule() turns that session, or a patient
 * file's, into the SearchAccess handed to the exam source. Sessions, audit trail and exam source
 * are all built on the one m_db, so the connection that call() checks is the one they use.
 * endSession() and wadoFile() stand outside that path and open the store themselves.
 */
#include "ExamService.h"

#include "Answers.h"
#include "LdapDirectory.h"
#include "PasswordHasher.h"
#include "ServiceAudit.h"

#include "StoreExamSource.h"
#include "archive/ArchiveService.h"

#include "valueObjects/RechercheExamenCriteria.h"
#include "valueObjects/RechercheMedecin.h"
#include "valueObjects/ResuRechercheExamens.h"
#include "valueObjects/RetourExamen.h"
#include "valueObjects/RetourMed.h"

#include <QLoggingCategory>

#include "ServerMetrics.h"

Q_LOGGING_CATEGORY(lcService, "mirelo.server.service")

namespace mirelo::server {

using namespace Qt::StringLiterals;

namespace {

using namespace answers;

// Wraps a code in the record type the operation declares, so that a failure has the same shape as
// its normal answer. Search results carry no text: there the message is dropped.
RecordPtr errorFor(const Operation &op, const QString &code, const QString &message = QString()) {
    if (op.resultEntity == u"RetourExamen")
        return retourExamen(code, message);
    if (op.resultEntity == u"RetourMed")
        return retourMed(code, message);
    return searchResult(code);
}

} // namespace

// The source keeps hold of m_db and m_sessions, so both must be declared before m_source: members
// are built in that order and destroyed in reverse. Without an archive the signer goes to the
// store's source; with one it is not used here.
ExamService::ExamService(const StoreLocation &store, const UrlSigner *signer,
                         const archive::ArchiveConfig *archive)
    : m_db(store)
    , m_sessions(m_db)
    , m_audit(m_db)
    , m_source(archive ? std::unique_ptr<ExamSource>(
                             std::make_unique<archive::ArchiveService>(*archive, &m_db, &m_sessions))
                       : std::make_unique<StoreExamSource>(m_db, m_sessions, signer)) {}

ExamService::~ExamService() = default;

// Needs no open store, and accepts a request without an operation. Subjects are separated by a
// line break, and values are trimmed so that added spaces do not make a new subject.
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
        // The id wins when both are given. The words "id " and "number " keep exam id 12 apart
        // from exam number 12. With id 42 and birth date 01/02/1960 the key is "birth:01/02/1960",
        // a line break, then "exam*:id 42".
        const QString exam = id.isEmpty()
                                 ? u"number "_s + request.text(u"sNumeroExamen"_s).trimmed().toLower()
                                 : u"id "_s + id;
        return u"birth:"_s + request.text(u"sDateNaissance"_s).trimmed() + u"\nexam*:"_s + exam;
    }
    return QString();
}

// The request must have an operation: it is dereferenced unchecked here and in the methods below.
// The audit comes after the second try, so a repeated call is recorded once, with its final
// outcome.
CallOutcome ExamService::call(const SoapRequest &request, const CallContext &context) {
    const Operation &op = *request.operation;
    if (!m_db.ensureOpen()) {
        qCWarning(lcService) << "the database cannot be opened";
        return {errorFor(op, kDbError), false};
    }
    CallOutcome outcome = dispatch(request, context);
    // The connection was lost (the database restarted, or a new one took over): once more on a
    // new connection, so that the first call after a restart is not the one that pays for it.
    if (m_db.broken() && m_db.isPostgres() && m_db.ensureOpen()) {
        // Relaxed order is enough for a counter that guards no other data.
        ServerMetrics::instance().storeReconnections.fetch_add(1, std::memory_order_relaxed);
        qCInfo(lcService) << op.name << "tried again on a new connection to the store";
        outcome = dispatch(request, context);
    }
    // Both failures carry the same code to the client; directoryDown is what lets the log tell
    // them apart.
    if (outcome.result && outcome.result->value(u"m_CodeRet").toString() == kDbError)
        qCWarning(lcService) << op.name << "failed:"
                             << (outcome.directoryDown ? "the directory did not answer"
                                                       : "the store did not answer");
    return audited(request, context, std::move(outcome));
}

CallOutcome ExamService::audited(const SoapRequest &request, const CallContext &context,
                                 CallOutcome outcome) {
    // The patient the source already gave with the outcome is preferred, which saves a second
    // look-up; patientOf() is asked only when there is none.
    const auto patientOfExam = [this, &outcome](const QString &examId) {
        return !outcome.examPatient.isEmpty() ? outcome.examPatient : m_source->patientOf(examId);
    };
    const QList<AuditEvent> events =
        ServiceAudit::eventsOf(request, context.peer, outcome.result.data(), patientOfExam);
    if (m_audit.record(events))
        return outcome;
    // Patient data goes out only once its access is on record.
    qCWarning(lcService) << "the audit trail did not take an event";
    // Refusals, errors and plain sign-ins may go out unrecorded. One granted event of another kind
    // is enough to hold back the whole answer.
    const bool granted = std::any_of(events.cbegin(), events.cend(), [](const AuditEvent &e) {
        return e.outcome == u"granted" && e.action != u"sign-in";
    });
    if (!granted)
        return outcome;
    outcome.result = errorFor(*request.operation, kDbError);
    // Without this the client would still receive the session cookie of a patient file whose
    // opening was just turned into an error.
    outcome.dossierToken.clear();
    return outcome;
}

// A name that matches none of the sign-ins is handled as a search, which answers kError when the
// request holds no criteria record.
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

// Three outcomes to keep apart: an error (the store failed), an empty optional (no account opens)
// and an account. A disabled account may come back, so callers test for that themselves.
Result<std::optional<Account>> ExamService::signIn(const SoapRequest &request, const CallContext &context,
                                                   const QStringList &kinds) {
    const QString identifier = request.text(u"sIdentifiant"_s), password = request.text(u"sPassword"_s);
    const QString loginKey = identifier.trimmed().toLower();
    // An exam of a patient file opened soon after its sign-in: the session's proof stands for
    // the key derivation.
    if (!context.dossierToken.isEmpty() && !request.text(u"sIdExamen"_s).trimmed().isEmpty()) {
        // A failed proof is no refusal: it falls through to the full password check below. Only a
        // store error stops here.
        const Result<bool> proved =
            m_sessions.dossierProof(context.dossierToken, loginKey, context.peer, password);
        if (!proved)
            return makeError(proved.error());
        if (proved.value()) {
            Result<std::optional<Account>> account = m_db.account(loginKey);
            // The account is read afresh, so its present state counts and not the one at sign-in.
            // If it is gone or of another kind, the password check decides.
            if (!account || (account.value() && kinds.contains(account.value()->kind)))
                return account;
        }
    }
    Result<std::optional<Account>> account = m_db.verify(identifier, password, kinds);
    // A hash made with older parameters is replaced by one of today's, now that the password is
    // known to be right. A store that refuses the write keeps the old one: the sign-in goes on.
    if (account && account.value() && account.value()->needsRehash) {
        const QByteArray encoded = PasswordHasher::hash(password);
        // An empty hash means that hashing failed; it must not be written, or it would replace a
        // hash that works.
        if (!encoded.isEmpty() && !m_db.setPasswordHash(loginKey, encoded))
            qCWarning(lcService) << "a password hash could not be brought to today's parameters";
    }
    return account;
}

// Only the missing account counts as a refused sign-in for the throttle; a store failure or a
// disabled account does not.
CallOutcome ExamService::connexionPatient(const SoapRequest &request, const CallContext &context) {
    const Result<std::optional<Account>> found = signIn(request, context, {u"exam"_s, u"dossier"_s});
    if (!found)
        return {retourExamen(kDbError), false};
    const std::optional<Account> &account = found.value();
    if (!account)
        return {retourExamen(kWrongId), true};
    if (account->disabled)
        return {retourExamen(kError, u"Ce compte est désactivé."_s), false};
    return m_source->openAccount(*account, request, context);
}

// The single day wins if both flags are set. A period from 1 March 1960 without a valid end
// becomes 1 March to 1 March, not an open range.
std::optional<BirthDays> BirthDays::of(const RechercheExamenCriteria &criteria) {
    if (!criteria.m_bRechJourDDN() && !criteria.m_bRechPeriodeDDN())
        return std::nullopt;
    const QDateTime from = criteria.m_DebutDateDeNaissance();
    const QDateTime to = criteria.m_bRechJourDDN() || !criteria.m_FinDateDeNaissance().isValid()
                             ? from
                             : criteria.m_FinDateDeNaissance();
    return BirthDays{from, to};
}

// The date must be a real one in the form dd/MM/yyyy: 31/02/1960 is refused. "null" as a number is
// accepted only beside an id, since alone it would fit every exam without a number.
std::optional<ExamSignIn> ExamSignIn::of(const SoapRequest &request) {
    ExamSignIn s;
    s.number = request.text(u"sNumeroExamen"_s).trimmed();
    s.id = request.text(u"sIdExamen"_s).trimmed();
    s.birth = QDate::fromString(request.text(u"sDateNaissance"_s).trimmed(), u"dd/MM/yyyy"_s);
    s.nullNumber = s.number.compare(u"null"_s, Qt::CaseInsensitive) == 0;
    if (!s.birth.isValid() || (s.id.isEmpty() && (s.number.isEmpty() || s.nullNumber)))
        return std::nullopt;
    return s;
}

// A number left out matches any exam. "A12" matches an exam numbered "a12" but not one without a
// number, which only "null" matches.
bool ExamSignIn::numberMatches(const std::optional<QString> &examNumber) const {
    return number.isEmpty() ||
           (!examNumber ? nullNumber : examNumber->compare(number, Qt::CaseInsensitive) == 0);
}

// An incomplete request gets the same answer as a wrong identifier and counts for the throttle as
// well.
CallOutcome ExamService::connexionExamen(const SoapRequest &request, const CallContext &context) {
    const std::optional<ExamSignIn> signIn = ExamSignIn::of(request);
    if (!signIn)
        return {retourExamen(kWrongId), true};
    return m_source->openByBirthDate(*signIn, context);
}

CallOutcome ExamService::connexionMedecin(const SoapRequest &request) {
    const bool radiologue = request.flag(u"bRadiologue"_s);
    std::optional<Account> account;
    // The store is asked first. If it knows the name, account stays empty here and the password
    // check further down decides, so the directory never sees that password.
    if (m_directory) {
        const Result<std::optional<Account>> local =
            m_db.account(request.text(u"sIdentifiant"_s).trimmed().toLower());
        if (!local)
            return {retourMed(kDbError), false};
        if (!local.value()) {
            auto fromDirectory = directorySignIn(request, radiologue);
            if (auto *refusal = std::get_if<CallOutcome>(&fromDirectory))
                return *refusal;
            account = std::get<Account>(fromDirectory);
        }
    }
    if (!account) {
        // The empty context carries no patient-file token, which rules out the shortcut in
        // signIn(): a doctor's password is verified each time.
        const Result<std::optional<Account>> found =
            signIn(request, CallContext(), {radiologue ? u"radiologue"_s : u"medecin"_s});
        if (!found)
            return {retourMed(kDbError), false};
        account = found.value();
    }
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
    // Without a stored session the searches would be refused, so the sign-in fails as a whole
    // rather than hand out an empty user id.
    if (token.isEmpty())
        return {retourMed(kDbError), false};
    rech->set_m_sUserId(token);
    auto result = RetourMed::create();
    result->set_m_CodeRet(kOk);
    result->set_m_rechMed(rech);
    result->set_m_sIdentifiant(account->login);
    // The account's notice travels in the exception field although the code is kOk: text there
    // does not by itself mean a failure.
    if (!account->message.isEmpty())
        result->set_m_sExceptionMsg(account->message);
    return {result, false};
}

// Call it only with a directory set. Of the refusals, only wrong credentials count for the
// throttle.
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
    // This account lives for the current call and is not written to the store; what lasts is the
    // session opened from it. Its kind follows the role that was asked of the directory.
    Account account;
    account.login = identifier;
    account.kind = radiologue ? u"radiologue"_s : u"medecin"_s;
    account.nom = answer.nom;
    account.prenom = answer.prenom;
    return account;
}

// Fills access only when it returns kOk; on any other code the caller must not use it.
QString ExamService::accessRule(const SoapRequest &request, const CallContext &context,
                                SearchAccess &access) {
    const QString mode = request.text(u"modeRecherche"_s);
    if (mode == u"MODE_PRESCRIPTEUR" || mode == u"MODE_RADIOLOGUE") {
        const auto med = recordCast<RechercheMedecin>(request.record(u"infosMedecin"_s));
        const QString token = med ? med->m_sUserId().value_or(QString()) : QString();
        const Result<std::optional<SessionStore::Doctor>> found = m_sessions.doctor(token);
        if (!found)
            return kDbError;
        const std::optional<SessionStore::Doctor> &session = found.value();
        const QString wantedKind = mode == u"MODE_RADIOLOGUE" ? u"radiologue"_s : u"medecin"_s;
        // Token, role and login must all agree: a session opened as "medecin" cannot search in
        // MODE_RADIOLOGUE, nor can its token be used under another login. The session key is in
        // lower case, hence the folding.
        if (!session || session->kind != wantedKind ||
            session->loginKey != med->m_sIdentifiant().value_or(QString()).trimmed().toLower())
            return kWrongId;
        access.kind = wantedKind;
        access.loginKey = session->loginKey;
        return kOk;
    }
    if (mode != u"MODE_DOSSIER")
        return kError;
    const QString dossier = request.text(u"sInfosDossier"_s).trimmed().toLower();
    // The identifier alone proves nothing: the search must bring back the cookie of the sign-in
    // of that file (from the address that signed in).
    if (dossier.isEmpty())
        return kWrongId;
    const Result<bool> matches = m_sessions.dossierMatches(context.dossierToken, dossier, context.peer);
    if (!matches)
        return kDbError;
    if (!matches.value())
        return kWrongId;
    const Result<std::optional<Account>> found = m_db.account(dossier);
    if (!found)
        return kDbError;
    const std::optional<Account> &account = found.value();
    // The patient is taken from the account's target and not from the request, so a file's holder
    // cannot name another patient.
    if (!account || account->kind != u"dossier")
        return kWrongId;
    access.kind = u"dossier"_s;
    access.loginKey = dossier;
    access.patientId = account->target;
    return kOk;
}

// The criteria are checked before the access rule, so a malformed search costs no session look-up.
CallOutcome ExamService::rechercherExamens(const SoapRequest &request, const CallContext &context) {
    if (!recordCast<RechercheExamenCriteria>(request.record(u"criteres"_s)))
        return {searchResult(kError), false};
    SearchAccess access;
    const QString code = accessRule(request, context, access);
    if (code != kOk)
        return {searchResult(code), false};
    return m_source->search(request, access);
}

Result<std::optional<SessionStore::Doctor>> ExamService::endSession(const QString &token,
                                                                    const QHostAddress &peer) {
    if (!m_db.ensureOpen())
        return makeError(u"the store cannot be opened"_s);
    // The session is read before it is closed, because the audit event needs its login and kind.
    // An unknown token is returned as it came, with no event.
    const Result<std::optional<SessionStore::Doctor>> session = m_sessions.anySession(token);
    if (!session || !session.value())
        return session;
    if (!m_sessions.close(token))
        return makeError(u"the session could not be ended"_s);
    m_audit.record(AuditEvent{u"sign-out"_s, u"granted"_s, session.value()->loginKey, session.value()->kind,
                              peer.toString(), QString(), QString(), QJsonObject()});
    return session;
}

// Has no second try on a lost connection, unlike call(): a failed query goes back to the caller as
// an error.
Result<QString> ExamService::wadoFile(const QString &studyUid, const QString &seriesUid,
                                      const QString &objectUid) {
    if (!m_db.ensureOpen())
        return makeError(u"the store cannot be opened"_s);
    return m_db.wadoFile(studyUid, seriesUid, objectUid);
}

} // namespace mirelo::server
