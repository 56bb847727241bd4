// ArchiveLinks: what the store keeps of the archive's exams: the links of an account to a
// PatientID (every study of that patient) or to a StudyInstanceUID (that study). A patient file
// sees the studies it is linked to, an exam account opens the study it is linked to, a doctor
// searches within his links (his patients, the studies he prescribed); a radiologist sees the
// whole archive and needs none.
#pragma once

#include "ServerDatabase.h"

#include <QList>
#include <QString>

namespace mirelo::server::archive {

struct ArchiveLink {
    enum class Kind { Patient, Study };
    Kind kind = Kind::Patient;
    QString value; // a PatientID, or a StudyInstanceUID
};

class ArchiveLinks {
public:
    static constexpr int kMaxLinksPerAccount = 200;

    // The links of the account with that login key (its identifier in lower case), the first
    // kMaxLinksPerAccount; an error when the store does not answer.
    static Result<QList<ArchiveLink>> of(ServerDatabase &db, const QString &loginKey);

    // Links the account to a PatientID or a StudyInstanceUID in that store. An error text, empty
    // on success: the account must exist, a study must be a valid UID, a PatientID must match as
    // a whole (no wildcard).
    static QString add(const StoreLocation &store, const QString &account, ArchiveLink::Kind kind,
                       const QString &value);
};

} // namespace mirelo::server::archive
