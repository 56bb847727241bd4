// The store that the server tests run against: the SQLite file of the data folder (the default),
// or, when the environment variable MIRELO_TEST_STORE is "postgresql", a database of a
// PostgreSQL cluster that the test starts for itself (see PostgresProcess). CTest registers the
// store-relevant tests once for each.
#pragma once

#include "PostgresProcess.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace mirelo::testing {

class TestStore {
public:
    static bool postgresWanted() { return qEnvironmentVariable("MIRELO_TEST_STORE") == QStringLiteral("postgresql"); }

    // Starts the cluster and makes an empty database `name` when PostgreSQL is wanted. An error
    // text, empty on success; skip (when given) is set when the cluster cannot run here at all.
    QString prepare(const QString &name = QStringLiteral("mirelo"), QString *skip = nullptr) {
        if (!postgresWanted())
            return QString();
        const QString why = PostgresProcess::unavailable();
        if (!why.isEmpty()) {
            if (skip)
                *skip = why;
            return why;
        }
        m_postgres = std::make_unique<PostgresProcess>();
        QString error;
        if (!m_postgres->start(&error) || !m_postgres->createDatabase(name, &error))
            return error;
        m_name = name;
        return QString();
    }

    bool isPostgres() const { return m_postgres != nullptr; }
    PostgresProcess *postgres() const { return m_postgres.get(); }

    // The options of init and serve that name the store; none for SQLite.
    QStringList args() const {
        if (!m_postgres)
            return {};
        return {QStringLiteral("--database"), m_postgres->url(m_name), QStringLiteral("--database-password-file"),
                m_postgres->passwordFile()};
    }

private:
    std::unique_ptr<PostgresProcess> m_postgres;
    QString m_name;
};

} // namespace mirelo::testing
