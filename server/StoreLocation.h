// StoreLocation: where the server's store lives. The embedded default is the SQLite file
// mirelo.sqlite of the data folder; `--database postgresql://USER@HOST:PORT/NAME` names a
// PostgreSQL database instead. Its password never comes with the address: it is read from a file
// (`--database-password-file`) or from the environment (MIRELO_DATABASE_PASSWORD), and
// displayName() shows the address without it.
#pragma once

#include "utils/Result.h"

#include <QString>

#include <optional>

namespace mirelo::server {

struct StoreLocation {
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    QString sqlitePath;       // Sqlite
    QString user, host, name; // Postgres
    int port = 5432;
    QString password;

    static constexpr const char *kPasswordVariable = "MIRELO_DATABASE_PASSWORD";

    static StoreLocation sqlite(const QString &dataDir);
    // Reads a postgresql:// address; the password from passwordFile when given, else from the
    // environment. An error for an address that cannot be used.
    static Result<StoreLocation> postgres(const QString &url, const QString &passwordFile);

    bool isPostgres() const { return kind == Kind::Postgres; }
    // What a log or a message may show: the file, or the address without any password.
    QString displayName() const;
};

} // namespace mirelo::server
