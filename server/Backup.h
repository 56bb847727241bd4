// Backup: `backup` and `restore`, the copies a hospital keeps of a data folder. A backup is a
// new owner-only folder with a consistent copy of the store (SQLite's own copy, or pg_dump's
// archive of a PostgreSQL database, both taken while the server may be serving), the
// address-signing key, the pictures, and a manifest. `restore` writes a backup into a new or
// empty data folder, owner-only (a PostgreSQL archive into an empty database, by pg_restore),
// and checks that the store opens. The PostgreSQL clients get the password in a password file
// of their own, never on their command line.
#pragma once

#include "StoreLocation.h"

#include <QString>
#include <QTextStream>

namespace mirelo::server {

class Backup {
public:
    static constexpr const char *kManifest = "mirelo-backup.txt";
    static constexpr const char *kPgDump = "mirelo.pgdump";

    // An error text, empty on success; what was done goes to out.
    static QString create(const QString &dataDir, const StoreLocation &store, const QString &destination,
                          QTextStream &out);
    // database: the PostgreSQL database to restore a backup of one into (empty), else null.
    static QString restore(const QString &backup, const QString &dataDir, const StoreLocation *database,
                           QTextStream &out);
};

} // namespace mirelo::server
