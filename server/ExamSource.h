// ExamSource: where the exams, series and images of the SOAP operations come from, once
// ExamService has checked who asks: the store's own tables (StoreExamSource) or a DICOMweb
// archive (archive/ArchiveService). Accounts, passwords and sessions stay in the store either way.
#pragma once

#include "ServerDatabase.h"
#include "SoapMessage.h"

#include <QDate>
#include <QDateTime>
#include <QHostAddress>
#include <QString>

#include <optional>

namespace mirelo {
class RechercheExamenCriteria;
}

namespace mirelo::server {

// The birth dates a search asks for, as both sources read them: a day (from == to), or a period
// whose missing end is its first day. Nothing when the search asks for none; a `from` that is not
// valid when it asks without a first day, which refuses the search.
struct BirthDays {
    QDateTime from, to;
    static std::optional<BirthDays> of(const RechercheExamenCriteria &criteria);
};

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
    QString examPatient;        // the patient of the exam the answer opens, when its source knows it
    bool directoryDown = false; // the store's failure code, but the hospital's directory failed
};

// Who searches, as his session proved it, and what the store's rules let him see.
struct SearchAccess {
    QString kind;      // "medecin", "radiologue" or "dossier"
    QString loginKey;  // his login
    QString patientId; // a patient file's patient (the account's target)
};

// An exam sign-in as asked: the exam by its id or its number ("null" for an exam without one),
// and the patient's birth date.
struct ExamSignIn {
    QString id, number;
    QDate birth;
    bool nullNumber = false;

    // The sign-in of that request; nothing when it names no exam (no valid date, or neither an
    // id nor a number).
    static std::optional<ExamSignIn> of(const SoapRequest &request);
    // Whether an exam with that number (nothing for none) is one the sign-in may name: with an
    // id, a number given with it must be the exam's.
    bool numberMatches(const std::optional<QString> &examNumber) const;
};

class ExamSource {
public:
    virtual ~ExamSource() = default;

    // A patient file or exam account whose password matched: its exam, or its file's exams.
    virtual CallOutcome openAccount(const Account &account, const SoapRequest &request,
                                    const CallContext &context) = 0;
    // An exam by its id or its number, with the patient's birth date.
    virtual CallOutcome openByBirthDate(const ExamSignIn &signIn, const CallContext &context) = 0;
    // The exam search of someone whose access is checked.
    virtual CallOutcome search(const SoapRequest &request, const SearchAccess &access) = 0;
    // The patient of an exam, for the audit trail; empty when unknown.
    virtual QString patientOf(const QString &examId) = 0;
};

} // namespace mirelo::server
