// ExamService: the four operations over the store: sign-ins (patient, exam, doctor), the exam
// search with its access rules and default search, and the picture look-ups of the HTTP side.
// One instance per worker thread, each with its own connection to the store, where the sessions
// live too; the address signer is shared. Every query is prepared with bound values.
#pragma once

#include "AuditTrail.h"
#include "ServerDatabase.h"
#include "SessionStore.h"
#include "SoapMessage.h"
#include "UrlSigner.h"
#include "valueObjects/ResuRechercheExamens.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>

#include <memory>
#include <variant>

namespace mirelo::server {

namespace archive {
struct ArchiveConfig;
class ArchiveService;
} // namespace archive
class LdapDirectory;

struct CallContext {
    QString baseUrl; // scheme://host:port of the request, for the WADO addresses
    QHostAddress peer;
    QString dossierToken; // the patient-file session cookie the request carried, if any
};

struct CallOutcome {
    CallOutcome(RecordPtr r = {}, bool refused = false, QString token = {})
        : result(std::move(r))
        , signInRefused(refused)
        , dossierToken(std::move(token)) {}
    RecordPtr result;
    bool signInRefused = false; // a sign-in with a wrong identifier or password, for the throttle
    QString dossierToken;       // a patient file's new session: sent back as a cookie
    bool directoryDown = false; // the store's failure code, but the hospital's directory failed
};

class ExamService {
public:
    // With an archive, the exams, series and images are the archive's (archive/ArchiveService.h);
    // the accounts and the sessions stay in the store.
    ExamService(const StoreLocation &store, const UrlSigner *signer,
                const archive::ArchiveConfig *archive = nullptr);
    ~ExamService();

    CallOutcome call(const SoapRequest &request, const CallContext &context);

    // Doctors and radiologists without a local account sign in against that directory (a name
    // that exists in the store, of any kind, signs in locally only). Shared, outlives this.
    void setDirectory(const LdapDirectory *directory) { m_directory = directory; }

    // The throttle subjects of a sign-in request (see SignInThrottle), empty for searches: the
    // identifier that a password sign-in tries; for an exam sign-in, the birth date and the exam.
    static QString signInKey(const SoapRequest &request);

    // Ends the session of that token (sign-out); false when the store did not answer. Who it
    // was, for the audit trail, in kind and loginKey (empty for no live session).
    bool endSession(const QString &token, const QHostAddress &peer, QString *kind, QString *loginKey);

    // Relative file (under the images folder) of the image with those UIDs; empty when unknown.
    // dbError is set when the store could not answer.
    QString wadoFile(const QString &studyUid, const QString &seriesUid, const QString &objectUid,
                     bool *dbError);

    struct SearchCondition;

private:
    CallOutcome dispatch(const SoapRequest &request, const CallContext &context);
    // Puts the call on the audit trail; a granted access that cannot be recorded is not given.
    CallOutcome audited(const SoapRequest &request, const CallContext &context, CallOutcome outcome);
    // The account that the request's identifier and password (or its patient file's proof)
    // open among those kinds; dbError set when the store did not answer.
    std::optional<Account> signIn(const SoapRequest &request, const CallContext &context,
                                  const QStringList &kinds, bool *dbError);
    CallOutcome connexionPatient(const SoapRequest &request, const CallContext &context);
    CallOutcome connexionExamen(const SoapRequest &request, const CallContext &context);
    CallOutcome connexionMedecin(const SoapRequest &request);
    // The doctor's sign-in against the directory: the account it grants, or the refusal.
    std::variant<Account, CallOutcome> directorySignIn(const SoapRequest &request, bool radiologue);
    // The exam search in its steps: who asks and what he may see (a result code, RET_OK when the
    // search may go on), the default search of a first call without filter, then the rows.
    CallOutcome rechercherExamens(const SoapRequest &request, const CallContext &context);
    QString accessRule(const SoapRequest &request, const CallContext &context, SearchCondition &c);
    QString applyDefaultSearch(SearchCondition &c, ResuRechercheExamens &result);

    RecordPtr buildExamen(const QString &examId, bool bookmarksOnly, const CallContext &context);
    // RET_OK, or the code that refuses opening the exam.
    QString examAvailability(const QString &examId);

    ServerDatabase m_db;
    SessionStore m_sessions;
    AuditTrail m_audit;
    const UrlSigner *m_signer;
    std::unique_ptr<archive::ArchiveService> m_archive;
    const LdapDirectory *m_directory = nullptr;
    bool m_readFailed = false; // a statement of this call failed: its answer is a store failure
};

} // namespace mirelo::server
