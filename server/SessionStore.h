// SessionStore: the sign-in sessions of the server, shared by the worker threads. A doctor's
// session is the token handed out in m_sUserId; a patient file's session is the token of the
// cookie set by its sign-in answer, bound to the file's identifier and the address that signed in.
// Tokens are 128 bits from the system generator; look-ups compare in constant time. Bounded in
// count: expired sessions are dropped first, then the oldest.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QString>

#include <optional>

namespace mirelo::server {

class SessionStore {
public:
    static constexpr int kSessionHours = 12;
    static constexpr qsizetype kMaxSessions = 50000;

    struct Doctor {
        QString loginKey;
        QString kind; // "medecin" or "radiologue"
    };

    static QString newToken();

    QString openDoctor(const QString &loginKey, const QString &kind);
    std::optional<Doctor> doctor(const QString &token);

    QString openDossier(const QString &loginKey, const QHostAddress &peer);
    // Whether the cookie token is a live session of that patient file, signed in from peer.
    bool dossierMatches(const QString &token, const QString &loginKey, const QHostAddress &peer);

private:
    struct Entry {
        QString loginKey;
        QString kind; // "medecin", "radiologue" or "dossier"
        QHostAddress peer;
        QDateTime expires;
    };
    QString insert(Entry entry);
    std::optional<Entry> find(const QString &token);

    QMutex m_mutex;
    QHash<QString, Entry> m_entries;
};

} // namespace mirelo::server
