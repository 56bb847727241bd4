// StoreExamSource: the exams, series and images of the store's own tables (ServerDatabase's exam
// queries), with the picture addresses signed by the server's UrlSigner.
#pragma once

#include "ExamSource.h"
#include "SessionStore.h"
#include "UrlSigner.h"

namespace mirelo::server {

class StoreExamSource final : public ExamSource {
public:
    StoreExamSource(ServerDatabase &db, SessionStore &sessions, const UrlSigner *signer);

    CallOutcome openAccount(const Account &account, const SoapRequest &request,
                            const CallContext &context) override;
    CallOutcome openByBirthDate(const ExamSignIn &signIn, const CallContext &context) override;
    CallOutcome search(const SoapRequest &request, const SearchAccess &access) override;
    QString patientOf(const QString &examId) override;

private:
    // The exam with its series and images; an error when the store did not answer, nothing when
    // the exam cannot be read.
    Result<RecordPtr> buildExamen(const QString &examId, const CallContext &context);
    // RET_OK, or the code that refuses opening the exam.
    QString examAvailability(const QString &examId);
    // The answer that opens an exam (the account's, or the one a sign-in named).
    CallOutcome openExam(const QString &examId, RecordPtr answer, const CallContext &context);

    ServerDatabase &m_db;
    SessionStore &m_sessions;
    const UrlSigner *m_signer;
};

} // namespace mirelo::server
