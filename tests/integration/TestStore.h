// The store that the server tests run against: the SQLite file of the data folder (the default),
// or, when the environment variable MIRELO_TEST_STORE is "postgresql", a database of a
// PostgreSQL cluster that the test starts for itself (see PostgresProcess). CTest registers the
// store-relevant tests once for each.
#pragma once

#include "PostgresProcess.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>

namespace mirelo::testing {

class TestStore {
public:
    static bool postgresWanted() {
        return qEnvironmentVariable("MIRELO_TEST_STORE") == QStringLiteral("postgresql");
    }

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

    // The options of init and serve that name the store; none for SQLite. database: another
    // database of the cluster than the prepared one (made with createDatabase()).
    QStringList args(const QString &database = QString()) const {
        if (!m_postgres)
            return {};
        return {QStringLiteral("--database"), m_postgres->url(database.isEmpty() ? m_name : database),
                QStringLiteral("--database-password-file"), m_postgres->passwordFile()};
    }

    // Another empty store: a database of the cluster; nothing to make for SQLite (init makes the
    // file in its folder).
    bool createDatabase(const QString &name, QString *error = nullptr) {
        return !m_postgres || m_postgres->createDatabase(name, error);
    }

    // Runs statements (separated by ';') in the store of dataDir (SQLite) or in database (the
    // prepared one when empty) and gives the rows of the last one, a line each, its columns
    // separated by '|'. ok (when given) is false when a statement failed.
    QString query(const QString &dataDir, const QString &statements, bool *ok = nullptr,
                  const QString &database = QString()) {
        if (m_postgres) {
            QString output, error;
            const bool ran =
                m_postgres->sql(statements, database.isEmpty() ? m_name : database, &error, &output);
            if (ok)
                *ok = ran;
            return ran ? output : error;
        }
        const QString connection = QUuid::createUuid().toString();
        QString out;
        bool ran = true;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(QDir(dataDir).filePath(QStringLiteral("mirelo.sqlite")));
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            ran = db.open();
            QSqlQuery q(db);
            for (const QString &statement : statements.split(u';', Qt::SkipEmptyParts)) {
                if (!ran || statement.trimmed().isEmpty())
                    continue;
                out.clear();
                ran = q.exec(statement);
                if (!ran) {
                    out = q.lastError().text();
                    break;
                }
                QStringList lines;
                while (q.next()) {
                    QStringList columns;
                    for (int i = 0; i < q.record().count(); ++i)
                        columns.append(q.value(i).toString());
                    lines.append(columns.join(u'|'));
                }
                out = lines.join(u'\n');
            }
        }
        QSqlDatabase::removeDatabase(connection);
        if (ok)
            *ok = ran;
        return out;
    }

private:
    std::unique_ptr<PostgresProcess> m_postgres;
    QString m_name;
};

} // namespace mirelo::testing
