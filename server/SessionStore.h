// SessionStore: the sign-in sessions, kept in the store so that every instance of the server
// answers every session and a restarted one keeps them. A doctor's session is the token handed
// out in m_sUserId; a patient file's session is the token of the cookie set by its sign-in answer,
// bound to the file's identifier and the address that signed in. Tokens are 128 bits from the
// system generator; the store keeps only their SHA-256, compared in constant time. A session
// lasts kSessionHours; expired ones are purged. One per connection to the store (one thread).
#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QString>

#include <optional>

namespace mirelo::server {

class ServerDatabase;

class SessionStore {
public:
    static constexpr int kSessionHours = 12;
    // Expired sessions are purged at most this often per connection.
    static constexpr int kPurgeEveryMs = 60000;

    struct Doctor {
        QString loginKey;
        QString kind; // "medecin" or "radiologue"
    };

    explicit SessionStore(ServerDatabase &db);

    static QString newToken();
    static QByteArray tokenHash(const QString &token);

    // The new session's token; empty when the store could not keep it.
    QString openDoctor(const QString &loginKey, const QString &kind);
    // dbError (when given) is set when the store did not answer.
    std::optional<Doctor> doctor(const QString &token, bool *dbError = nullptr);

    QString openDossier(const QString &loginKey, const QHostAddress &peer);
    // Whether the cookie token is a live session of that patient file, signed in from peer.
    bool dossierMatches(const QString &token, const QString &loginKey, const QHostAddress &peer,
                        bool *dbError = nullptr);

private:
    QString open(const QString &loginKey, const QString &kind, const QString &peer);
    struct Found;
    std::optional<Found> find(const QString &token, bool *dbError);

    ServerDatabase &m_db;
    QElapsedTimer m_lastPurge;
};

} // namespace mirelo::server
