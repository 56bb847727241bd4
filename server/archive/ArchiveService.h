// ArchiveService: the exam side of the SOAP operations when mirelo-server is a gateway to a
// DICOMweb archive (serve --archive). Accounts, passwords and sessions stay in the store; the
// exams, series and images are the archive's, found with QIDO-RS, and the images' addresses are
// the archive's WADO-URI (rendered JPEG; the same address with contentType=application/dicom
// gives the DICOM object). Which exams an account sees is given by its links (ArchiveLinks).
//
// Caps, each logged when reached: 500 studies per search (as the store's search), 500 series
// per study, 5000 images per series (the series' description then says "(5000 premières
// images)") and 20000 per exam (the series past it are left out, the one that reaches it is cut
// and says so the same way). A fault of the archive (down, slow, an answer that is not DICOM JSON) is a clean
// RET_ERR with a message for the sign-ins and RET_DB_CONNECT_ERR for the searches.
#pragma once

#include "ArchiveConfig.h"
#include "ExamLookupCache.h"
#include "ExamSource.h"
#include "QidoClient.h"
#include "SessionStore.h"

namespace mirelo::server::archive {

class ArchiveService final : public ExamSource {
public:
    static constexpr int kMaxStudies = 500;
    static constexpr int kMaxSeriesPerStudy = 500;
    static constexpr int kMaxImagesPerSeries = 5000;
    static constexpr int kMaxImagesPerExam = 20000;

    ArchiveService(const ArchiveConfig &config, ServerDatabase *db, SessionStore *sessions);

    // A patient or exam account whose password matched: its linked studies.
    CallOutcome openAccount(const Account &account, const SoapRequest &request,
                            const CallContext &context) override;
    // An exam by its id (the StudyInstanceUID) or its number, with the patient's birth date. The
    // archive's answer for that id or number is kept a while (ArchiveConfig::examLookups): the
    // birth dates of further guesses are compared with it here, without asking the archive.
    CallOutcome openByBirthDate(const ExamSignIn &signIn, const CallContext &context) override;
    // A search of a signed-in doctor (kind "medecin" or "radiologue") or patient file ("dossier").
    CallOutcome search(const SoapRequest &request, const SearchAccess &access) override;
    // The archive's PatientID of an exam comes with its opening (CallOutcome::examPatient).
    QString patientOf(const QString &) override { return QString(); }

    using Study = ArchiveStudy;

private:
    // A QIDO-RS scope: an extra matching key of one link (none for the whole archive).
    struct Scope {
        QString key, value;
        bool patient = false;
    };
    // Each is an error, in words for the log, when the archive or the store failed.
    Result<QList<Study>> studies(const QList<Scope> &scopes, const QidoClient::Query &query);
    Result<QList<Scope>> scopesOf(const QString &loginKey);
    // The latest day with exams; nothing when there is none.
    Result<std::optional<QDate>> latestDay(const QList<Scope> &scopes, const QidoClient::Query &query);
    Result<RecordPtr> examen(const Study &study);
    // The steps of an exam: its series in the order of their numbers, the pictures of one
    // series (at most cap, in the order of their numbers), and the series' record.
    struct SeriesRow {
        DicomDataSet data;
        QString uid;
        int number = 0;
    };
    struct Pictures {
        QStringList sopUids;
        bool capped = false;
    };
    Result<QList<SeriesRow>> seriesOf(const Study &study);
    Result<Pictures> picturesOf(const Study &study, const SeriesRow &series, int cap);
    RecordPtr serieOf(const Study &study, const SeriesRow &series, const Pictures &pictures, int cap) const;
    CallOutcome openStudy(const Study &study, RecordPtr result);

    ArchiveConfig m_config;
    ServerDatabase *m_db;
    SessionStore *m_sessions;
    QidoClient m_qido;
};

} // namespace mirelo::server::archive
