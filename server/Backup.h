// Backup: `backup` and `restore`, the copies a hospital keeps of a data folder. A backup is a
// new owner-only folder with a consistent copy of the SQLite store (taken by SQLite itself while
// the server may be serving), the address-signing key, the pictures, and a manifest. With a
// PostgreSQL store the database is the operator's to dump: the backup holds the key and the
// pictures, and names the pg_dump and pg_restore commands (never the password). `restore` writes
// a backup into a new or empty data folder, owner-only, and checks that the store opens.
#pragma once

#include "StoreLocation.h"

#include <QString>
#include <QTextStream>

namespace mirelo::server {

class Backup {
public:
    static constexpr const char *kManifest = "mirelo-backup.txt";

    // An error text, empty on success; what was done goes to out.
    static QString create(const QString &dataDir, const StoreLocation &store, const QString &destination,
                          QTextStream &out);
    static QString restore(const QString &backup, const QString &dataDir, QTextStream &out);
};

} // namespace mirelo::server
