// SessionStore: the sign-in sessions, kept in the store so that every instance of the server
// answers every session and a restarted one keeps them. A doctor's session is the token handed
// out in m_sUserId; a patient file's session is the token of the cookie set by its sign-in answer,
// bound to the file's identifier and the address that signed in. Tokens are 128 bits from the
// system generator; the store keeps only their SHA-256, compared in constant time. A session
// lasts kSessionHours; expired ones are purged. A patient file's session also keeps, for
// kProofMinutes, the HMAC of its password under its token: an exam of the file opened soon after
// with the cookie and the same password is let in without a second key derivation. Sessions end
// on sign-out. One per connection to the store (one thread).
#pragma once

#include "utils/Result.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QString>

#include <optional>

namespace mirelo::server {

class ServerDatabase;

class SessionStore {
public:
    static constexpr int kSessionHours = 12;
    static constexpr int kProofMinutes = 15;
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
    // Each look-up below is an error when the store did not answer.
    Result<std::optional<Doctor>> doctor(const QString &token);

    // password (when given) leaves the proof of this sign-in in the session.
    QString openDossier(const QString &loginKey, const QHostAddress &peer,
                        const QString &password = QString());
    // Whether the cookie token is a live session of that file from peer, whose proof is young
    // and made with this password.
    Result<bool> dossierProof(const QString &token, const QString &loginKey, const QHostAddress &peer,
                              const QString &password);
    // Ends the session of that token (a doctor's or a patient file's); false when the store did
    // not answer.
    bool close(const QString &token);
    // The login key and kind of the session of that token, live or not yet purged.
    Result<std::optional<Doctor>> anySession(const QString &token);
    // Whether the cookie token is a live session of that patient file, signed in from peer.
    Result<bool> dossierMatches(const QString &token, const QString &loginKey, const QHostAddress &peer);

private:
    QString open(const QString &loginKey, const QString &kind, const QString &peer,
                 const QString &password = QString());
    struct Found;
    Result<std::optional<Found>> find(const QString &token);

    ServerDatabase &m_db;
    QElapsedTimer m_lastPurge;
};

} // namespace mirelo::server
