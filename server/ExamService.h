// ExamService: the four operations over the store: sign-ins (patient, exam, doctor), the exam
// search with its access rules and default search, and the picture look-ups of the HTTP side.
// Runs on the server's thread; every query is prepared with bound values.
#pragma once

#include "ServerDatabase.h"
#include "SoapMessage.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>

namespace mirelo::server {

struct CallContext {
    QString baseUrl; // scheme://host:port of the request, for the WADO addresses
    QHostAddress peer;
};

struct CallOutcome {
    RecordPtr result;
    bool signInRefused = false; // a sign-in with a wrong identifier or password, for the throttle
};

class ExamService {
public:
    explicit ExamService(const QString &databasePath);

    CallOutcome call(const SoapRequest &request, const CallContext &context);

    // The throttle key of a sign-in request: the identifier that it tries; empty for searches.
    static QString signInKey(const SoapRequest &request);

    // Relative file (under the images folder) of the image with those UIDs; empty when unknown.
    QString wadoFile(const QString &studyUid, const QString &seriesUid, const QString &objectUid);
    // Whether a picture file (relative to the images folder) belongs to an exam that may be shown.
    bool imageServed(const QString &relativeFile);

private:
    CallOutcome connexionPatient(const SoapRequest &request, const CallContext &context);
    CallOutcome connexionExamen(const SoapRequest &request, const CallContext &context);
    CallOutcome connexionMedecin(const SoapRequest &request);
    CallOutcome rechercherExamens(const SoapRequest &request, const CallContext &context);

    RecordPtr buildExamen(const QString &examId, bool bookmarksOnly, const CallContext &context);
    // RET_OK, or the code that refuses opening the exam.
    QString examAvailability(const QString &examId);

    QString newSession(const Account &account);

    struct Session {
        QString loginKey;
        QString kind;
        QDateTime expires;
    };
    ServerDatabase m_db;
    QHash<QString, Session> m_doctorSessions;    // by token (m_sUserId)
    QHash<QString, QDateTime> m_dossierSessions; // by "identifier|peer address"
};

} // namespace mirelo::server
