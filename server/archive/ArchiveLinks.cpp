/*
 * Reads the links of an account for the archive's searches and adds one on the operator's order.
 * Reading works on a database that is already open, while adding opens the store itself and checks
 * value, schema and account, in that order, before it writes. An added link is then recorded in
 * the audit trail.
 */
#include "ArchiveLinks.h"

#include "DicomDataSet.h"

#include "AuditTrail.h"

namespace mirelo::server::archive {

using namespace Qt::StringLiterals;

Result<QList<ArchiveLink>> ArchiveLinks::of(ServerDatabase &db, const QString &loginKey) {
    QList<ArchiveLink> out;
    // No value means that the store failed; an account without links gives an empty list, which is
    // a valid answer.
    const std::optional<QList<ArchiveLinkRow>> rows = db.archiveLinks(loginKey, kMaxLinksPerAccount);
    if (!rows)
        return makeError(u"the store did not answer"_s);
    // Any kind but "study" is taken for a patient link.
    for (const ArchiveLinkRow &row : *rows)
        out.append({row.kind == u"study" ? ArchiveLink::Kind::Study : ArchiveLink::Kind::Patient, row.value});
    return out;
}

QString ArchiveLinks::add(const StoreLocation &store, const QString &account, ArchiveLink::Kind kind,
                          const QString &value) {
    const bool study = kind == ArchiveLink::Kind::Study;
    // Checked before the store is opened, so a malformed value leaves it untouched.
    if (study ? !isValidUid(value) : !isExactMatchValue(value))
        return study ? u"a StudyInstanceUID is made of digits and dots (at most 64 characters)"_s
                     : u"a PatientID is 1 to 64 printable characters, without * ? or \\"_s;
    ServerDatabase db(store);
    QString error = db.openForChange(false);
    if (!error.isEmpty())
        return error;
    const Result<int> found = db.schemaVersion();
    if (!found)
        return found.error();
    const int version = *found;
    if (version == 0)
        return store.displayName() + u" holds no data set; create it with mirelo-server init"_s;
    if (version != ServerDatabase::kSchemaVersion)
        return store.displayName() + u" has schema version "_s + QString::number(version) +
               u"; run mirelo-server migrate first"_s;
    // Same form as the login key that of() is asked with; a key written in another case would not
    // be found at sign-in.
    const QString key = account.trimmed().toLower();
    const Result<bool> exists = db.accountExists(key);
    if (!exists)
        return u"cannot read the accounts of "_s + store.displayName();
    if (!exists.value())
        return u"no account "_s + account;
    if (!db.addArchiveLink(key, study ? u"study"_s : u"patient"_s, value))
        return u"cannot write the link into "_s + store.displayName();
    // Reached only once the link is written. The patient field is filled for a patient link only;
    // the details name account and value in both cases.
    AuditTrail(db).record(AuditEvent{study ? u"link-study"_s : u"link-patient"_s, u"granted"_s,
                                     AuditTrail::operatorName(), u"operator"_s, QString(),
                                     study ? QString() : value, QString(),
                                     QJsonObject{{u"account"_s, key}, {u"value"_s, value}}});
    return QString();
}

} // namespace mirelo::server::archive
