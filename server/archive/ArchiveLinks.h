// ArchiveLinks: what the store keeps of the archive's exams: the links of an account to a
// PatientID (every study of that patient) or to a StudyInstanceUID (that study). A patient file
// sees the studies it is linked to, an exam account opens the study it is linked to, a doctor
// searches within his links (his patients, the studies he prescribed); a radiologist sees the
// whole archive and needs none.
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace mirelo::server::archive {

struct ArchiveLink {
    enum class Kind { Patient, Study };
    Kind kind = Kind::Patient;
    QString value; // a PatientID, or a StudyInstanceUID
};

class ArchiveLinks {
public:
    // The links of the account with that login key (its identifier in lower case). A store
    // without the links table has no links; dbError is set when the store does not answer.
    static QList<ArchiveLink> of(QSqlDatabase &db, const QString &loginKey, bool *dbError);

    // Links the account to a PatientID or a StudyInstanceUID in the store of the data folder dir
    // (creating the table the first time). An error text, empty on success: the account must
    // exist, a study must be a valid UID, a PatientID must match as a whole (no wildcard).
    static QString add(const QString &dir, const QString &account, ArchiveLink::Kind kind,
                       const QString &value);

    static constexpr int kMaxLinksPerAccount = 200;
};

} // namespace mirelo::server::archive
