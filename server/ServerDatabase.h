// ServerDatabase: the server's SQLite store (accounts, patients, exams, series, images), opened
// read-only by `serve`; password hashing (salted PBKDF2, compared in constant time).
#pragma once

#include <QSqlDatabase>
#include <QString>

QT_BEGIN_NAMESPACE
class QSqlQuery;
QT_END_NAMESPACE

namespace mirelo::server {

struct Account {
    QString login;
    QString kind;   // "exam", "dossier", "medecin", "radiologue"
    QString target; // exam id for "exam", patient id for "dossier"
    QString nom, prenom, message;
    bool disabled = false;
};

class ServerDatabase {
public:
    explicit ServerDatabase(QString path);
    ~ServerDatabase();

    // How long a statement waits for a store locked by another process before it fails.
    static constexpr int kBusyTimeoutMs = 2000;

    // Opens the store if needed and checks that it answers; false when it cannot be used.
    bool ensureOpen();
    QSqlDatabase &db() { return m_db; }

    // The account of that identifier when the password matches, else nothing. Costs one key
    // derivation whether or not the identifier exists. dbError (when given) is set when the
    // store could not be read, which is no refusal of the password.
    std::optional<Account> verify(const QString &identifier, const QString &password,
                                  const QStringList &kinds, bool *dbError = nullptr);
    static bool isBusy(const QSqlQuery &query);

    static QString schema();
    static QByteArray newSalt();
    static QByteArray derive(const QString &password, const QByteArray &salt, int iterations);
    static bool constantTimeEquals(const QByteArray &a, const QByteArray &b);
    static constexpr int kIterations = 20000;

private:
    QString m_path;
    QString m_connection;
    QSqlDatabase m_db;
    bool m_broken = false; // a statement failed for another reason than a lock: reopen
};

} // namespace mirelo::server
