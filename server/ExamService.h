// ExamService: the four SOAP operations: sign-ins (patient, exam, doctor) and the exam search
// with its access rules, on the audit trail; the exams themselves come from an ExamSource (the
// store's tables or the archive). Also the picture look-ups of the HTTP side. One instance per
// worker thread, each with its own connection to the store, where the accounts and the sessions
// live; the address signer is shared. The SQL is ServerDatabase's.
#pragma once

#include "AuditTrail.h"
#include "ExamSource.h"
#include "ServerDatabase.h"
#include "SessionStore.h"
#include "SoapMessage.h"
#include "UrlSigner.h"

#include <QHostAddress>

#include <memory>
#include <variant>

namespace mirelo::server {

namespace archive {
struct ArchiveConfig;
} // namespace archive
class LdapDirectory;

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

    // Ends the session of that token (sign-out): who it was (nothing for no live session), or an
    // error when the store did not answer.
    Result<std::optional<SessionStore::Doctor>> endSession(const QString &token, const QHostAddress &peer);

    // Relative file (under the images folder) of the image with those UIDs; empty when unknown,
    // an error when the store could not answer.
    Result<QString> wadoFile(const QString &studyUid, const QString &seriesUid, const QString &objectUid);

private:
    CallOutcome dispatch(const SoapRequest &request, const CallContext &context);
    // Puts the call on the audit trail; a granted access that cannot be recorded is not given.
    CallOutcome audited(const SoapRequest &request, const CallContext &context, CallOutcome outcome);
    // The account that the request's identifier and password (or its patient file's proof)
    // open among those kinds; an error when the store did not answer.
    Result<std::optional<Account>> signIn(const SoapRequest &request, const CallContext &context,
                                          const QStringList &kinds);
    CallOutcome connexionPatient(const SoapRequest &request, const CallContext &context);
    CallOutcome connexionExamen(const SoapRequest &request, const CallContext &context);
    CallOutcome connexionMedecin(const SoapRequest &request);
    // The doctor's sign-in against the directory: the account it grants, or the refusal.
    std::variant<Account, CallOutcome> directorySignIn(const SoapRequest &request, bool radiologue);
    // The exam search: who asks and what he may see (a result code, RET_OK when the search may
    // go on), then the source's rows.
    CallOutcome rechercherExamens(const SoapRequest &request, const CallContext &context);
    QString accessRule(const SoapRequest &request, const CallContext &context, SearchAccess &access);

    ServerDatabase m_db;
    SessionStore m_sessions;
    AuditTrail m_audit;
    // The exams' source: the store's tables, or the archive.
    std::unique_ptr<ExamSource> m_source;
    const LdapDirectory *m_directory = nullptr;
};

} // namespace mirelo::server
