#include "SessionStore.h"

#include "ServerDatabase.h"

#include <QMutexLocker>
#include <QRandomGenerator>

namespace mirelo::server {

using namespace Qt::StringLiterals;

QString SessionStore::newToken() {
    quint32 words[4];
    QRandomGenerator::system()->generate(std::begin(words), std::end(words));
    QString token;
    for (quint32 w : words)
        token += QString::number(w, 16).rightJustified(8, u'0');
    return token;
}

QString SessionStore::insert(Entry entry) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    entry.expires = now.addSecs(kSessionHours * 3600);
    const QString token = newToken();
    QMutexLocker lock(&m_mutex);
    if (m_entries.size() >= kMaxSessions) {
        m_entries.removeIf([&](const auto &it) { return it.value().expires < now; });
        while (m_entries.size() >= kMaxSessions) {
            auto oldest = m_entries.begin();
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
                if (it->expires < oldest->expires)
                    oldest = it;
            m_entries.erase(oldest);
        }
    }
    m_entries.insert(token, std::move(entry));
    return token;
}

std::optional<SessionStore::Entry> SessionStore::find(const QString &token) {
    if (token.size() != 32)
        return std::nullopt;
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.constFind(token);
    if (it == m_entries.cend())
        return std::nullopt;
    // The hash look-up found the token; compare it once more in constant time, so that the
    // answer never depends on how much of a guessed token was right.
    if (!ServerDatabase::constantTimeEquals(it.key().toLatin1(), token.toLatin1()))
        return std::nullopt;
    if (it->expires < QDateTime::currentDateTimeUtc()) {
        m_entries.erase(it);
        return std::nullopt;
    }
    return *it;
}

QString SessionStore::openDoctor(const QString &loginKey, const QString &kind) {
    return insert({loginKey, kind, QHostAddress(), QDateTime()});
}

std::optional<SessionStore::Doctor> SessionStore::doctor(const QString &token) {
    const std::optional<Entry> e = find(token);
    if (!e || e->kind == u"dossier")
        return std::nullopt;
    return Doctor{e->loginKey, e->kind};
}

QString SessionStore::openDossier(const QString &loginKey, const QHostAddress &peer) {
    return insert({loginKey, u"dossier"_s, peer, QDateTime()});
}

bool SessionStore::dossierMatches(const QString &token, const QString &loginKey, const QHostAddress &peer) {
    const std::optional<Entry> e = find(token);
    if (!e || e->kind != u"dossier")
        return false;
    const bool sameFile = ServerDatabase::constantTimeEquals(e->loginKey.toUtf8(), loginKey.toUtf8());
    return sameFile && e->peer == peer;
}

} // namespace mirelo::server
